#!/usr/bin/env bash
# A ZUND step with ENCRYPT (or HIDE) keeps the FUNCTIONs it defines hidden
# everywhere: OUTFILE= writes no file (a warning says why), OUTITEMSTORE=
# leaves the hidden function out (a warning names it), listings show none
# of its statements, and the stored package holds it encoded; it still
# runs from the library.  Without ENCRYPT the same step writes the file.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
mkdir "$dir/lib"
cd "$dir" || exit 1
step() { # OPTIONS: the step with its function, a call and the options
  cat <<JOB
proc zund outlib=o.fns.pkg $1;
  function secretf(x);
    return (x * 42 + 17);
  endsub;
  y = secretf(1);
run;
JOB
}
clear='42 + 17'
for kw in encrypt hide; do
  step "$kw outfile='out.txt' outitemstore='out.store' listcode listsource listprog" >"$dir/$kw.qk"
  rm -f out.txt out.store
  out=$("$qk" job --library o="$dir/lib" "$dir/$kw.qk" 2>&1)
  holds "WARNING: The OUTFILE option is not supported with the ENCRYPT/HIDE option." "$out" "$kw"
  holds "WARNING: Function secretf is encrypted and will not be written to file." "$out" "$kw"
  holds "NOTE: Step 1 (ZUND) ended with return code 0." "$out" "$kw"
  [ ! -e out.txt ] || { echo "FAIL ($kw): out.txt was written"; fails=$((fails + 1)); }
  [[ "$out" != *"$clear"* ]] || { echo "FAIL ($kw): the log shows the function's text"; fails=$((fails + 1)); }
  got=$(sqlite3 out.store "SELECT count(*) FROM \"qk\$items\" WHERE instr(Value, CAST('$clear' AS BLOB)) > 0")
  [ "$got" = 0 ] || { echo "FAIL ($kw): the item store holds the function's text"; fails=$((fails + 1)); }
  got=$(sqlite3 lib/qklibrary.sqlite "SELECT count(*) FROM fns WHERE Value LIKE '%$clear%'")
  [ "$got" = 0 ] || { echo "FAIL ($kw): the package holds the function's text"; fails=$((fails + 1)); }
  printf 'options cmplib=o.fns;\nproc zund;\n  y = secretf(1);\n  put y=;\nrun;\n' >"$dir/use.qk"
  holds "y=59" "$("$qk" job --library o="$dir/lib" "$dir/use.qk" 2>&1)" "$kw: the stored function"
done
# The same step in clear writes its file and its item store whole.
step "outfile='out.txt' outitemstore='out.store'" >"$dir/clear.qk"
rm -f out.txt out.store
"$qk" job --library o="$dir/lib" "$dir/clear.qk" >/dev/null 2>&1
grep -qF "$clear" out.txt || { echo "FAIL (clear): out.txt lacks the function"; fails=$((fails + 1)); }
got=$(sqlite3 out.store "SELECT count(*) FROM \"qk\$items\" WHERE instr(Value, CAST('$clear' AS BLOB)) > 0")
[ "$got" = 1 ] || { echo "FAIL (clear): the item store lacks the function ($got)"; fails=$((fails + 1)); }
[ "$fails" = 0 ] && echo "hidden ZUND steps: all cases passed"
exit $((fails > 0))
