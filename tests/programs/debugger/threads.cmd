break -n 6
go
display -v i
breakdisable -l 0
breaklist
go
