# expect.sh - sourced by the qk command-line test scripts that compare whole
# outputs: the qk binary (the script's first argument), a scratch folder
# removed at exit, the failure count, and expect.
qk=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
# unplaced=1 (set by a script whose texts were written before compile
# messages named their place): expect takes the place "FILE:L:C: " out of
# the front of a message before comparing.  Places are asserted by
# qk_message_places.sh and qk_exit_status.sh.
unplaced=0

# unplace: standard input without the places in front of its messages.
unplace() { sed -E 's/^(.*:)?[0-9]+:[0-9]+: (ERROR|WARNING|NOTE): /\2: /'; }

# expect STATUS EXPECTED-OUTPUT qk-arguments...: standard output and error
# together must equal the expected text.
expect() {
  local want=$1 text=$2
  shift 2
  local out got
  out=$(timeout 120 "$qk" "$@" 2>&1)
  got=$?
  [ "$unplaced" = 1 ] && out=$(unplace <<<"$out")
  if [ "$got" != "$want" ] || [ "$out" != "$text" ]; then
    echo "FAIL: qk $* -> exit $got, expected $want"
    diff <(echo "$text") <(echo "$out") | head -10
    fails=$((fails + 1))
  fi
}

# holds TEXT OUTPUT WHAT: OUTPUT must hold TEXT somewhere.
holds() {
  if [[ "$2" != *"$1"* ]]; then
    echo "FAIL: $3: no \"$1\" in:"
    echo "$2" | head -8
    fails=$((fails + 1))
  fi
}

# reap PID SECONDS: waits for the background job PID to end (wait: the end
# itself, not a poll) and sets reaped to its exit status.  A job still
# running SECONDS later is killed (status 137), so that one that never ends
# fails its case instead of holding the suite.  The guard counts the time
# in a read from a FIFO nobody writes, a builtin: SIGKILL ends it whole
# (a shell that SIGTERM ends would run the script's clean-up first).
reap() {
  local pid=$1 guard
  [ -p "$dir/reap.fifo" ] || mkfifo "$dir/reap.fifo"
  (
    read -r -t "$2" _ <>"$dir/reap.fifo"
    kill -KILL "$pid"
  ) </dev/null >/dev/null 2>&1 &
  guard=$!
  wait "$pid"
  reaped=$?
  kill -KILL "$guard" 2>/dev/null
  wait "$guard" 2>/dev/null
}
