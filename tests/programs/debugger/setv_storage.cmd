go -l 18
setv -v d -n 5
setv -v h -n 5
setv -v hi -n abc
setv -v ia[2] -n 42
setv -v ia[3] -n 1e12
setv -v sa[2] -n -43
setv -v sa[1] -n 40000
setv -v n -n 9.7
setv -v n -n 3e10
setv -v fl -n 2.25
setv -v after -n 6
setv -v c -n zz
setv -v one -n w
display -v ia
display -v sa
display -v n
display -v c
setv -v x -n 2
go
