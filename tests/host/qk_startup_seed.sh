#!/usr/bin/env bash
# qk_startup_seed.sh QK - a job's start-up seed (qk job --startup
# "-rngseed=N") seeds the random numbers of its steps: RAND without a
# STREAMINIT, RANUNI(0) and RANNOR(0) draw the same values in two jobs that
# start in different seconds, another seed draws others, every step of a
# job draws them again; without a
# start-up seed the steps keep their seed from the clock, so two jobs in
# different seconds draw different values.
#
# The second job of each pair is run again until it starts in another
# second than the first (qk's own run time is the wait; at most 400 runs).
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

cat >"$dir/draws.qk" <<'QK'
proc zund;
  x = rand('UNIFORM'); y = rand('NORMAL'); u = ranuni(0); n = rannor(0);
  put x= best32. y= best32. u= best32. n= best32.;
run;
QK

# pair NAME OPTIONS...: runs the job twice with the options, the second time
# in a later second than the first; the draws in $dir/NAME.1 and NAME.2.
pair() {
  local name=$1 start tries=0
  shift
  jobopts=("$@")
  start=$(date +%s)
  run draws
  status draws 0
  grep '^x=' "$dir/draws.out" >"$dir/$name.1"
  while :; do
    tries=$((tries + 1))
    [ "$(date +%s)" != "$start" ] && break
    [ $tries -gt 400 ] && { fail draws "the clock did not move"; break; }
    run draws
  done
  run draws
  status draws 0
  grep '^x=' "$dir/draws.out" >"$dir/$name.2"
  [ -s "$dir/$name.1" ] || fail draws "$name: no draws"
}

pair seeded --startup "-rngseed=4242"
cmp -s "$dir/seeded.1" "$dir/seeded.2" || fail draws "the same start-up seed drew other values: $(cat "$dir/seeded.1") / $(cat "$dir/seeded.2")"
pair abbreviated --startup "-nodate" --startup "-RNG*=4242"
cmp -s "$dir/seeded.1" "$dir/abbreviated.1" || fail draws "-RNG*=4242 is not -rngseed=4242: $(cat "$dir/abbreviated.1")"
pair other --startup "-rngseed=99"
cmp -s "$dir/seeded.1" "$dir/other.1" && fail draws "another start-up seed drew the same values"
# Each step of a job reads the same record: two steps draw the same values.
cat "$dir/draws.qk" "$dir/draws.qk" >"$dir/steps.qk"
jobopts=(--startup "-rngseed=4242")
run steps
status steps 0
count steps "NOTE: Step 2 (ZUND) ended with return code 0." 1
[ "$(grep -c '^x=' "$dir/steps.out")" = 2 ] && [ "$(grep '^x=' "$dir/steps.out" | sort -u | wc -l)" = 1 ] ||
  fail steps "the two steps drew other values"
pair clock
cmp -s "$dir/clock.1" "$dir/clock.2" && fail draws "without a start-up seed two seconds drew the same values"
exit $((fails > 0))
