qk run statements.qk
