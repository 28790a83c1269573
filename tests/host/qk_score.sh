#!/usr/bin/env bash
# Score objects through qk run and qk job: the tree engine is opened only by a program
# that declares a score object; every bad model file, bad SCORE or
# SETOPTION call and mismatched variable gives its message and exit 1,
# never a crash.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
unplaced=1  # these texts check what the messages say, not their places
models=$(cd "$(dirname "$0")/../programs/objects/models" && pwd)
cp "$models/two_trees.json" "$dir/good.json"
head -c 700 "$models/two_trees.json" >"$dir/cut.json"
printf 'not a model at all\n' >"$dir/text.json"
: >"$dir/empty.json"
mkdir "$dir/folder.json"

printf 'x = 1;\nput x=;\n' >"$dir/one.qk"
printf "declare object m(veltro);\ncall m.score('%s');\nx1 = 1; x2 = 1;\ncall m.score();\nput prediction=;\n" \
  "$dir/good.json" >"$dir/score.qk"
opened() { LD_DEBUG=files "$qk" run "$1" 2>&1 >/dev/null | grep -c 'file=.*libxgboost'; }
if [ "$(opened "$dir/one.qk")" != 0 ]; then
  echo "FAIL: a one-statement run opened the tree engine"
  fails=$((fails + 1))
fi
if [ "$(opened "$dir/score.qk")" = 0 ]; then
  echo "FAIL: a scoring run did not open the tree engine"
  fails=$((fails + 1))
fi
expect 0 "NOTE: Loaded VELTRO from \"$dir/good.json\".
NOTE: VELTRO model \"$dir/good.json\" has already been initialized.  Subsequent attempts to initialize m are ignored.
PREDICTION=7.6666669846" run "$dir/score.qk"

loaded="NOTE: Loaded VELTRO from \"$dir/good.json\"."
# case | program statements after "declare object m(veltro);" | expected log
while IFS='|' read -r name body want; do
  [ -z "$name" ] && continue
  body=${body//@DIR@/$dir}
  printf 'declare object m(veltro);\n%b\n' "$body" >"$dir/$name.qk"
  want=${want//@DIR@/$dir}
  want=${want//@LOADED@/$loaded}
  expect 1 "$(printf '%b' "$want")" run "$dir/$name.qk"
done <<'TABLE'
missing file|call m.score('@DIR@/none.json');|ERROR: Unable to load VELTRO from "@DIR@/none.json".\nERROR: VELTRO model has not been specified or loaded.
folder|call m.score('@DIR@/folder.json');|ERROR: Unable to load VELTRO from "@DIR@/folder.json".\nERROR: VELTRO model has not been specified or loaded.
empty file|call m.score('@DIR@/empty.json');|ERROR: Unable to load VELTRO from "@DIR@/empty.json".\nERROR: Unable to load VELTRO into memory.
cut model|call m.score('@DIR@/cut.json');|ERROR: The model image is not a tree model the scoring engine can read.\nERROR: Unable to load VELTRO into memory.
text file|call m.score('@DIR@/text.json');|ERROR: The model image is not a tree model the scoring engine can read.\nERROR: Unable to load VELTRO into memory.
no argument|call m.score();|ERROR: Function score requires one argument.
two arguments|call m.score('a', 'b');|ERROR: Missing or invalid argument to function score.  A quoted literal string file path argument is required.
variable path|p = 'x';\ncall m.score(p);|ERROR: Missing or invalid argument to function score.  A quoted literal string file path argument is required.
text input|x1 = 'abc';\ncall m.score('@DIR@/good.json');|@LOADED@\nERROR: Variable type mismatch between ZUR and VELTRO.
array input|array x1[3] (1 2 3);\ncall m.score('@DIR@/good.json');|@LOADED@\nERROR: Variable type mismatch between ZUR and VELTRO.
option count|call m.setoption('nthread');|ERROR: Function setOption requires two arguments.
option name|n = 'nthread';\ncall m.setoption(n, 1);|ERROR: Missing or invalid option name in function SETOPTION.  A quoted string argument is required.
option value|call m.setoption('nthread', 'one');|ERROR: The second argument to function SETOPTION requires a numeric value.
TABLE
# A job step scores the rows of a data set and writes them with their
# predictions; the next step reads them back (values: tools/score_reference.py).
mkdir "$dir/lib"
"$qk" job --library d="$dir/lib" /dev/null >/dev/null 2>&1
sqlite3 "$dir/lib/qklibrary.sqlite" "CREATE TABLE rows (x1 DOUBLE, x2 DOUBLE); INSERT INTO rows VALUES (1, 1), (7, NULL), (8, 2);"
cat >"$dir/rows.qk" <<JOB
proc zund data=d.rows out=d.scored;
  declare object m(veltro);
  call m.score('$dir/good.json');
  call m.score();
run;
proc zund data=d.scored;
  put x1= x2= prediction=;
run;
JOB
expect 0 "

The ZUND Procedure
$loaded
NOTE: VELTRO model \"$dir/good.json\" has already been initialized.  Subsequent attempts to initialize m are ignored.
NOTE: Step 1 (ZUND) ended with return code 0.


The ZUND Procedure
x1=1 x2=1 prediction=7.6666669846
x1=7 x2=. prediction=15.666666031
x1=8 x2=2 prediction=18.333333969
NOTE: Step 2 (ZUND) ended with return code 0." job --library d="$dir/lib" "$dir/rows.qk"
exit $((fails > 0))
