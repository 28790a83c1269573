#!/usr/bin/env bash
# External C functions of prototype packages, end to end through qk run
# --cmplib: a package's rows (owner PROTO; the first written by a PROC PROTO
# step, the others here with sqlite3 as the package writer lays them out,
# damaged ones among them) bring C source with constants and an
# enumeration, or LINK modules built here with cc, loaded only where the
# option PROTOLIBS= and the lock-down state allow.  Expected values come
# from tools/externc_reference.py (qk_externc_values.sh).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/qk_externc_values.sh"

lib="$dir/lib"
# LINK values hold at most 32 bytes: the modules live in a short folder.
short=$(mktemp -d /tmp/qkx.XXXXXX)
trap 'rm -rf "$dir" "$short"' EXIT
mod="$short/m"
mkdir -p "$lib" "$mod" "$short/o"
db="$lib/qklibrary.sqlite"

source "$(dirname "$0")/protorows.sh"
printf 'y = f(1);\n' >"$dir/callf.qk"
printf 'y = g(1);\n' >"$dir/callg.qk"

# 1. C source with a constant and an enumeration, stored by a PROC PROTO
# step.
cat >"$dir/srcpkg.qk" <<'EOF'
proc proto package=l.src.src;
  define N 2+3*4;
  enum e {a, b = 5, c};
  double addn(double x);
  externc addn;
  double addn(double x) { return x + N + c; }
  externcend;
run;
EOF
expect 0 "NOTE: Prototypes saved to L.SRC.SRC. [673/33]
NOTE: Step 1 (PROTO) ended with return code 0." job --library l="$lib" "$dir/srcpkg.qk"
printf 'y = addn(1);\nput y=;\n' >"$dir/src.qk"
expect 0 "y=$ADDN_1" run --library L="$lib" --cmplib L.SRC "$dir/src.qk"
expect 0 "y=$ADDN_1
y=$ADDN_1" run --threads 2 --library L="$lib" --cmplib L.SRC "$dir/src.qk"
# Called inside a FUNCTION block; a missing argument of an unmapped type
# skips the call with the missing-value note.
printf 'function g(x);\n  return (addn(x));\nendfunc;\ny = g(1);\nz = addn(.);\nput y= z=;\n' >"$dir/inner.qk"
expect 0 "y=$ADDN_1 z=.
NOTE: Missing values were generated as a result of performing an operation on missing values.
      Each place is given by: (Number of times) at (Line):(Column).
      1 at 5:9" run --library L="$lib" --cmplib L.SRC "$dir/inner.qk"

# 2. A module built here: output arguments, IntMiss -1, character strings
# in and out, a null char * result.
cat >"$mod/m1.c" <<'C'
#include <string.h>
double scale(double x, double *y) { *y = 3 * x; return x * 2; }
int clampi(int n) { return n < 0 ? -1 : n * 10; }
char *hello(char *who) { static char buf[64]; if (!who[0]) return 0; strcpy(buf, "hi "); strncat(buf, who, 50); return buf; }
void fill(char *out) { strcpy(out, "filled"); }
double sumarr(double *a, int n) { double s = 0; for (int i = 0; i < n; i++) s += a[i]; return s; }
void twicearr(double *a, int n) { for (int i = 0; i < n; i++) a[i] *= 2; }
C
cc -shared -fPIC -O2 -o "$mod/libm1.so" "$mod/m1.c" || { echo "FAIL: cc"; exit 1; }
{
  hdr MOD
  link MOD "$mod/libm1.so"
  echo 'MOD|Mapmiss||<L n="Mapmiss"><N n="IntMiss">-1</N></L>'
  fn MOD scale 2 0 'double scale(double x, double *y);' x:2:0:0 y:2:32:2
  fn MOD clampi 5 0 'int clampi(int n);' n:5:0:0
  fn MOD hello 7 32 'char * hello(char *who);' who:3:32:0
  fn MOD fill 1 0 'void fill(char *out);' out:3:32:2
  fn MOD sumarr 2 0 'double sumarr(double *a, int n);' a:2:32:0 n:5:0:0
  fn MOD twicearr 1 0 'void twicearr(double *a, int n);' a:2:32:2 n:5:0:0
} | rows MOD
cat >"$dir/mod.qk" <<'PROG'
length s $ 20;
a = scale(4, b);
c = clampi(.);
d = clampi(-5);
e = clampi(3);
h = hello('bob');
s = 'x';
call fill(s);
k = hello('');
put a= b= c= d= e= h= s= k=;
PROG
modout="$SCALE_4 $CLAMPI h=hi bob s=filled k=."
expect 0 "NOTE: 'libm1.so' loaded from specified path.
$modout" run --options "PROTOLIBS=(T:F:'$mod')" --library L="$lib" --cmplib L.MOD "$dir/mod.qk"
# Arrays: read by the function, and updated in place (both ways).
printf 'array v[3] (1 2 3);\nt = sumarr(v, 3);\ncall twicearr(v, 3);\nput t= v[1]= v[3]=;\n' >"$dir/arr.qk"
expect 0 "NOTE: 'libm1.so' loaded from specified path.
$ARRAYS" run --options "PROTOLIBS=(T:F:'$mod')" --library L="$lib" --cmplib L.MOD "$dir/arr.qk"
# By its name alone, through the system's search.
{
  hdr BARE
  link BARE libm1.so
  fn BARE scale 2 0 'double scale(double x, double *y);' x:2:0:0 y:2:32:2
} | rows BARE
printf 'a = scale(4, b);\nput a= b=;\n' >"$dir/bare.qk"
LD_LIBRARY_PATH="$mod" expect 0 "NOTE: 'libm1.so' loaded from the SYSTEM path.
$SCALE_4" run --options "PROTOLIBS=(T:F:OS_PATHS)" --library L="$lib" --cmplib L.BARE "$dir/bare.qk"

# 3. The C library, and what PROTOLIBS= refuses.
{
  hdr CB
  link CB libm.so.6
  fn CB cbrt 2 0 'double cbrt(double x);' x:2:0:0
} | rows CB
printf 'y = cbrt(-8);\nput y=;\n' >"$dir/cb.qk"
nofunc="ERROR: Cannot find function 'cbrt' in any of the libraries specified."
expect 0 "NOTE: 'libm.so.6' loaded from the SYSTEM path.
y=$CBRT_M8" run --options "PROTOLIBS=(T:F:OS_PATHS)" --library L="$lib" --cmplib L.CB "$dir/cb.qk"
expect 1 "ERROR: External modules that are defined with the PROC PROTO LINK statement have been disabled by the option \"PROTOLIBS=NONE\".
$nofunc" run --options "PROTOLIBS=(T:F:NONE)" --library L="$lib" --cmplib L.CB "$dir/cb.qk"
expect 1 "ERROR: The NONE keyword was detected in the option PROTOLIBS. No other keywords or paths are allowed.
$nofunc" run --options "PROTOLIBS=(T:F:none:OS_PATHS)" --library L="$lib" --cmplib L.CB "$dir/cb.qk"
expect 1 "ERROR: Unable to load 'libm.so.6'.
$nofunc" run --library L="$lib" --cmplib L.CB "$dir/cb.qk"
expect 1 "ERROR: The PROTOLIBS option value has a bad character at position 1. The character 't' was found where the character 'T' or 'F' was expected.
$nofunc" run --options "PROTOLIBS=(t:F:OS_PATHS)" --library L="$lib" --cmplib L.CB "$dir/cb.qk"
expect 1 "ERROR: The PROTOLIBS option value has a bad keyword. The unquoted 'SOMEWHERE' value was found where the QOR_PATHS or OS_PATHS keyword was expected. For the PROTOLIBS option, enclose each path in quotes.
$nofunc" run --options "PROTOLIBS=(T:F:SOMEWHERE)" --library L="$lib" --cmplib L.CB "$dir/cb.qk"
# A LINK value of 33 bytes is refused before anything is looked at.
{
  hdr LONG
  link LONG "/tmp/abcdefghijklmnopq/libm1.so.6"
  fn LONG cbrt 2 0 'double cbrt(double x);' x:2:0:0
} | rows LONG
expect 1 "ERROR: The length of a path or image name in the LINK statement cannot exceed 32 bytes.
$nofunc" run --options "PROTOLIBS=(T:F:OS_PATHS)" --library L="$lib" --cmplib L.LONG "$dir/cb.qk"

# 4. Lock-down: a listed directory admitted by the white list is loaded by
# its canonical path; a directory outside the list, a bare name and a link
# in the listed directory that leads outside it are refused.
ln -s "$mod/libm1.so" "$short/o/libm1.so"
notvalid() { echo "ERROR: The path to the load module '$1' specified in the LINK statement is not a valid path. Use the PROTOLIBS option or the LOCKDOWN PATH statement to specify the path to load modules."; }
QKMPI_WHITELIST_PATHS="$mod" expect 0 "NOTE: 'libm1.so' loaded from specified path.
$modout" run --options "LOCKDOWN PROTOLIBS=(T:F:'$mod')" --library L="$lib" --cmplib L.MOD "$dir/mod.qk"
QKMPI_WHITELIST_PATHS="$short/o" expect 1 "ERROR: File \"$mod\" not found in the white list of allowable paths set in the LOCKDOWN statement.
$(notvalid "$mod/libm1.so")
ERROR: Cannot find function 'scale' in any of the libraries specified." \
  run --options "LOCKDOWN PROTOLIBS=(T:F:'$mod')" --library L="$lib" --cmplib L.MOD "$dir/mod.qk"
# The option words in any case: lower-case lockdown and protolibs= refuse
# alike, never passed over with a warning.
QKMPI_WHITELIST_PATHS="$short/o" expect 1 "ERROR: File \"$mod\" not found in the white list of allowable paths set in the LOCKDOWN statement.
$(notvalid "$mod/libm1.so")
ERROR: Cannot find function 'scale' in any of the libraries specified." \
  run --options "lockdown Protolibs=(T:F:'$mod')" --library L="$lib" --cmplib L.MOD "$dir/mod.qk"
LD_LIBRARY_PATH="$mod" QKMPI_WHITELIST_PATHS="$mod" expect 1 "$(notvalid libm1.so)
ERROR: Cannot find function 'scale' in any of the libraries specified." \
  run --options "LOCKDOWN PROTOLIBS=(T:F:OS_PATHS)" --library L="$lib" --cmplib L.BARE "$dir/bare.qk"
{
  hdr SWAP
  link SWAP "$short/o/libm1.so"
  fn SWAP scale 2 0 'double scale(double x, double *y);' x:2:0:0 y:2:32:2
} | rows SWAP
QKMPI_WHITELIST_PATHS="$short/o" expect 1 "ERROR: Unable to load 'libm1.so'.
ERROR: Cannot find function 'scale' in any of the libraries specified." \
  run --options "LOCKDOWN PROTOLIBS=(T:F:'$short/o')" --library L="$lib" --cmplib L.SWAP "$dir/bare.qk"

# 5. Damaged packages are refused with a message naming them.
{
  hdr BAD
  echo 'BAD|Function|f|<L n="Function"><S n="Name">unclosed'
} | rows BAD
expect 1 "ERROR: XML text is not well-formed at line 1, column 39: mismatched tag
ERROR: The prototype package BAD is damaged (a record value that is not well-formed) and is not used.
$dir/callf.qk:1:6: ERROR: Cannot find a library containing subroutine F." run --library L="$lib" --cmplib L.BAD "$dir/callf.qk"
# A package refused as damaged has none of its LINK modules loaded, not
# even one named before the damaged record.
{
  hdr BADLINK
  link BADLINK "$mod/libm1.so"
  echo 'BADLINK|Function|f|<L n="Function"><S n="Name">unclosed'
} | rows BADLINK
expect 1 "ERROR: XML text is not well-formed at line 1, column 39: mismatched tag
ERROR: The prototype package BADLINK is damaged (a record value that is not well-formed) and is not used.
$dir/callf.qk:1:6: ERROR: Cannot find a library containing subroutine F." \
  run --options "PROTOLIBS=(T:F:'$mod')" --library L="$lib" --cmplib L.BADLINK "$dir/callf.qk"
{
  hdr MANY
  echo 'MANY|Function|g|<L n="Function"><S n="Name"><![CDATA[g]]></S><N n="NumParms">1</N><L n="Prototype"><S n="SrcCode"><![CDATA[double g(double x);]]></S></L><L n="Parameters"><L n="Argument"><S n="ArgName"><![CDATA[x]]></S><N n="ArgCode">2</N></L><L n="Argument"><S n="ArgName"><![CDATA[z]]></S><N n="ArgCode">2</N></L></L></L>'
} | rows MANY
expect 1 "ERROR: The prototype package MANY is damaged (more arguments than declared for g) and is not used.
$dir/callg.qk:1:6: ERROR: Cannot find a library containing subroutine G." run --library L="$lib" --cmplib L.MANY "$dir/callg.qk"
{
  hdr BADC
  fn BADC badc 2 0 'double badc(double x);' x:2:0:0
  echo 'BADC|ExternCSrcCode|badc|double badc(double x) { return x +; }'
} | rows BADC
# Package source that does not compile: the message names the packages
# (the C compiler's own line, whose number follows the unit, comes next).
printf 'y = badc(1);\n' >"$dir/badc.qk"
out=$("$qk" run --library L="$lib" --cmplib L.BADC "$dir/badc.qk" 2>&1)
[ $? = 1 ] && [ "$(head -1 <<<"$out")" = "ERROR: The C code of the program and of its prototype packages of external functions does not compile: check the packages' C source and prototypes." ] &&
  grep -q "^ERROR: The C compiler reported: unit:[0-9]*: error: identifier expected$" <<<"$out" ||
  { echo "FAIL: package source that does not compile: $out"; fails=$((fails + 1)); }

# 6. ZUND steps of qk job: CMPLIB= brings the packages, the job option
# PROTOLIBS= (a list of OS_PATHS, QOR_PATHS, NONE and quoted directories;
# QOR_PATHS when not set) rules the modules.
job() {
  local name=$1 opts=$2 lib=$3 prog=$4
  printf '%s\noptions cmplib=l.%s;\nproc zund;\n%s\nrun;\n' "$opts" "$lib" "$prog" >"$dir/$name.qk"
}
ended() { echo "NOTE: Step 1 (ZUND) ended with return code $1."; }
job j1 "" src "y = addn(1); put y=;"
expect 0 "

The ZUND Procedure
y=$ADDN_1
$(ended 0)" job --library l="$lib" "$dir/j1.qk"
job j2 "options protolibs=(OS_PATHS);" cb "y = cbrt(-8); put y=;"
expect 0 "NOTE: 'libm.so.6' loaded from the operating system paths. [673/493]


The ZUND Procedure
y=$CBRT_M8
$(ended 0)" job --library l="$lib" "$dir/j2.qk"
job j3 "options protolibs=('$mod');" mod "$(cat "$dir/mod.qk")"
expect 0 "NOTE: 'libm1.so' loaded from the specified path. [673/494]


The ZUND Procedure
$modout
$(ended 0)" job --library l="$lib" "$dir/j3.qk"
for o in "" "options protolibs=NONE;" "options protolibs=(none, os_paths);"; do
  case $o in
  "") first="ERROR: Unable to load the module 'libm.so.6'. [673/492]" ;;
  *none*) first="ERROR: The NONE keyword was detected in the option PROTOLIBS. No other keywords or paths are allowed." ;;
  *) first="ERROR: External modules that are defined with the PROC PROTO LINK statement have been disabled by the option \"PROTOLIBS=NONE\"." ;;
  esac
  job j4 "$o" cb "y = cbrt(-8); put y=;"
  expect 1 "$first


The ZUND Procedure
$nofunc
$(ended 1012)" job --library l="$lib" "$dir/j4.qk"
done

exit $fails
