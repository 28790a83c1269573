# The first program: compile and run it.
qk run compound.qk
# Check a program without running it: nothing printed, exit status 0.
qk check compound.qk
# A program on standard input.
echo "put 'Hello from standard input';" | qk run -
