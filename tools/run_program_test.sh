#!/usr/bin/env bash
# Runs one end-to-end program through qk and compares its log and exit status.
#
# A program file NAME.qk may begin with directive comments:
#   /* qk: run --threads 4 */   the qk command and options (default: run);
#                               a word in single or double quotes may hold
#                               blanks: --options "TRACE NOFLOW"
#   /* exit: 2 */               the expected exit status (default: 0)
#   /* cwd: program */          run qk in the program's own folder, so that
#                               relative paths in it name files beside it
# In the directive, @DIR@ stands for the program's folder (a file beside
# it: /* qk: debug --commands @DIR@/NAME.cmd */).
# The expected standard output is NAME.log beside it.
#
# QK_TEST_THREADS=N (a thread-sanitizer pass over the programs): a `run`
# that names no --threads runs on N worker threads.  Its output then holds
# each thread's lines, so it is not compared with NAME.log: the program
# passes when qk ends with the expected exit status and says nothing of a
# data race.
#
# QK_UPDATE_LOGS=1 (after a change of messages): a program whose log differs
# but that ends with the expected exit status gets its output as its new
# NAME.log.  Review the diff before committing it:
#   QK_UPDATE_LOGS=1 ctest --test-dir build -j3 -R '^program/'; git diff tests/programs
set -uo pipefail
qk=$1
prog=$2
expected=${prog%.qk}.log
directive=$(sed -n 's|^/\* qk: \(.*\) \*/$|\1|p' "$prog" | head -1)
directive=${directive//@DIR@/$(dirname "$prog")}
want_exit=$(sed -n 's|^/\* exit: \([0-9]*\) \*/$|\1|p' "$prog" | head -1)
want_exit=${want_exit:-0}
cwd=$(sed -n 's|^/\* cwd: \(.*\) \*/$|\1|p' "$prog" | head -1)

# Splits the directive into words at blanks outside quotes; the quotes
# themselves go.  The text is never evaluated by the shell.
args=()
word='' inword=0 quote=''
for ((i = 0; i < ${#directive}; i++)); do
  c=${directive:i:1}
  if [ -n "$quote" ]; then
    if [ "$c" = "$quote" ]; then quote=''; else word+=$c; fi
  elif [ "$c" = "'" ] || [ "$c" = '"' ]; then
    quote=$c inword=1
  elif [ "$c" = ' ' ] || [ "$c" = $'\t' ]; then
    if [ $inword = 1 ]; then args+=("$word"); fi
    word='' inword=0
  else
    word+=$c inword=1
  fi
done
if [ -n "$quote" ]; then
  echo "unterminated $quote in the qk directive of $prog"
  exit 1
fi
if [ $inword = 1 ]; then args+=("$word"); fi
if [ ${#args[@]} = 0 ]; then args=(run); fi
threads=${QK_TEST_THREADS:-}
if [ -n "$threads" ]; then
  if [ "${args[0]}" != run ] || [[ " ${args[*]} " == *" --threads "* ]]; then threads=''; fi
fi
[ -n "$threads" ] && args=(run --threads "$threads" "${args[@]:1}")
out=$(mktemp)
trap 'rm -f "$out"' EXIT
if [ "$cwd" = program ]; then
  (cd "$(dirname "$prog")" && "$qk" "${args[@]}" "$(basename "$prog")") >"$out" 2>&1
else
  "$qk" "${args[@]}" "$prog" >"$out" 2>&1
fi
got_exit=$?
# Messages name the program as qk was given it, its full path here: the log
# keeps the name a user in the program's folder sees.
P=$prog B=$(basename "$prog") perl -pi -e 's/\Q$ENV{P}\E/$ENV{B}/g' "$out"
# An AddressSanitizer build (its tests answer null to impossible allocation
# sizes) notes each such request on standard error: not the program's output.
sed -i '/^==[0-9]*==WARNING: AddressSanitizer failed to allocate /d' "$out"
status=0
if [ -n "$threads" ]; then
  if grep -q 'ThreadSanitizer' "$out"; then cat "$out"; status=1; fi
elif ! diff -u "$expected" "$out"; then
  status=1
  if [ -n "${QK_UPDATE_LOGS:-}" ] && [ "$got_exit" = "$want_exit" ]; then cp "$out" "$expected"; fi
fi
if [ "$got_exit" != "$want_exit" ]; then
  echo "exit status $got_exit, expected $want_exit"
  status=1
fi
exit $status
