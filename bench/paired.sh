# paired.sh - sourced by the bench scripts that time two whole commands in
# turn; needs $dir (a scratch folder).
# paired RUNS "A command" "B command": the two in turn RUNS times each (one
# warm-up run of each first, not counted); prints the medians and ratios.
paired() {
  local runs=$1 a=$2 b=$3 k which
  : >"$dir/A.times"
  : >"$dir/B.times"
  for ((k = 0; k <= runs; k++)); do
    for which in A B; do
      local cmd=$a
      [ "$which" = B ] && cmd=$b
      # shellcheck disable=SC2086
      /usr/bin/time -f "%U %S %e" -o "$dir/t" $cmd >/dev/null 2>&1
      [ "$k" -gt 0 ] && awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$dir/t" >>"$dir/$which.times"
    done
  done
  median() { sort -n -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  local ac bc aw bw
  ac=$(median "$dir/A.times" 1) bc=$(median "$dir/B.times" 1)
  aw=$(median "$dir/A.times" 2) bw=$(median "$dir/B.times" 2)
  awk -v ac="$ac" -v bc="$bc" -v aw="$aw" -v bw="$bw" -v n="$runs" 'BEGIN {
    printf "  median of %d runs: A cpu %.3f s wall %.3f s; B cpu %.3f s wall %.3f s; A/B cpu %.2f wall %.2f\n",
      n, ac, aw, bc, bw, (bc > 0 ? ac / bc : 0), (bw > 0 ? aw / bw : 0) }'
}
