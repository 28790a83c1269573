#!/usr/bin/env bash
# A ZUND step keeps its statement texts in a utility file of the session's
# WORK folder while it parses and reads them back from there: a long
# program's source listing shows every statement as it was parsed (a
# labelled one without its label, one longer than a read of the file whole),
# a run-time error names its statement; a step whose utility file cannot be
# made fails with a clear error, and what other steps wrote stays.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

# 3,000 statements; statement 1500 labelled, statement 2000 about 800
# bytes long (four reads of the file, four rows of the listing), the last one reading an array out
# of its bounds at run time.
{
  echo "proc zund listsource;"
  echo "  array a[3] a1-a3;"
  echo "  x0 = 1;"
  for i in $(seq 1 2999); do
    if [ "$i" = 1500 ]; then
      echo "  here: x$i = x$((i - 1)) * 0.5 + $i;"
    elif [ "$i" = 2000 ]; then
      printf '  x%d = x%d' "$i" $((i - 1))
      for k in $(seq 1 150); do printf ' + %d' "$k"; done
      echo ";"
    else
      echo "  x$i = x$((i - 1)) * 0.5 + $i;"
    fi
  done
  echo "  k = 4;"
  echo "  last = a[k];"
  echo "run;"
} >"$dir/long.qk"
run long
# The source rows: the text as parsed, a statement longer than a row goes on
# in the next rows.
listed() { grep -qF -- "$2" "$dir/$1.out" || fail "$1" "not listed: $2"; }
listed long "x1 = x0 * 0.5 + 1 ;"
listed long "x1500 = x1499 * 0.5 + 1500 ;"
hasnot long "here: x1500"
listed long "x2999 = x2998 * 0.5 + 2999 ;"
listed long "last = a [ k ] ;"
long=$(printf 'x2000 = x1999'; for k in $(seq 1 150); do printf ' + %d' "$k"; done; echo ' ;')
rows=$(awk '/x2000 = x1999/ { on = 1; print; next } on && /^ +-99 / { print; next } { on = 0 }' "$dir/long.out" |
  sed -E 's/^ *[0-9]+ +[0-9]+:[0-9]+ +//; s/^ +-99 +//' | tr -d '\n')
[ "$(echo "$rows" | tr -d ' ')" = "$(echo "$long" | tr -d ' ')" ] || fail long "long statement listed as: $rows"
count long "$(grep -m1 -F 'x2999 = x2998' "$dir/long.out")" 1
has long "ERROR: An ARRAY index is out of bounds in statement number 3002 at line 3004 column 3."
has long "NOTE: Step 1 (ZUND) ended with return code 0."
hasnot long "Unable to read statement text from utility file."

# WORK cannot hold the utility file (TMPDIR, where the session's WORK is
# made, is a file: no folder can be made there, whoever runs the test): the ZUND step fails with the error and writes
# nothing, the data set an earlier job wrote stays as it was, the job goes
# on to its next step, which fails the same way.
cat >"$dir/first.qk" <<'JOB'
proc zund out=d.first;
  y = 42;
run;
JOB
run first
status first 0
echo "not a folder" >"$dir/notdir"
cat >"$dir/nowork.qk" <<'JOB'
proc zund out=d.first;
  y = 7;
run;
proc zund;
  z = 1;
run;
JOB
TMPDIR="$dir/notdir" run nowork
count nowork "ERROR: Unable to create/open utility file for program source." 2
hasnot nowork "ended with return code 0."
[ "$(sqlite3 "$dir/lib/qklibrary.sqlite" 'SELECT y FROM first')" = "42.0" ] || fail nowork "d.first changed"
[ "$(cat "$dir/nowork.rc")" != 0 ] || fail nowork "the job exited with 0"
[ "$(cat "$dir/nowork.rc")" -lt 128 ] || fail nowork "the job died: $(cat "$dir/nowork.rc")"

[ "$fails" = 0 ] && echo "qk_spool: all cases passed"
exit "$fails"
