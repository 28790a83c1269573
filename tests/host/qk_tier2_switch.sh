#!/usr/bin/env bash
# The optimising second tier takes over in the middle of a series: a
# program whose runs take a few milliseconds each, run 300 times, asks for
# it after a few runs (its expected work repays the compile) and switches
# between two runs once it is ready.  Its log, the PUT lines and the errors
# of the runs that divide by zero, is the same to the byte as libtcc's
# alone (QK_TIER2=off) and as the second tier's from the first run
# (QK_TIER2=now).  Without a second tier in the build the three are the
# same run.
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
run() { QK_TIER2=$1 timeout 120 "$qk" run --runs 300 "$dir/series.qk" 2>&1; echo "exit $?"; }
off=$(run off)
auto=$(run auto)
now=$(run now)
[[ "$off" == *"_N_=300 s=2499925000"* ]] || fail "libtcc alone: ${off:0:400}"
[[ "$off" == *"Division by zero"* ]] || fail "libtcc alone reported no division by zero: ${off:0:400}"
[ "$auto" = "$off" ] || fail "switched in the series: $(diff <(echo "$off") <(echo "$auto") | head -20)"
[ "$now" = "$off" ] || fail "second tier from the first run: $(diff <(echo "$off") <(echo "$now") | head -20)"
# The second tier's library (clang's and LLVM's: tens of milliseconds and
# megabytes to load) is opened only when a series asks for it: never for a
# program run once.
echo 'x = 1;' >"$dir/one.qk"
once=$(LD_DEBUG=files timeout 60 "$qk" run "$dir/one.qk" 2>&1)
[[ "$once" != *libqkcgopt* ]] || fail "a program run once opened the second tier's library"
if [ -n "${QK_MODULE_DIR:-}" ] && [ -e "$QK_MODULE_DIR/libqkcgopt.so" ]; then
  series=$(QK_TIER2=auto LD_DEBUG=files timeout 120 "$qk" run --runs 300 "$dir/series.qk" 2>&1)
  [[ "$series" == *libqkcgopt* ]] || fail "the series never opened the second tier's library"
fi
[ "$fails" = 0 ] && echo "qk tier2 switch: all cases passed"
exit $((fails > 0))
