#!/usr/bin/env bash
# A job's OPTIONS CMPLIB= is checked as qk run checks --cmplib: a libref
# that is not assigned refuses the statement with an error at the name (the
# job fails, whatever its steps do); a library that holds no data set or
# catalog of the name is warned of at the name, as it adds no functions.
# Names that are there, keywords and ranges pass without a line.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
printf 'function dbl(x);\n  return (2 * x);\nendfunc;\n' >"$dir/f.qk"
"$qk" store --library d="$dir/lib" --outlib d.funcs.pkg "$dir/f.qk" >/dev/null 2>&1 ||
  { echo "FAIL: the library could not be stored"; exit 1; }

printf 'options cmplib=nolib.x;\nproc zund;\n  y = dbl(1);\n  put y=;\nrun;\n' >"$dir/unassigned.qk"
run unassigned
status unassigned 1
has unassigned "$dir/unassigned.qk:1:16: ERROR: Library NOLIB is not assigned."

# In a list, after a name that is there, on a later line.
printf 'options linesize=100\n  cmplib=(d.funcs\n   nolib.x);\nproc zund;\n  y = 1;\nrun;\n' >"$dir/inlist.qk"
run inlist
status inlist 1
has inlist "$dir/inlist.qk:3:4: ERROR: Library NOLIB is not assigned."

printf "options cmplib='d.nosuch';\nproc zund;\n  y = 1;\n  put y=;\nrun;\n" >"$dir/absent.qk"
run absent
status absent 0
has absent "$dir/absent.qk:1:16: WARNING: The function library d.nosuch is neither a data set nor a catalog of library d: it adds no functions."
has absent "y=1"

printf 'options cmplib=(d.funcs _NOLOADEXTERNC_ d.f1-d.f3);\nproc zund;\n  y = dbl(2);\n  put y=;\nrun;\n' >"$dir/sound.qk"
run sound
status sound 0
has sound "y=4"
hasnot sound "WARNING"
hasnot sound "ERROR"

[ "$fails" = 0 ] && echo "qk job CMPLIB= names: all cases passed"
exit $((fails > 0))
