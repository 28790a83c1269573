# the unused array and the SYMMETRIC matrices, before any statement ran
whatis -v unused
display -v unused
display -v unused[2,3]
display -v unused[3,1]
setv -v unused[2,3] -n 60
display -v unused5
whatis -v unused5
setv -v unused5 -n 50
setv -v unused5 -n abc
display -v unused
display -v named
display -v q
display -v named[1]
display -v s2
display -v s
display -v s -s 2 -e 7
display -v s[1,3]
setv -v s[1,3] -n 40
setv -v s[3,1] -n 41
setv -v s[3,4] -n 1
whatis -v s
vars -l
# into f: its m[*,*] and v[*] are the 2x3 and 3 elements it was given
step -t
whatis -v m
whatis -v v
display -v m
display -v v
display -v v[2]
setv -v v[2] -n 200
setv -v m[2,3] -n 600
setv -v m[1,1] -n -1
setv -v m[3,1] -n 1
setv -v v[4] -n 1
setv -v m[2,4] -n 1
args
vars -l
go
