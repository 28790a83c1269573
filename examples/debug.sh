# Stop in a function, look at its arguments, step back out, show a variable.
qk debug --commands debug.cmd functions.qk
