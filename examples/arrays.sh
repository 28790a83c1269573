qk run arrays.qk
