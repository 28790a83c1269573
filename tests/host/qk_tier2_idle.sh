#!/usr/bin/env bash
# The second tier's compile program runs under SCHED_IDLE while no run
# waits for it (the default setting, a series that asked for it at its
# first run), and under qk's own policy when a run waits for it: the first
# (QK_TIER2=now), or the run after the one that asked (QK_TIER2=wait).  The program is read as it compiles: a module folder of
# this build's modules, whose compile program reads its whole input (it
# has its text only once qk has set its policy) and then answers a failed
# compile whose message is its own scheduling policy, field 41 of its
# /proc stat (5 SCHED_IDLE, 0 SCHED_OTHER); qk's kernel trace shows the
# message.  The real program, when built, also gets the policy: the trace
# says so once it was set, and its /proc stat is read then (the program
# waits for its text, so it is there).  Each wait is on a line of the trace.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
if [ -z "${QK_MODULE_DIR:-}" ] || [ ! -x "$QK_MODULE_DIR/qkcgoptc" ]; then
  echo "qk tier2 idle: no second tier in this build"
  exit 0
fi
mkdir "$dir/tmp" "$dir/modules"
for f in "$QK_MODULE_DIR"/*; do ln -s "$f" "$dir/modules/"; done
rm "$dir/modules/qkcgoptc"
cat >"$dir/modules/qkcgoptc" <<'SH'
#!/usr/bin/env bash
cat >/dev/null
read -r stat </proc/self/stat
rest=${stat##*) }
set -- $rest
shift 38
printf 'policy %s' "$1"
exit 1
SH
chmod +x "$dir/modules/qkcgoptc"

cat >"$dir/long.qk" <<'QK'
s = 0;
do i = 1 to 100000;
  s = s + i * 0.5 + _n_;
end;
QK

# policy MODES DIR: qk run under QK_TIER2=MODE with DIR as module folder,
# until the trace says how the compile ended (then SIGTERM: the series would
# run on); the trace in $trace.
policy() {
  local m=$1 modules=$2 fifo="$dir/trace.$1" line pid
  trace=""
  rm -f "$fifo"
  mkfifo "$fifo"
  TMPDIR="$dir/tmp" QK_MODULE_DIR=$modules QK_TIER2=$m QK_KERNEL_TRACE=1 "$qk" run --runs 1000000 "$dir/long.qk" \
    >/dev/null 2>"$fifo" &
  pid=$!
  exec 3<"$fifo"
  while IFS= read -r -t 120 line <&3; do
    trace+="$line"$'\n'
    case "$line" in
    "qk kernel: qkcg: the compile program (pid "*") runs under SCHED_IDLE")
      # The real program waits for its text: its policy is there to read.
      local child=${line#*pid }
      child=${child%%)*}
      stat=$(cat /proc/$child/stat 2>/dev/null)
      local rest=${stat##*) }
      set -- $rest
      shift 38
      idlestat=${1:-gone}
      ;;
    "qk kernel: qkcg: the second tier compiled"* | "qk kernel: qkcg: the second tier failed"* | \
      "qk kernel: qkcg: the second tier refused"*)
      kill -TERM $pid
      ;;
    esac
  done
  exec 3<&-
  wait $pid
}

policy auto "$dir/modules"
[[ "$trace" == *"the second tier failed, the program stays on libtcc: policy 5"* ]] ||
  fail "a compile no run waits for does not run under SCHED_IDLE: $trace"
for m in now wait; do
  policy $m "$dir/modules"
  [[ "$trace" == *"the second tier failed, the program stays on libtcc: policy 0"* ]] ||
    fail "$m: a compile a run waits for runs under SCHED_IDLE: $trace"
  [[ "$trace" != *"SCHED_IDLE"* ]] || fail "$m: a compile a run waits for was given SCHED_IDLE: $trace"
done

# This build's compile program.
idlestat=none
policy auto "$QK_MODULE_DIR"
[ "$idlestat" = 5 ] || fail "the compile program's policy was $idlestat, not SCHED_IDLE (5): $trace"
[ -z "$(ls -A "$dir/tmp")" ] || fail "left $(ls -A "$dir/tmp")"
[ "$fails" = 0 ] && echo "qk tier2 idle: all cases passed"
exit $((fails > 0))
