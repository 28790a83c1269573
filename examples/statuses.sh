# 0: all went well.
qk run statements.qk > /dev/null
# 2: a run reported an error.
qk run mistakes.qk
# 1: the program did not compile (or a file could not be read).
echo "x = ;" | qk run -
qk run no-such-file.qk
# 64: the command line was wrong.
qk lib --frobnicate
