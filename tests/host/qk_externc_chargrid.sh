#!/usr/bin/env bash
# A two-dimensional char array member (char nm[3][6]: its texts side by
# side) has no program value of its layout: PROC PROTO refuses it with a
# message and saves nothing; a package stored with one before (written
# here as rows with sqlite3) gets an ERROR naming the member and the
# structure when a program declares a variable of that structure, exit 1,
# where the program was run reading and writing the member as an array of
# text pointers (heap addresses written into the structure).  Another
# structure of the same package stays usable, and an array of text pointers
# of two dimensions (char *t[2][3]) is still accepted.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/protorows.sh"
lib="$dir/lib"
mkdir -p "$lib"
db="$lib/qklibrary.sqlite"

printf 'proc proto package=l.g.g;\n  struct t3 { double a; char nm[3][6]; double b; };\nrun;\n' >"$dir/refused.qk"
expect 1 "ERROR: nm on line 2 is a two-dimensional char array, which programs cannot use: declare one char array per row. [673/43]
NOTE: Step 1 (PROTO) ended with return code 3000." job --library l="$lib" "$dir/refused.qk"
printf 'proc proto package=l.p.p;\n  struct tp { char *t[2][3]; };\nrun;\n' >"$dir/pointers.qk"
expect 0 "NOTE: Prototypes saved to L.P.P. [673/33]
NOTE: Step 1 (PROTO) ended with return code 0." job --library l="$lib" "$dir/pointers.qk"

# The rows an earlier PROC PROTO stored for the same structure (Mod0 28:
# a pointer mark and both dimensions, no pointer of its own), beside a
# structure of plain doubles.
struct() {
  local name=$1 lines=$2 elems=$3
  echo "OLD|Struct|$name|<L n=\"Struct\"><S n=\"Name\"><![CDATA[$name]]></S><N n=\"StrNum\">$4</N><N n=\"NumElems\">$5</N><L n=\"StrText\">$lines</L></L>"
  echo "OLD|Elements|$name|<L n=\"Elements\">$elems</L>"
}
line() { printf '<S n="StrLine"><![CDATA[%s]]></S>' "$@"; }
dbl() { printf '<L n="Argument"><S n="ArgName"><![CDATA[%s]]></S><N n="ArgCode">2</N><N n="Mod1">1</N></L>' "$1"; }
{
  hdr OLD
  struct t3 "$(line 'struct t3 {' '   double a;' '   char nm[3][6];' '   double b;' '};')" \
    "$(dbl a)<L n=\"Argument\"><S n=\"ArgName\"><![CDATA[nm]]></S><N n=\"ArgCode\">3</N><N n=\"Mod0\">28</N><N n=\"Mod1\">65</N><N n=\"Dim1\">3</N><N n=\"Dim2\">6</N></L>$(dbl b)" 0 3
  struct pt "$(line 'struct pt {' '   double x;' '};')" "$(dbl x)" 1 1
} | rows OLD

printf "struct t3 t;\nt.a = 1;\nt.nm[3] = 'zz';\nx = t.nm[1];\nput x=;\n" >"$dir/grid.qk"
expect 1 "$dir/grid.qk:1:1: ERROR: The member nm of the structure t3 is a two-dimensional char array, which programs cannot use." \
  check --library L="$lib" --cmplib L.OLD "$dir/grid.qk"
printf 'struct pt p;\np.x = 2.5;\nput p.x=;\n' >"$dir/plain.qk"
expect 0 "p.x=2.5" run --library L="$lib" --cmplib L.OLD "$dir/plain.qk"

[ "$fails" = 0 ] && echo "qk two-dimensional char members: all cases passed"
exit $((fails > 0))
