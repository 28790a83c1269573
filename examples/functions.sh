qk run functions.qk
