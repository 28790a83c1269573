#!/usr/bin/env bash
# The cases of this folder are what generate.sh writes from cases.tsv: run
# on a copy of the folder (with a hand-written case beside them, which it
# must leave), it changes no file and makes no other.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here" "$work/cases"
printf '/* qk: check */\nx = 1;\n' >"$work/cases/handwritten.qk"
: >"$work/cases/handwritten.log"
cp -r "$work/cases" "$work/before"
bash "$work/cases/generate.sh" 2>"$work/stderr" || { echo "FAIL: generate.sh ended with $?"; exit 1; }
if ! diff -r "$work/before" "$work/cases"; then
  echo "FAIL: generate.sh does not reproduce the committed cases (above: committed, then written)"
  exit 1
fi
grep -q 'handwritten.qk is no row of cases.tsv' "$work/stderr" || { echo "FAIL: the hand-written case was not listed"; exit 1; }
echo "check_expr: generate.sh reproduces every case"
