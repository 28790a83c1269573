# Sourced by the benches that time qk on the second tier's code: qk run
# with QK_MODULE_DIR=$compiles_modules finds a module folder of its own
# whose compile program is the build's behind a wrapper
# that notes each compile's wall and CPU time, so that a per-run figure
# can leave the compile out.  A compile varies from one to the next by
# more than a million short runs take: (time of --runs R) - (time of
# --runs 1) with the compile in both says more of the compile than of the
# runs.
#   compiles_setup DIR MODULES: the folder under DIR, from qk's modules.
#     Only for runs that wait for their compile (QK_TIER2=now): the
#     wrapper ends with its compile, not when qk kills it.
#   compiles_reset: forgets the compiles noted so far
#   compiles_wall_ns / compiles_cpu_ms: the compiles' wall time (ns) and
#     CPU time (ms, the linker they start included; to the millisecond)
#     since the last reset
compiles_setup() {
    local modules f
    modules=$(cd "$2" && pwd)
    mkdir -p "$1/mod" "$1/notes"
    compiles_dir=$(cd "$1" && pwd)
    for f in "$modules"/*; do ln -sf "$f" "$compiles_dir/mod/"; done
    rm -f "$compiles_dir/mod/qkcgoptc"
    # bash's own clock and times: no process beside the compile's but the
    # wrapper, whose CPU time (the first line of times) is noted too.
    cat >"$compiles_dir/mod/qkcgoptc" <<WRAP
#!/usr/bin/env bash
s=\$EPOCHREALTIME
"$modules/qkcgoptc"
rc=\$?
e=\$EPOCHREALTIME
times >"$compiles_dir/notes/\$\$.cpu"
echo "\$s \$e" >"$compiles_dir/notes/\$\$.wall"
exit \$rc
WRAP
    chmod +x "$compiles_dir/mod/qkcgoptc"
    compiles_modules=$compiles_dir/mod
}
compiles_reset() { rm -f "$compiles_dir"/notes/*; }
compiles_wall_ns() {
    cat "$compiles_dir"/notes/*.wall 2>/dev/null | awk '{s += $2 - $1} END {printf "%.0f\n", s * 1e9}'
}
# times' lines: "0m0.012s 0m0.003s" (user, system), the wrapper's and its
# children's.
compiles_cpu_ms() {
    cat "$compiles_dir"/notes/*.cpu 2>/dev/null |
        awk '{for (i = 1; i <= NF; i++) {split($i, t, "m"); s += t[1] * 60 + t[2]}} END {print s * 1000}'
}
