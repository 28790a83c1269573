break -f hypot2
go
where
args
step
display -v h
go
