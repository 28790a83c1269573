#!/usr/bin/env bash
# The optimising second tier takes over in the middle of a series: a
# program whose runs take a few milliseconds each, run 1000 times, asks for
# it at its first run (its expected work repays the compile) and switches
# between two runs once it is ready.  Its log, the PUT lines and the errors
# of the runs that divide by zero, is the same to the byte as libtcc's
# alone (QK_TIER2=off) and as the second tier's from the first run
# (QK_TIER2=now), though the series times the two codes against each other
# runs in turn before it keeps one.  The default setting's switch comes
# when the compile is ready, which on a machine with no idle processor is
# never (the compile runs at the lowest priority): the switch itself is
# looked for under QK_TIER2=wait, where the series asks as it would anyway
# and its next run waits for the compile.  So is the log of a package whose C source counts its
# calls in a variable of its own: the count goes on across the switch (the
# two tiers share the variable, or the unit stays on libtcc).  A series
# that ends while the compile runs ends it: qk does not wait for it.
# Without a second tier in the build the three are the same run.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

cat >"$dir/series.qk" <<'QK'
s = 0;
do i = 1 to 100000;
  s = s + i * 0.5 - mod(i, 7) / 3;
end;
if mod(_n_, 40) = 0 then s = s / 0;
if mod(_n_, 25) = 0 then put _n_= s=;
QK
run() { QK_TIER2=$1 timeout 120 "$qk" run --runs 1000 "$dir/series.qk" 2>&1; echo "exit $?"; }
off=$(run off)
auto=$(run auto)
now=$(run now)
waited=$(run wait)
[[ "$off" == *"_N_=975 s=2499925000"* ]] || fail "libtcc alone: ${off:0:400}"
[[ "$off" == *"Division by zero"* ]] || fail "libtcc alone reported no division by zero: ${off:0:400}"
[ "$auto" = "$off" ] || fail "switched in the series: $(diff <(echo "$off") <(echo "$auto") | head -20)"
[ "$now" = "$off" ] || fail "second tier from the first run: $(diff <(echo "$off") <(echo "$now") | head -20)"
[ "$waited" = "$off" ] || fail "switched after a wait: $(diff <(echo "$off") <(echo "$waited") | head -20)"
# clang's and LLVM's libraries (tens of milliseconds and megabytes to
# load) never enter qk, not even when a series runs the second tier's code:
# the compile program links the code, qk maps what it gave.  A series that
# moves to the new code times it against libtcc's, keeps the faster, and
# says which in the trace.
tiered=0
[ -n "${QK_MODULE_DIR:-}" ] && [ -x "$QK_MODULE_DIR/qkcgoptc" ] && tiered=1
echo 'x = 1;' >"$dir/one.qk"
once=$(LD_DEBUG=files timeout 60 "$qk" run "$dir/one.qk" 2>&1)
[[ "$once" != *libLLVM* && "$once" != *libclang* ]] || fail "a program run once loaded clang's or LLVM's libraries"
if [ $tiered = 1 ]; then
  series=$(QK_TIER2=wait QK_KERNEL_TRACE=1 LD_DEBUG=files timeout 120 "$qk" run --runs 1000 "$dir/series.qk" 2>&1)
  [[ "$series" == *"qk kernel: qkcg: the second tier's code answers main_0"* ]] ||
    fail "the series never mapped the second tier's code: $(grep 'qkcg' <<<"$series")"
  [[ "$series" != *libLLVM* && "$series" != *libclang* ]] || fail "qk loaded clang's or LLVM's libraries: $(grep -E 'lib(LLVM|clang)' <<<"$series" | head -3)"
  grep -Eq "^qk kernel: qkcg: main_0 keeps (the second tier's|libtcc's) code \(a run: [0-9]+ ns on libtcc's, [0-9]+ ns on the second tier's\)$" <<<"$series" ||
    fail "the series did not say which code it kept: $(grep 'qkcg' <<<"$series")"
fi

# Package C source that keeps a count of its calls: in a static variable
# (which libtcc names to nobody: the unit stays on libtcc) and in a global
# one (which the second tier's code shares with libtcc's).
mkdir -p "$dir/lib"
for kind in static global; do
  decl="static int calls = 0;"
  [ "$kind" = global ] && decl="int calls = 0;"
  cat >"$dir/$kind.job" <<QK
proc proto package=l.$kind.$kind;
  double tick(double x);
  externc tick;
  $decl
  double tick(double x) { calls = calls + 1; return calls + 0 * x; }
  externcend;
run;
QK
  timeout 60 "$qk" job --library l="$dir/lib" "$dir/$kind.job" >/dev/null 2>&1 || fail "package $kind not stored"
done
cat >"$dir/count.qk" <<'QK'
s = 0;
do i = 1 to 100000;
  s = s + i * 0.5 - mod(i, 7) / 3;
end;
n = tick(s);
if _n_ = 1000 then put n=;
QK
counted() {
  QK_TIER2=$1 QK_KERNEL_TRACE=1 timeout 120 "$qk" run --runs 1000 --library L="$dir/lib" --cmplib "L.$2" \
    "$dir/count.qk" >"$dir/count.out" 2>&1
  echo "exit $?" >>"$dir/count.out"
  grep -v '^qk kernel: ' "$dir/count.out"
}
for kind in STATIC GLOBAL; do
  for m in off auto wait now; do
    got=$(counted $m $kind)
    [ "$got" = "n=1000"$'\n'"exit 0" ] || fail "$kind $m: the count did not go on: $got"
  done
  # The global count's unit moved to the second tier in the series.
  if [ "$kind" = GLOBAL ] && [ $tiered = 1 ]; then
    counted wait $kind >/dev/null
    grep -qxF "qk kernel: qkcg: the second tier's code answers main_0" "$dir/count.out" ||
      fail "the global count's series did not move to the second tier: $(grep 'qkcg' "$dir/count.out")"
  fi
done

# A series that ends while the compile runs: the loop's bounds promise
# 10^7 passes a run, and the first run makes them all (the series times it
# and asks for the compile after it); from the second run on its LEAVE
# makes it one, and the series ends long before any compile can.  The
# compile is abandoned, and the log is libtcc's.
cat >"$dir/early.qk" <<'QK'
s = 0;
do i = 1 to 10000000;
  s = s + mod(i, 7);
  if _n_ > 1 then leave;
end;
if _n_ >= 998 then put _n_= s=;
QK
early() { QK_TIER2=$1 QK_KERNEL_TRACE=1 timeout 60 "$qk" run --runs 1000 "$dir/early.qk" >"$dir/early.$1" 2>&1; echo "exit $?"; }
for m in off auto now; do
  got="$(early $m)"$'\n'"$(grep -v '^qk kernel: ' "$dir/early.$m")"
  [ "$got" = "exit 0"$'\n'"_N_=998 s=1"$'\n'"_N_=999 s=1"$'\n'"_N_=1000 s=1" ] || fail "early end, $m: $got"
done
if [ $tiered = 1 ]; then
  grep -q "^qk kernel: qkcg: the second tier's compile was abandoned" "$dir/early.auto" ||
    fail "the compile the series no longer needed was not abandoned: $(grep 'qkcg' "$dir/early.auto")"
fi
[ "$fails" = 0 ] && echo "qk tier2 switch: all cases passed"
exit $((fails > 0))
