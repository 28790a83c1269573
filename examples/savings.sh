# A library is a folder: --library REF=DIR gives it the libref REF.
mkdir bank
qk job --library bank=bank savings.job
qk print --library bank=bank bank.earned
qk print --csv --library bank=bank bank.balances
qk print --where "year >= 2" --library bank=bank bank.balances
qk lib --library bank=bank bank
