#!/usr/bin/env bash
# Damaged tree models (the corpus in damaged_models/, written by
# tools/make_damaged_models.py): each bad_* model is refused with the score
# messages and exit 1, each ok_* one scores as the good model does; none
# ends qk by a signal or keeps it waiting.  A model path or INFILE path that
# names a FIFO is refused at once, never waited on.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
unplaced=1  # these texts check what the messages say, not their places
corpus=$(cd "$(dirname "$0")/damaged_models" && pwd)
refused="ERROR: The model image is not a tree model the scoring engine can read.
ERROR: Unable to load VELTRO into memory."
for model in "$corpus"/*.json; do
  name=$(basename "$model" .json)
  printf "declare object m(veltro);\ncall m.score('%s');\nx1 = 1; x2 = 1;\ncall m.score();\nput prediction=;\n" \
    "$model" >"$dir/$name.qk"
  case $name in
  bad_*) expect 1 "$refused" run "$dir/$name.qk" ;;
  ok_*) expect 0 "NOTE: Loaded VELTRO from \"$model\".
NOTE: VELTRO model \"$model\" has already been initialized.  Subsequent attempts to initialize m are ignored.
PREDICTION=7.6666669846" run "$dir/$name.qk" ;;
  esac
done

# A FIFO in place of a model or a Python file: refused, not waited on (no
# writer ever opens it; expect's own bound would end a wait).
mkfifo "$dir/fifo.json" "$dir/fifo.py"
printf "declare object m(veltro);\ncall m.score('%s');\n" "$dir/fifo.json" >"$dir/fifo.qk"
expect 1 "ERROR: Unable to load VELTRO from \"$dir/fifo.json\".
ERROR: VELTRO model has not been specified or loaded." run "$dir/fifo.qk"
printf "declare object py(python);\nrc = py.infile('%s');\n" "$dir/fifo.py" >"$dir/fifopy.qk"
expect 1 "ERROR: File '$dir/fifo.py' is not found or cannot be loaded." run "$dir/fifopy.qk"
exit $((fails > 0))
