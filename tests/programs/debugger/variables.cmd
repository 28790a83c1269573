display -v b[2,3]
display -v b[1,1]
display -v b[0,1]
display -v b[1,-1]
display -v b[3,1]
display -v b[1,2,3]
display -v b[1
display -v b -s 1 -e 4
whatis -v c
display -v nosuch
setv -v b[2,3] -n 60
go -n 2
display -v n
setv -v n -n 10
setv -v n -n abc
setv -v _N_ -n 5
setv -v c -n 'x y z w'
display -v c
setv -v c -n a
display -v c
vars -c
vars -c
vars -s neither
get -n max_depth
set -n max_depth -v -5
get -n max_depth
get -n max
set -n msglevel -v err
get -n msglevel
set -n language_name -v X
status -s 404
status -s 406
status
GO
break -ln 3
nosuch -i 5
display -i 1 -i 2 -v n
display -v n -i 12
go
