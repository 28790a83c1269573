#!/usr/bin/env bash
# Runs a session of the user's guide and compares its transcript.
#
#   tools/run_example.sh QK examples/NAME.sh
#
# NAME.sh holds the commands a user types, a line each ('#' lines and blank
# lines are skipped).  They run in a scratch copy of the session's folder
# (so the example files are found by their plain names), with QK's folder
# first in PATH, each through bash with standard error joined to standard
# output, as they would show on a terminal.  The transcript, each command
# as "$ COMMAND" followed by what it printed and, when it ended with
# another status than 0, "[exit status N]", must equal NAME.out beside it.
set -uo pipefail
qk=$1
session=$(realpath "$2")
expected=${session%.sh}.out
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$(dirname "$session")/." "$work/files"
bindir=$(cd "$(dirname "$qk")" && pwd)
(
  cd "$work/files" || exit 1
  export PATH="$bindir:$PATH"
  while IFS= read -r line; do
    case $line in '' | '#'*) continue ;; esac
    printf '$ %s\n' "$line"
    timeout 120 bash -c "$line" </dev/null 2>&1
    rc=$?
    [ $rc = 0 ] || echo "[exit status $rc]"
  done <"$session"
) >"$work/transcript"
diff -u "$expected" "$work/transcript"
