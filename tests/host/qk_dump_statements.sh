#!/usr/bin/env bash
# A dump of the generated C (DUMPQKGCODE, written to qkgcmp.log in the
# working folder) shows each statement's source text in a comment ahead of
# its code; without the dump the C compiler is given no such comments.  The
# run's output is the same either way.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

cat >"$dir/prog.qk" <<'QK'
x = 1;
if x > 0 then y = x / 2; else y = 0;
s = 'a */ b';
put y= s=;
QK
cd "$dir" || exit 1
expect 0 "y=0.5 s=a */ b" run "$dir/prog.qk"
if [ -e qkgcmp.log ]; then
  echo "FAIL: a run without DUMPQKGCODE wrote qkgcmp.log"
  fails=$((fails + 1))
fi
expect 0 "y=0.5 s=a */ b" run --options DUMPQKGCODE "$dir/prog.qk"
# Statement n's comment, then its number stored for the run time; a "*/"
# in the source text cannot end the comment.  Statement 1, a store of a
# constant ahead of the entry's frame, stores no number: its comment stands
# ahead of the store itself.
if ! grep -A3 -F -x -- '/**** STMT_1: x = 1 ; ****/' qkgcmp.log | grep -q -x 'pdv1\[0\] = qkc_1;'; then
  echo "FAIL: the dump has no \"/**** STMT_1: x = 1 ; ****/\" ahead of statement 1's store"
  fails=$((fails + 1))
fi
for want in '/**** STMT_2: if x > 0 then ****/' '/**** STMT_3: y = x / 2 ; ****/' \
  '/**** STMT_4: else ****/' '/**** STMT_5: y = 0 ; ****/' "/**** STMT_6: s = 'a ** b' ; ****/" \
  '/**** STMT_7: put y = s = ; ****/'; do
  n=${want#*STMT_}
  n=${n%%:*}
  if ! grep -A3 -F -x -- "$want" qkgcmp.log | grep -q -x "stack_trace.stnum = $n;"; then
    echo "FAIL: the dump has no \"$want\" ahead of statement $n's number"
    fails=$((fails + 1))
  fi
done
exit $((fails > 0))
