# held at the first statement of the main program
getroutines
getroutines -f
getfuncsrc -f sq
getfuncsrc -f sq -p main
getfuncsrc -f nosuch
step
# step runs over the call of sq
step
where
display -v y
# step -t stops at the first statement of twice, then of sq
step -t
where
args
step -t
where -d 1
env -l 1
env -l 9
# go -o returns to the caller's next statement
go -o
where
break -f sq
go
where
breaklist
breakclear -l 0
breakclear -l 0
go
