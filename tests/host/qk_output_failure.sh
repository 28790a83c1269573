#!/usr/bin/env bash
# Output that cannot be written is never lost without a word: with standard
# output on a full device, past a file size limit or closed, and with
# --log FILE on a full device, every command that writes output says so on
# standard error (the one qk was started with) and ends with a nonzero
# status; the same commands with a writable output end with 0.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

mkdir "$dir/lib"
sqlite3 "$dir/lib/qklibrary.sqlite" "
  CREATE TABLE NUMS (NAME CHAR(8), X DOUBLE);
  INSERT INTO NUMS VALUES ('zeta', 1.5);
  INSERT INTO NUMS VALUES ('alpha', 2);"
printf 'do i = 1 to 3; put i=; end;\n' >"$dir/small.qk"
printf 'do i = 1 to 200000; put i= "and some more text to fill the file"; end;\n' >"$dir/big.qk"
printf 'put "before"; x = 1 / 0;\n' >"$dir/runerr.qk"

# fails STATUS REASON DESCRIPTION qk-arguments... (standard output already
# redirected by the caller through $out_to): the status, and on standard
# error the report with its reason.
fails_with() {
  local want=$1 reason=$2 what=$3
  shift 3
  local err got
  err=$( { timeout 120 "$qk" "$@" 2>&1 1>&3 3>&-; } 3>"$out_to")
  got=$?
  if [ "$got" != "$want" ] || [[ "$err" != *"qk: the output could not be written: $reason"* ]]; then
    echo "FAIL: $what: qk $* -> exit $got, expected $want with the reason $reason"
    echo "$err" | head -5
    fails=$((fails + 1))
  fi
}

out_to=/dev/full
for args in "run $dir/small.qk" "export --file - $dir/small.qk" "print --library L=$dir/lib L.NUMS" \
  "lib --library L=$dir/lib L" "--help"; do
  # shellcheck disable=SC2086
  fails_with 1 "No space left on device" "a full device" $args
  # shellcheck disable=SC2086
  expect 0 "$(timeout 120 "$qk" $args 2>&1)" $args
done
# A run that reported an error keeps its status.
fails_with 2 "No space left on device" "a full device after a run error" run "$dir/runerr.qk"
# A closed standard output.
out_to=/dev/null
err=$(timeout 120 "$qk" run "$dir/small.qk" 2>&1 >&-)
got=$?
if [ "$got" != 1 ] || [[ "$err" != *"qk: the output could not be written: Bad file descriptor"* ]]; then
  echo "FAIL: closed standard output -> exit $got: $err"
  fails=$((fails + 1))
fi
# A file size limit of 64 KB: the file holds what fitted, and qk is not
# ended by SIGXFSZ.
out_to="$dir/limited.txt"
(ulimit -f 64 && fails_with 1 "File too large" "a file size limit" run "$dir/big.qk") || fails=$((fails + 1))
size=$(stat -c %s "$dir/limited.txt")
[ "$size" -le 65536 ] || { echo "FAIL: the limited file holds $size bytes"; fails=$((fails + 1)); }
# --log FILE on a full device: the report reaches the standard error qk was
# started with.
err=$(timeout 120 "$qk" run --log /dev/full "$dir/small.qk" 2>&1)
got=$?
if [ "$got" != 1 ] || [[ "$err" != "qk: the output could not be written: No space left on device" ]]; then
  echo "FAIL: --log /dev/full -> exit $got: $err"
  fails=$((fails + 1))
fi
# A writable --log FILE still gets the whole log and exit 0.
expect 0 "" run --log "$dir/log.txt" "$dir/small.qk"
[ "$(cat "$dir/log.txt")" = "$(printf 'i=1\ni=2\ni=3')" ] || { echo "FAIL: --log FILE: $(cat "$dir/log.txt")"; fails=$((fails + 1)); }

if [ "$fails" != 0 ]; then
  echo "$fails failure(s)"
  exit 1
fi
echo "all passed"
