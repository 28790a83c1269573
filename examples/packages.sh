mkdir mylib
qk store --library my=mylib --outlib my.funcs.loans money.qk
qk lib --library my=mylib my
qk run --library my=mylib --cmplib my.funcs loan.qk
# Without the library the functions are unknown.
qk run loan.qk
