#!/usr/bin/env bash
# Grid ranks: a program that works on its own slice (the observations or
# loop steps whose number, from 0, leaves _RANKID_ when divided by
# _NRANKS_), run as each rank of four by --ranks/--rank, writes its own
# library (qk job) and its own output (qk run); the four parts together are
# the one-rank run.  Bad ranks are usage errors.  When mpirun is installed
# the same runs go through it, the ranks taken from the launcher.
set -uo pipefail
qk=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
fail() { echo "FAIL ($1): $2"; fails=$((fails + 1)); }

mkdir "$dir/e"
sqlite3 "$dir/e/qklibrary.sqlite" \
  "CREATE TABLE obs (x DOUBLE); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10) INSERT INTO obs SELECT i FROM c;"
cat >"$dir/slice.qk" <<'JOB'
proc zund data=e.obs out=d.part;
  w = x * x;
  if mod(_n_ - 1, _nranks_) = _rankid_ then output;
run;
JOB
cat >"$dir/loop.qk" <<'PGM'
do i = 1 to 10;
  if mod(i - 1, _nranks_) = _rankid_ then put 'step' i= _nranks_= _rankid_=;
end;
PGM

# job LIB [OPTIONS...]: the slice job writing into the library folder LIB.
job() {
  local lib=$1
  shift
  mkdir -p "$lib"
  timeout 120 "$qk" job "$@" --library e="$dir/e" --library d="$lib" "$dir/slice.qk" >"$lib.out" 2>&1 ||
    fail job "exit $? for $lib: $(head -20 "$lib.out")"
}
rows() { sqlite3 "$1/qklibrary.sqlite" "SELECT x, w FROM part ORDER BY x"; }
steps() { grep -ho '^step i=[0-9]*' "$@" | sort; }

job "$dir/one"
[ "$(rows "$dir/one" | wc -l)" = 10 ] || fail one-rank "the one-rank run wrote $(rows "$dir/one" | wc -l) rows, not 10"
timeout 60 "$qk" run "$dir/loop.qk" >"$dir/one.run" 2>&1 || fail one-rank "qk run exit $?"
grep -q 'step i=1 _NRANKS_=1 _RANKID_=0' "$dir/one.run" || fail one-rank "no rank 0 of 1: $(head -3 "$dir/one.run")"

for k in 0 1 2 3; do
  job "$dir/r$k" --ranks 4 --rank "$k"
  [ "$(rows "$dir/r$k" | wc -l)" -ge 2 ] || fail "rank $k" "its library holds $(rows "$dir/r$k" | wc -l) rows"
  timeout 60 "$qk" run --ranks=4 --rank "$k" "$dir/loop.qk" >"$dir/r$k.run" 2>&1 || fail "rank $k" "qk run exit $?"
  grep -q "_NRANKS_=4 _RANKID_=$k\$" "$dir/r$k.run" || fail "rank $k" "qk run: $(head -3 "$dir/r$k.run")"
done
[ "$(for k in 0 1 2 3; do rows "$dir/r$k"; done | sort -t'|' -k1,1n)" = "$(rows "$dir/one")" ] ||
  fail parts "the four libraries together are not the one-rank library"
[ "$(steps "$dir"/r?.run)" = "$(steps "$dir/one.run")" ] || fail parts "the four runs' steps are not the one-rank run's"

# Bad ranks: a usage error naming the option, exit 64, nothing run.
for bad in "--ranks 0" "--ranks 4 --rank 4" "--rank 1" "--ranks x" "--rank -1"; do
  # shellcheck disable=SC2086
  timeout 60 "$qk" run $bad "$dir/loop.qk" >"$dir/bad.out" 2>&1
  rc=$?
  [ "$rc" = 64 ] || fail "bad $bad" "exit $rc, expected 64"
  grep -q '^step' "$dir/bad.out" && fail "bad $bad" "the program ran"
  grep -q -- '--rank' "$dir/bad.out" || fail "bad $bad" "no message naming the option"
done
# A launcher's word that is no rank is refused, not taken for rank 0 of 1.
OMPI_COMM_WORLD_SIZE=4 OMPI_COMM_WORLD_RANK=7 timeout 60 "$qk" run "$dir/loop.qk" >"$dir/bad.out" 2>&1
[ $? = 64 ] || fail launcher "a rank beyond the launcher's size was not refused"

if ! command -v mpirun >/dev/null; then
  echo "mpirun is not installed: the runs through the launcher are skipped"
else
  mpi=(timeout 300 mpirun -n 4 --oversubscribe --allow-run-as-root)
  # qk run: every rank's lines come through the launcher's output.
  "${mpi[@]}" "$qk" run "$dir/loop.qk" >"$dir/mpi.run" 2>&1 || fail mpirun "qk run exit $?: $(head -20 "$dir/mpi.run")"
  [ "$(steps "$dir/mpi.run")" = "$(steps "$dir/one.run")" ] || fail mpirun "qk run: the ranks' steps are not the one-rank run's"
  for k in 0 1 2 3; do
    grep -q "_NRANKS_=4 _RANKID_=$k\$" "$dir/mpi.run" || fail mpirun "qk run: no line of rank $k"
  done
  # qk job: each rank its own library folder, named by the launcher's rank.
  "${mpi[@]}" sh -c 'mkdir -p "$2/m$OMPI_COMM_WORLD_RANK" &&
    exec "$1" job --library e="$2/e" --library d="$2/m$OMPI_COMM_WORLD_RANK" "$2/slice.qk"' sh "$qk" "$dir" \
    >"$dir/mpi.job" 2>&1 || fail mpirun "qk job exit $?: $(head -20 "$dir/mpi.job")"
  [ "$(for k in 0 1 2 3; do rows "$dir/m$k"; done | sort -t'|' -k1,1n)" = "$(rows "$dir/one")" ] ||
    fail mpirun "the four ranks' libraries together are not the one-rank library"
fi

[ "$fails" = 0 ] && echo "qk_ranks: all passed"
exit "$fails"
