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
#     CPU time (ms, the linker they start included) since the last reset
compiles_setup() {
    compiles_dir=$1
    local modules f
    modules=$(cd "$2" && pwd)
    mkdir -p "$compiles_dir/mod" "$compiles_dir/notes"
    for f in "$modules"/*; do ln -sf "$f" "$compiles_dir/mod/"; done
    rm -f "$compiles_dir/mod/qkcgoptc"
    cat >"$compiles_dir/mod/qkcgoptc" <<WRAP
#!/bin/sh
s=\$(date +%s%N)
perf stat -x, -e task-clock -o "$compiles_dir/notes/\$\$.cpu" "$modules/qkcgoptc"
rc=\$?
echo \$((\$(date +%s%N) - s)) >"$compiles_dir/notes/\$\$.wall"
exit \$rc
WRAP
    chmod +x "$compiles_dir/mod/qkcgoptc"
    compiles_modules=$compiles_dir/mod
}
compiles_reset() { rm -f "$compiles_dir"/notes/*; }
compiles_wall_ns() { cat "$compiles_dir"/notes/*.wall 2>/dev/null | awk '{s += $1} END {print s + 0}'; }
compiles_cpu_ms() {
    cat "$compiles_dir"/notes/*.cpu 2>/dev/null | awk -F, '/task-clock/ {s += $1} END {print s + 0}'
}
