#!/usr/bin/env bash
# Whole qk processes as a user runs them, on programs that read _N_ or a
# data set's values so that nothing folds to constants (bench/programs/
# stmts20n.qk, mathn.qk and their C references at -O2):
#  1. per run against C, on libtcc (QK_TIER2=off) and on the second tier
#     (QK_TIER2=now): (time of --runs R) - (time of --runs 1), over R - 1,
#     the second tier's compile left out (bench/compiles.sh);
#  2. `qk run --threads 1/2/4/8 --runs R`: throughput against one thread
#     (each thread makes R runs);
#  3. the default tier setting against QK_TIER2=off, wall time and peak
#     memory, for straight-line programs of 1 to 1,000 statements
#     (bench/programs/straight.py) and --runs 1 to R;
#  4. a job step over ROWS observations, default and off;
#  5. a run that reports one error: its cost over the same run without it;
#  6. the loop that reads _N_ (bench/programs/nloop.qk, 10^6 passes a run)
#     over 300 runs: the default and off against C -O2 (nloop_ref.c);
#  7. a long series of straight-line code, which the second tier's code
#     would not shorten (1,000 statements, 10^5 runs): wall, CPU of qk and
#     its children, peak memory of the largest process, default against
#     off (the default does not ask for the compile);
#  8. qk's own memory (its high-water mark, the compile process apart)
#     with the second tier's code in use, against off.
# Each figure is the median of three.
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs (default 1000000)
#   ROWS=job step observations (default 1000000)
#   MODULES=qk's module folder (default the lib folder beside its bin)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
MODULES=${MODULES:-$(dirname "$QK")/../lib}
R=${R:-1000000}
ROWS=${ROWS:-1000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gcc -O2 -o "$dir/stmts20n_ref" bench/programs/stmts20n_ref.c
gcc -O2 -o "$dir/mathn_ref" bench/programs/mathn_ref.c -lm
gcc -O2 -o "$dir/nloop_ref" bench/programs/nloop_ref.c
source bench/compiles.sh
compiles_setup "$dir" "$MODULES"

# Median of three: wall ns and peak KB of a command ("ns kb").  With
# WAITED=1 the command's runs wait for the compile (QK_TIER2=now), whose
# wall time is left out.
measure() {
    local rows=() s e kb
    for _ in 1 2 3; do
        compiles_reset
        s=$(date +%s%N)
        if [ "${WAITED:-0}" = 1 ]; then
            QK_MODULE_DIR=$compiles_modules /usr/bin/time -f %M -o "$dir/kb" "$@" >/dev/null 2>&1 || true
            e=$(($(date +%s%N) - $(compiles_wall_ns)))
        else
            /usr/bin/time -f %M -o "$dir/kb" "$@" >/dev/null 2>&1 || true
            e=$(date +%s%N)
        fi
        kb=$(tail -1 "$dir/kb")
        rows+=("$((e - s)) $kb")
    done
    printf '%s\n' "${rows[@]}" | sort -n | sed -n 2p
}
ns() { measure "$@" | cut -d' ' -f1; }
ratio() { awk "BEGIN{printf \"%.2f\", $1/($2 > 0 ? $2 : 1)}"; }

echo "1. per run (ns), R=$R"
printf '%-8s %10s %10s %10s %10s %10s\n' program C libtcc tier2 libtcc/C tier2/C
for p in stmts20n mathn; do
    c=$((($(ns "$dir/${p}_ref" "$R") - $(ns "$dir/${p}_ref" 1)) / (R - 1)))
    [ "$c" -lt 1 ] && c=1
    t1=$((($(ns env QK_TIER2=off "$QK" run --runs "$R" "bench/programs/$p.qk") -
           $(ns env QK_TIER2=off "$QK" run --runs 1 "bench/programs/$p.qk")) / (R - 1)))
    t2=$((($(WAITED=1 ns env QK_TIER2=now "$QK" run --runs "$R" "bench/programs/$p.qk") -
           $(WAITED=1 ns env QK_TIER2=now "$QK" run --runs 1 "bench/programs/$p.qk")) / (R - 1)))
    printf '%-8s %10d %10d %10d %10s %10s\n' "$p" "$c" "$t1" "$t2" "$(ratio "$t1" "$c")" "$(ratio "$t2" "$c")"
done

echo
echo "2. threads (each thread $R runs; throughput against one thread, ideal = threads)"
for p in stmts20n mathn; do
    base=0
    for t in 1 2 4 8; do
        d=$(($(ns "$QK" run --threads "$t" --runs "$R" "bench/programs/$p.qk") -
             $(ns "$QK" run --threads "$t" --runs 1 "bench/programs/$p.qk")))
        [ "$t" = 1 ] && base=$d
        printf '%-8s %2d threads: %9.1f ms  throughput %.2f\n' "$p" "$t" "$(awk "BEGIN{print $d/1e6}")" \
            "$(awk "BEGIN{print $t*$base/$d}")"
    done
done

echo
echo "3. default tier setting against QK_TIER2=off (wall ms, peak MB)"
python3 bench/programs/straight.py "$dir" 1 20 300 1000
printf '%6s %8s %10s %10s %8s %9s %9s\n' stmts runs "off ms" "auto ms" auto/off "off MB" "auto MB"
for n in 1 20 300 1000; do
    for runs in 1 1000 "$R"; do
        # The longest programs at the most runs take minutes: a tenth.
        [ "$n" -ge 300 ] && [ "$runs" = "$R" ] && runs=$((R / 10))
        read -r offns offkb < <(measure env QK_TIER2=off "$QK" run --runs "$runs" "$dir/s$n.qk")
        read -r autons autokb < <(measure "$QK" run --runs "$runs" "$dir/s$n.qk")
        printf '%6d %8d %10.1f %10.1f %8s %9.1f %9.1f\n' "$n" "$runs" "$(awk "BEGIN{print $offns/1e6}")" \
            "$(awk "BEGIN{print $autons/1e6}")" "$(ratio "$autons" "$offns")" \
            "$(awk "BEGIN{print $offkb/1024}")" "$(awk "BEGIN{print $autokb/1024}")"
    done
done

echo
echo "4. a job step over $ROWS observations (wall ms, peak MB)"
mkdir -p "$dir/lib"
sqlite3 "$dir/lib/qklibrary.sqlite" "CREATE TABLE rows (x DOUBLE);
  WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < $ROWS) INSERT INTO rows SELECT i FROM c;"
{ echo 'proc zund data=d.rows;'; sed 's/^a = _n_;$/a = x;/' bench/programs/stmts20n.qk; echo 'run;'; } \
    >"$dir/step.qk"
for m in off auto; do
    read -r w kb < <(measure env QK_TIER2=$m "$QK" job --library d="$dir/lib" "$dir/step.qk")
    printf '%-5s %10.1f ms %8.1f MB\n' "$m" "$(awk "BEGIN{print $w/1e6}")" "$(awk "BEGIN{print $kb/1024}")"
done

echo
echo "5. a run that reports one error (ns of reporting per run, R=$((R / 10)))"
printf 'x = _N_;\ny = x / 0;\n' >"$dir/err.qk"
printf 'x = _N_;\ny = x / 1;\n' >"$dir/noerr.qk"
e=$(ns env QK_TIER2=off "$QK" run --runs $((R / 10)) "$dir/err.qk")
o=$(ns env QK_TIER2=off "$QK" run --runs $((R / 10)) "$dir/noerr.qk")
echo "reporting: $(((e - o) / (R / 10))) ns a run (log to /dev/null)"

echo
echo "6. the loop that reads _N_, 300 runs (wall ms; against C -O2)"
c=$(ns "$dir/nloop_ref" 300)
printf '%-8s %10s %10s\n' setting ms "x C"
printf '%-8s %10.1f %10s\n' C "$(awk "BEGIN{print $c/1e6}")" 1.00
for m in off auto now; do
  w=$(ns env QK_TIER2=$m "$QK" run --runs 300 bench/programs/nloop.qk)
  printf '%-8s %10.1f %10s\n' "$m" "$(awk "BEGIN{print $w/1e6}")" "$(ratio "$w" "$c")"
done

echo
echo "7. a long straight-line series the compile would not shorten: 1,000 statements, 10^5 runs"
# Median of three by wall: wall s, CPU s (qk and the children it waited
# for), peak MB of the largest process.
usage() {
  local rows=()
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %U %S %M' -o "$dir/use" "$@" >/dev/null 2>&1 || true
    rows+=("$(tail -1 "$dir/use")")
  done
  printf '%s\n' "${rows[@]}" | sort -n | sed -n 2p
}
printf '%-5s %8s %8s %9s\n' setting "wall s" "CPU s" "peak MB"
for m in off auto; do
  read -r w u sy kb < <(usage env QK_TIER2=$m "$QK" run --runs 100000 "$dir/s1000.qk")
  printf '%-5s %8.2f %8.2f %9.1f\n' "$m" "$w" "$(awk "BEGIN{print $u+$sy}")" "$(awk "BEGIN{print $kb/1024}")"
done

echo
echo "8. qk's own memory with the second tier's code in use (the loop of 6; MB)"
# qk's high-water mark, read from /proc while it runs: after the trace says
# the new code answers (now), or after its first runs (off).
hwm() {
  local m=$1 fifo="$dir/hwm.$1" line pid kb=0
  mkfifo "$fifo"
  QK_TIER2=$m QK_KERNEL_TRACE=1 "$QK" run --runs 100000 bench/programs/nloop.qk >/dev/null 2>"$fifo" &
  pid=$!
  exec 3<"$fifo"
  if [ "$m" = now ]; then
    while IFS= read -r line <&3; do [[ "$line" == *"code answers"* ]] && break; done
  fi
  sleep 1
  kb=$(awk '/^VmHWM/{print $2}' "/proc/$pid/status")
  kill "$pid"
  exec 3<&-
  wait "$pid" 2>/dev/null
  awk "BEGIN{printf \"%.1f\", $kb/1024}"
}
echo "off $(hwm off)  now $(hwm now)"
