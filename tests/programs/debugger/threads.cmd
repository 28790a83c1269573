break -n 3
go
display -v i
breakdisable -l 0
breaklist
go
