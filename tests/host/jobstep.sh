# jobstep.sh - sourced by the qk job test scripts that check chosen lines of
# a job's log: the qk binary (the script's first argument), a scratch folder
# $dir with the library folder $dir/lib (removed at exit), the failure count
# and the helpers below.  A script that needs more options on every job
# sets the array jobopts after sourcing this file.
qk=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
mkdir "$dir/lib"
jobopts=()

# run NAME: runs the job file $dir/NAME.qk with the library d ($dir/lib) and
# the options of jobopts, keeps its log in $dir/NAME.out and its exit status
# in $dir/NAME.rc.
run() {
  timeout 120 "$qk" job --library d="$dir/lib" "${jobopts[@]+"${jobopts[@]}"}" "$dir/$1.qk" >"$dir/$1.out" 2>&1
  echo $? >"$dir/$1.rc"
}
# fail NAME REASON: counts a failure and shows the start of the log.
fail() {
  echo "FAIL ($1): $2"
  sed 's/^/    /' "$dir/$1.out" | head -60
  fails=$((fails + 1))
}
# has NAME LINE: the log holds the line exactly; hasnot NAME TEXT: no line
# holds the text.
has() { grep -qxF -- "$2" "$dir/$1.out" || fail "$1" "no line: $2"; }
hasnot() { ! grep -qF -- "$2" "$dir/$1.out" || fail "$1" "unexpected: $2"; }
# status NAME CODE: the job exited with CODE.
status() { [ "$(cat "$dir/$1.rc")" = "$2" ] || fail "$1" "exit $(cat "$dir/$1.rc"), expected $2"; }
# count NAME LINE N: the log holds the line exactly N times.
count() {
  local n
  n=$(grep -cxF -- "$2" "$dir/$1.out")
  [ "$n" = "$3" ] || fail "$1" "$n lines \"$2\", expected $3"
}
