#!/usr/bin/env bash
# A stop signal ends the second tier's compile at once, under every tier
# setting: with QK_TIER2=now, where the first run waits for the compile,
# under the default, where a series asked for it at its first run, and
# with QK_TIER2=wait, where the next run waits for what the series asked.  The
# signal is sent when the kernel trace says the compile has begun; the
# compile is then abandoned (never carried to its end), qk exits 130 with
# its NOTE, and WORK is removed.  Without a second tier in the build there
# is nothing to stop and the script passes.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
if [ -z "${QK_MODULE_DIR:-}" ] || [ ! -x "$QK_MODULE_DIR/qkcgoptc" ]; then
  echo "qk tier2 stop: no second tier in this build"
  exit 0
fi
mkdir "$dir/tmp"

# Runs of some milliseconds each, many of them: the default setting asks
# for the compile at the first run, and no series ends by itself in time.
cat >"$dir/long.qk" <<'QK'
s = 0;
do i = 1 to 1000000;
  s = s + i * 0.5 + _n_;
end;
put _n_= s=;
QK

# stopped MODE: qk run under QK_TIER2=MODE, SIGINT when the compile begins.
stopped() {
  local m=$1 fifo="$dir/trace.$1" line trace="" sent=0
  mkfifo "$fifo"
  # qk itself gets the signal (timeout would pass it on to its whole group).
  TMPDIR="$dir/tmp" QK_TIER2=$m QK_KERNEL_TRACE=1 "$qk" run --runs 100000 "$dir/long.qk" \
    >"$dir/out.$m" 2>"$fifo" &
  local pid=$!
  exec 3<"$fifo"
  while IFS= read -r line <&3; do
    trace+="$line"$'\n'
    if [ $sent = 0 ] && [[ "$line" == "qk kernel: qkcg: the second tier compiles "* ]]; then
      kill -INT $pid
      sent=1
    fi
  done
  exec 3<&-
  wait $pid
  local rc=$?
  [ $sent = 1 ] || fail "$m: the compile never began: $trace"
  [ $rc = 130 ] || fail "$m: exit $rc, expected 130: $trace"
  [[ "$trace" == *"qk kernel: qkcg: the second tier's compile was abandoned"* ]] ||
    fail "$m: the compile was not abandoned: $trace"
  [[ "$trace" != *"the second tier compiled"* ]] || fail "$m: the compile ran to its end: $trace"
  [[ "$trace" == *"NOTE: qk was stopped by SIGINT"* ]] || fail "$m: no NOTE of the stop: $trace"
  [ -z "$(ls -A "$dir/tmp")" ] || fail "$m left $(ls -A "$dir/tmp")"
}
for m in now auto wait; do stopped $m; done
[ "$fails" = 0 ] && echo "qk tier2 stop: all cases passed"
exit $((fails > 0))
