# Runs: each worker thread runs the program R times; the threads at once.
qk run --runs 2 runs.qk
qk run --threads 2 --runs 2 runs.qk
# --options: compile option words, here a trace of each statement run.
qk run --options "FLOW PRINT" trace.qk
# --name=VALUE is --name VALUE; -- ends the options.
qk run --runs=2 -- runs.qk
# The output alone to a file; the messages stay on the terminal.
qk run mistakes.qk > out.txt
cat out.txt
# --log FILE keeps output and messages together in order.
qk run --log all.log mistakes.qk
cat all.log
