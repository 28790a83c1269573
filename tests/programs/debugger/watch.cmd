watchbreak -v x
watchbreak -v c
watchbreak -v nosuch
go
display -v x
go
display -v x
watchlist
watchdisable -l 0
go
watchclear -a
watchlist
go
