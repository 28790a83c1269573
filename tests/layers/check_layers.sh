#!/usr/bin/env bash
# check_layers.sh ROOT - the folder order of the library, checked on every
# #include of its sources: a file may include headers of its own folder, of
# the folders its floor may use (the table below, which README.md's "Layout"
# shows) and the kernel's contract headers (kernel/include, reached by bare
# name).  Prints each include that reaches a higher floor, and each source
# folder the table does not name, and exits 1 when there is any.
set -uo pipefail
root=${1:?usage: check_layers.sh ROOT}
cd "$root" || exit 2

# Floors, lowest first.  A folder may include the folders of every lower
# floor; on its own floor only itself, except on the compiler floor (5),
# whose folders still share records both ways.
floors='
kernel 0
base 1
runtime 2
messages 2
matrix 3
random 3
cstruct 3
dataset 4
front 5
codegen 5
store 5
deriv 5
dataflow 5
special 5
profile 5
listing 5
objects 5
debugger 5
external 5
modules 6
host 6
'
shared_floor=5
# The compiler floor's own order, lowest first (doc/include_arrows.md): a
# folder there includes the folders before it, and a folder after it only
# through the includes named in kept (FILE HEADER), the arrows that still
# run upward (none now).  Every other upward include on that floor is
# refused, so an arrow that was cut cannot come back unnoticed.
shared_order='profile special objects front dataflow deriv listing external codegen store debugger'
kept=''
# Folders that are not the library: tests, benchmarks, documents, scripts.
outside='^(\.|tests|bench|doc|examples|tools|cmake|build[^/]*)/'

files=$(find . -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' -o -name '*.hpp' \
        -o -name '*.def' -o -name '*.inc' -o -name '*.S' \) -path './*/*' | sed 's|^\./||' \
        | grep -vE "$outside" | sort)
[ -n "$files" ] || { echo "layers: no sources under $root"; exit 2; }

# One pass: the file list and the floor table first, then every include line.
{ echo "$floors" | sed '/^$/d; s/^/F /'; echo "$files" | sed 's/^/P /'
  echo "O $shared_order"; echo "$kept" | sed '/^$/d; s/^/K /'
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' $files | sed 's/^/I /'
} | awk -v shared="$shared_floor" '
function norm(p,   n, a, out, i, k) {      # resolves . and .. in a relative path
    n = split(p, a, "/"); k = 0
    for (i = 1; i <= n; i++) {
        if (a[i] == "." || a[i] == "") continue
        if (a[i] == "..") { if (k > 0) k--; continue }
        out[++k] = a[i]
    }
    p = ""
    for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
    return p
}
function top(p) { sub(/\/.*/, "", p); return p }
$1 == "F" { floor[$2] = $3; next }
$1 == "O" { for (i = 2; i <= NF; i++) rank[$i] = i - 1; next }
$1 == "K" { kept[$2 " " $3] = 1; next }
$1 == "P" {
    have[$2] = 1; d = top($2)
    if (!(d in floor) && !(d in told)) {
        told[d] = 1; fails++
        print "layers: folder " d "/ has sources but no floor in the layer table (tests/layers/check_layers.sh, README.md)"
    }
    next
}
$1 == "I" {
    line = substr($0, 3)
    i = index(line, ":"); file = substr(line, 1, i - 1); line = substr(line, i + 1)
    i = index(line, ":"); num = substr(line, 1, i - 1); text = substr(line, i + 1)
    inc = text; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
    from = top(file); if (!(from in floor)) next
    here = file; sub(/\/[^\/]*$/, "", here)
    target = norm(here "/" inc)                # beside the file, or ../folder/...
    if (!(target in have)) target = inc        # else from the top of the tree
    if (index(target, "/") == 0) next          # bare name: a kernel contract header
    to = top(target)
    if (to == from || !(to in floor)) next     # own folder; generated headers
    if (floor[to] > floor[from] || (floor[to] == floor[from] && floor[from] != shared)) {
        printf "layers: %s:%s includes %s (%s/ is on floor %d, %s/ on floor %d)\n", file, num, inc, from, floor[from], to, floor[to]
        fails++
    } else if (floor[from] == shared && floor[to] == shared) {
        if (!(from in rank) || !(to in rank)) {
            if (!(from in unranked)) {
                unranked[from] = 1; fails++
                print "layers: folder " from "/ has no place in the compiler floor order (tests/layers/check_layers.sh, doc/include_arrows.md)"
            }
        } else if (rank[to] > rank[from] && !((file " " target) in kept)) {
            printf "layers: %s:%s includes %s (%s/ comes before %s/ on the compiler floor, doc/include_arrows.md)\n", file, num, inc, from, to
            fails++
        }
    }
}
END {
    if (fails) { print "layers: " fails " include(s) or folder(s) against the folder order"; exit 1 }
}'
