break -n 8
go
step
display -v a
setv -v a -n 10
step
display -v b
step
step
display -v d
go
