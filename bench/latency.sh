#!/usr/bin/env bash
# Latency of a whole `qk run` process, source to the end of its first run:
#  - 1,000 statements (the mixed program of codegen_bench's BM_Compile1000)
#    against tcc compiling and running the same logic written as plain C
#    (`tcc -run`, the same C compiler in a process of its own);
#  - 20 statements (the first of the same program) against tcc -run of
#    their C;
#  - one statement (x = 1;) against a C hello built by gcc -O2.
# (Every variable of the 1,000 statements starts missing, so every fast
# block fails on the first run and the checked copies are compiled then;
# the counts also show the program with its variables given values first.)
# Times are whole processes, paired A B A B ... with farm-bench when it is
# installed (medians of user + system time and of wall time, and the paired
# ratio), else the median wall time of N runs each.  Then the phases of each
# `qk run` as instruction counts (callgrind, inclusive, deterministic where
# the times are not): start-up before main, the kernel's start, the
# compiler's library loaded and set up, parse, layout, the C text written,
# libtcc's compiles, the first run.
#   QK=path/to/qk (default build-bench/bin/qk)  N=runs (default 15)
#   PIN=cpu to pin (default none)  CALLGRIND=0 to skip the counts
#   KEEP=dir keeps the programs and callgrind's files there
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
N=${N:-15}
if [ -n "${KEEP:-}" ]; then
    dir=$KEEP; mkdir -p "$dir"   # the programs and the counts are kept there
else
    dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
fi

# The mixed program of bench/bench_compiler.h, as qk source and as plain C:
# mixed COUNT NAME writes NAME.qk and NAME.c of COUNT statements.
mixed() {
awk -v count="$1" -v qk="$dir/$2.qk" -v cfile="$dir/$2.c" 'BEGIN {
    made = 0
    for (i = 0; made < count; i++) {
        v = "x" (i % 50); w = "y" ((i * 7) % 50); cv = "x[" (i % 50) "]"; cw = "y[" ((i * 7) % 50) "]"
        if (i % 4 < 2) {
            print v " = " w " * 2 + " (i % 97) " - " v " / 3;" > qk
            c = c "  " cv " = " cw " * 2 + " (i % 97) " - " cv " / 3;\n"; made += 1
        } else if (i % 4 == 2) {
            print "if " v " > " (i % 13) " then " w " = " v " + 1; else " w " = 0;" > qk
            c = c "  if (" cv " > " (i % 13) ") " cw " = " cv " + 1; else " cw " = 0;\n"; made += 3
        } else {
            print "do k = 1 to 3; " v " = " v " + k; end;" > qk
            c = c "  for (k = 1; k <= 3; k++) " cv " = " cv " + k;\n"; made += 3
        }
    }
    printf "double x[50], y[50];\nvoid plain(void) {\n  double k;\n%s}\nint main(void) { plain(); return 0; }\n", c \
        > cfile
}'
}
mixed 1000 p1000
mixed 20 p20
# The same statements with every variable given a value first: no fast
# block fails, so the first run compiles no checked copy.
{ echo 'retain x0-x49 0 y0-y49 0;'; cat "$dir/p1000.qk"; } > "$dir/p1000r.qk"
echo 'x = 1;' > "$dir/one.qk"
printf '#include <stdio.h>\nint main(void) { puts("hello"); return 0; }\n' > "$dir/hello.c"
gcc -O2 -o "$dir/hello" "$dir/hello.c"

pinargs=()
[ -n "${PIN:-}" ] && pinargs=(--pin "$PIN")
compare() {  # title A-command... -- B-command...
    local title=$1; shift
    local a=() b=()
    while [ "$1" != "--" ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    echo "== $title"
    if command -v farm-bench >/dev/null; then
        farm-bench -n "$N" "${pinargs[@]}" --vs "${b[*]}" -- "${a[@]}"
    else
        for cmd in a b; do
            local -n c=$cmd
            local t=() s e
            for _ in $(seq "$N"); do
                s=$(date +%s%N); "${c[@]}" >/dev/null 2>&1 || true; e=$(date +%s%N)
                t+=($(((e - s) / 1000)))
            done
            echo "$cmd: median $(printf '%s\n' "${t[@]}" | sort -n | sed -n "$(((N + 1) / 2))p") us  (${c[*]})"
        done
    fi
}
compare "1,000 statements: qk run (A) against tcc -run of the same C (B)" \
    "$QK" run "$dir/p1000.qk" -- tcc -run "$dir/p1000.c"
compare "20 statements: qk run (A) against tcc -run of the same C (B)" \
    "$QK" run "$dir/p20.qk" -- tcc -run "$dir/p20.c"
compare "one statement: qk run (A) against a C hello (B)" "$QK" run "$dir/one.qk" -- "$dir/hello"

[ "${CALLGRIND:-1}" = 0 ] && exit 0
command -v valgrind >/dev/null || { echo "(valgrind not installed: no instruction counts)"; exit 0; }
phases() {  # out-file command...
    local out=$1; shift
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1 || true
    callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null >"$out.txt"
    local total
    total=$(sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' "$out.txt" | tr -d ,)
    # Inclusive count of the first function whose name matches.
    count() { grep -E "$1" "$out.txt" | head -1 | awk '{gsub(",", "", $1); print $1}' || true; }
    local kstart pars pdv start final tcc run
    local dl
    dl=$(count 'rtld.c:_dl_start ')
    kstart=$(count ':qkHostStart ')
    pars=$(count ':qkcmp_pars ')
    pdv=$(count ':qkcmp_pdv ')
    start=$(count ':cmpqkg_start ')
    tcc=$(count 'anonymous namespace\)::compile\(QKCGUnit')
    final=$(count ':cmpqkg_final ')
    run=$(count ':qkcmp_runs ')
    local lazy
    lazy=$(count ':cmpqkg_checkblock ')
    printf '  %-34s %14s\n' "whole process" "$total"
    printf '  %-34s %14s\n' "dynamic loader at start" "${dl:-?}"
    printf '  %-34s %14s\n' "kernel start" "${kstart:-?}"
    printf '  %-34s %14s\n' "parse" "${pars:-?}"
    printf '  %-34s %14s\n' "layout" "${pdv:-?}"
    printf '  %-34s %14s\n' "C text written" "${start:-?}"
    local first=$(( ${tcc:-0} - ${lazy:-0} ))
    printf '  %-34s %14s\n' "libtcc, the program's unit (about)" "$first"
    printf '  %-34s %14s\n' "compile set-up around it" "$(( ${final:-0} - first ))"
    printf '  %-34s %14s\n' "runs" "${run:-?}"
    printf '  %-34s %14s\n' "  of which checked copies (compile, run)" "${lazy:-0}"
}
echo "== instructions (callgrind, inclusive): qk run of 1,000 statements"
phases "$dir/cg1000" "$QK" run "$dir/p1000.qk"
echo "== instructions: qk run of 1,000 statements, every variable given a value first (no block fails)"
phases "$dir/cg1000r" "$QK" run "$dir/p1000r.qk"
echo "== instructions: qk run of 20 statements"
phases "$dir/cg20" "$QK" run "$dir/p20.qk"
echo "== instructions: qk run of one statement"
phases "$dir/cg1" "$QK" run "$dir/one.qk"
echo "== instructions: tcc -run of the 1,000 and the 20 statements as C, and the C hello"
for c in "tcc -run $dir/p1000.c" "tcc -run $dir/p20.c" "$dir/hello"; do
    valgrind --tool=callgrind --callgrind-out-file="$dir/cgref" $c >/dev/null 2>&1 || true
    label=$(basename "${c%% *}"); [ "$c" = "${c%% *}" ] || label="$label $(basename "${c##* }")"
    printf '  %-34s %14s\n' "$label" \
        "$(callgrind_annotate "$dir/cgref" 2>/dev/null | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,)"
done
