#!/usr/bin/env bash
# PROC PROTO end to end through qk job: declarations, constants (C
# precedence), enumerations, structures and EXTERNC source stored as a
# prototype package, called from a ZUND step's CMPLIB=; the rows read back
# with sqlite3; the group-673 messages of bad declarations; a failed compile
# test or package write that stores nothing; the bridge file compiled with
# cc.  Expected values come from tools/externc_reference.py
# (qk_externc_values.sh).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
source "$(dirname "$0")/qk_externc_values.sh"

lib="$dir/lib"
mkdir -p "$lib"
db="$lib/qklibrary.sqlite"
ended() { echo "NOTE: Step $1 (${3:-PROTO}) ended with return code $2."; }
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got '$2', expected '$3'"
    fails=$((fails + 1))
  fi
}

# 1. EXTERNC source with a constant and an enumeration, called from ZUND.
cat >"$dir/src.qk" <<'EOF'
proc proto package=l.src.pkg label='test package';
  define N 2+3*4;
  enum e {a, b = 5, c};
  double addn(double x 'the value') label='adds N and c';
  externc addn;
  double addn(double x) { return x + N + c; }
  externcend;
run;
options cmplib=l.src;
proc zund;
  y = addn(1); put y=;
run;
EOF
expect 0 "NOTE: Prototypes saved to L.SRC.PKG. [673/33]
$(ended 1 0)


The ZUND Procedure
y=$ADDN_1
$(ended 2 0 ZUND)" job --library l="$lib" "$dir/src.qk"

# The rows as the package reader reads them.
row() { sqlite3 "$db" "SELECT Value FROM src WHERE _Key_='PKG' AND Type='$1' AND Name='$2'"; }
check "data set type" "$(sqlite3 "$db" "SELECT TYPE FROM \"qk\$datasets\" WHERE upper(MEMBER)='SRC'")" "YAVMODEL"
check "row kinds" "$(sqlite3 "$db" "SELECT group_concat(Type, ' ') FROM (SELECT Type FROM src ORDER BY Sequence)")" \
  "Header ProtoHeader Enum Values Function Parameters ExternCSrcCode Define Typedef"
check "define row" "$(row Define N)" \
  "<L n=\"Define\"><S n=\"Name\"><![CDATA[N]]></S><N n=\"DefType\">1</N><N n=\"DefValue\">$DEFINE_N</N></L>"
grep -q "<S n=\"ArgName\"><!\[CDATA\[c\]\]></S><N n=\"ArgCode\">5</N><N n=\"Mod1\">1</N><N n=\"Value\">$ENUM_C</N>" <<<"$(row Values e)" ||
  { echo "FAIL: enumeration values: $(row Values e)"; fails=$((fails + 1)); }
check "function row" "$(row Function addn)" \
  '<L n="Function"><S n="Name"><![CDATA[addn]]></S><S n="Label"><![CDATA[adds N and c]]></S><N n="RetCode">2</N><N n="RTMod1">1</N><N n="NumParms">1</N><L n="Prototype"><S n="SrcCode"><![CDATA[double addn( double );]]></S></L></L>'
check "parameter row" "$(row Parameters addn)" \
  '<L n="Parameters"><L n="Argument"><S n="Label"><![CDATA[the value]]></S><S n="ArgName"><![CDATA[x]]></S><N n="ArgCode">2</N><N n="Mod1">1</N></L></L>'
check "source row" "$(row ExternCSrcCode addn)" "  double addn(double x) { return x + N + c; }"

# MAPMISS INT=-1: a missing value reaches the function as -1, and a result
# of -1 comes back missing.
cat >"$dir/miss.qk" <<'EOF'
proc proto package=l.miss.pkg mapmiss=(int=-1);
  int inc(int n);
  externc inc;
  int inc(int n) { return n + 1; }
  externcend;
run;
options cmplib=l.miss;
proc zund;
  a = inc(.); b = inc(-2); c = inc(3); put a= b= c=;
run;
EOF
expect 0 "NOTE: Prototypes saved to L.MISS.PKG. [673/33]
$(ended 1 0)


The ZUND Procedure
a=0 b=. c=4
$(ended 2 0 ZUND)" job --library l="$lib" "$dir/miss.qk"
check "mapmiss row" "$(sqlite3 "$db" "SELECT Value FROM miss WHERE Type='Mapmiss'")" \
  '<L n="Mapmiss"><N n="IntMiss">-1</N></L>'

# 2. A structure handed by pointer: read by one function, changed in place
# by another.
cat >"$dir/st.qk" <<'EOF'
proc proto package=l.st.geo;
  struct pt { double x; double y; int n; };
  double norm1(struct pt *p);
  void scale(struct pt *p, double f);
  externc norm1;
  double norm1(struct pt *p) { return p->x + p->y + p->n; }
  externcend;
  externc scale;
  void scale(struct pt *p, double f) { p->x = p->x * f; p->y = p->y * f; p->n = p->n + 1; }
  externcend;
run;
options cmplib=l.st;
proc zund;
  struct pt p;
  p.x = 1.5; p.y = 2; p.n = 3;
  r = norm1(p);
  call scale(p, 2);
  x = p.x; y = p.y; n = p.n;
  put r= x= y= n=;
run;
EOF
expect 0 "NOTE: Prototypes saved to L.ST.GEO. [673/33]
$(ended 1 0)


The ZUND Procedure
${STRUCT_PT}
$(ended 2 0 ZUND)" job --library l="$lib" "$dir/st.qk"
check "structure text" "$(sqlite3 "$db" "SELECT Value FROM st WHERE Type='Struct'")" \
  '<L n="Struct"><S n="Name"><![CDATA[pt]]></S><N n="StrNum">0</N><N n="NumElems">3</N><L n="StrText"><S n="StrLine"><![CDATA[struct pt {]]></S><S n="StrLine"><![CDATA[   double x;]]></S><S n="StrLine"><![CDATA[   double y;]]></S><S n="StrLine"><![CDATA[   int n;]]></S><S n="StrLine"><![CDATA[};]]></S></L></L>'

# A structure embedded in another by value, packed on 4 bytes: its members
# are reached through their level.
cat >"$dir/ns.qk" <<'EOF'
proc proto package=l.ns.p pack4;
  struct pt2 { double x; int n; };
  struct box { char tag[6]; struct pt2 lo; double w; };
  double bsum(struct box *b);
  externc bsum;
  double bsum(struct box *b) { b->lo.n = b->lo.n + 10; return b->lo.x + b->lo.n + b->w; }
  externcend;
run;
options cmplib=l.ns;
proc zund;
  struct box b;
  b.lo.x = 1.5; b.lo.n = 2; b.w = 4;
  r = bsum(b); n = b.lo.n;
  put r= n=;
run;
EOF
expect 0 "NOTE: Structures are packed on 4-byte boundaries. [673/485]
NOTE: Prototypes saved to L.NS.P. [673/33]
$(ended 1 0)


The ZUND Procedure
${STRUCT_BOX}
$(ended 2 0 ZUND)" job --library l="$lib" "$dir/ns.qk"

# Structure variables inside FUNCTION blocks: each call has its own
# zero-filled instance (a recursive call leaves the caller's alone), array
# and character members included; four threads at once give the same.
cat >"$dir/fs.qk" <<'EOF'
proc proto package=l.fs.p;
  struct pt { double x; double y; int n; };
  struct tagged { char name[8]; double v[3]; int k; };
  double norm1(struct pt *p);
  double tsum(struct tagged *t);
  externc norm1;
  double norm1(struct pt *p) { return p->x + p->y + p->n; }
  externcend;
  externc tsum;
  double tsum(struct tagged *t) { return t->v[0] + t->v[1] + t->v[2] + t->k + (t->name[0] == 'a'); }
  externcend;
run;
EOF
expect 0 "NOTE: Prototypes saved to L.FS.P. [673/33]
$(ended 1 0)" job --library l="$lib" "$dir/fs.qk"
cat >"$dir/fsrun.qk" <<'EOF'
function f(a);
  struct pt q;
  q.x = a; q.y = 2;
  if a > 3 then return (f(a - 1) + norm1(q));
  return (norm1(q) + q.n);
endsub;
function g(a);
  struct tagged t;
  t.name = 'abc'; t.v[1] = a; t.v[2] = 1; t.v[3] = 2; t.k = 4;
  return (tsum(t));
endsub;
r = f(1.5); s = f(5); u = g(10);
put r= s= u=;
EOF
expect 0 "r=3.5 s=18 u=18" run --library l="$lib" --cmplib l.fs "$dir/fsrun.qk"
expect 0 "$(printf 'r=3.5 s=18 u=18\n%.0s' 1 2 3 4 5 6 7 8)" \
  run --threads 4 --runs 2 --library l="$lib" --cmplib l.fs "$dir/fsrun.qk"

# A one-level CMPLIB= item is a WORK data set: the libraries after it keep
# their packages.
cat >"$dir/one.qk" <<'EOF'
proc proto package=wp.pkg;
  double tw(double x);
  externc tw;
  double tw(double x) { return 2*x; }
  externcend;
run;
options cmplib=(wp l.src wp);
proc zund;
  s = tw(4); y = addn(1);
  put s= y=;
run;
EOF
expect 0 "NOTE: Prototypes saved to WORK.WP.PKG. [673/33]
$(ended 1 0)


The ZUND Procedure
s=8 y=$ADDN_1
$(ended 2 0 ZUND)" job --library l="$lib" "$dir/one.qk"

# 3. Declarations the step refuses: the message, the step's code, nothing
# stored.  Each case: statements | message | return code.
while IFS='|' read -r stmts message code; do
  printf 'proc proto package=l.bad.p;\n%s\nrun;\n' "$stmts" >"$dir/bad.qk"
  want=1
  [ "$code" = 0 ] && want=0
  expect "$want" "$message
$(ended 1 "$code")" job --library l="$lib" "$dir/bad.qk"
done <<'EOF'
define N 5; define M N/0;|ERROR: M (a division by zero) is no 32-bit integer and no known constant or structure (line 2). [673/1487]|3000
define M 2.7;|ERROR: 2.7 is no 32-bit integer and no known constant or structure (line 2). [673/1487]|3000
define M 3000000000;|ERROR: 3000000000 is no 32-bit integer and no known constant or structure (line 2). [673/1487]|3000
define M 65536*65536;|ERROR: M is no 32-bit integer and no known constant or structure (line 2). [673/1487]|3000
double g(double x); externc h; int h; externcend;|ERROR: EXTERNC names h, which is neither a function declared before it nor _GLOBAL_. [673/26]|3000
double g(double x); externc g; double g(double x) { return x; }|ERROR: The EXTERNC block does not end with EXTERNCEND. [673/28]|3000
double g(double x); externc g; double gg(double x) { return x; } externcend;|ERROR: The EXTERNC source does not define the function g: the package is not saved. [673/31]|3000
char f(char *s);|ERROR: The function f returns a single char: return a char pointer. [673/4]|3000
char *f(char c);|ERROR: The argument on line 2 of the function f is a single char: pass a char pointer. [673/3]|3000
double f(double x / iotype=output);|ERROR: The argument x is no pointer: it cannot be OUTPUT or UPDATE. [673/1498]|3000
double f(double x, double x);|ERROR: The argument name x is given twice. [673/1504]|3000
double f(mytype x);|ERROR: mytype is no known type. [673/1488]|3000
struct s { double a; struct t b; };|ERROR: The structure t used on line 2 is not defined before it. [673/1493]|3000
struct s { double ***pp[3]; };|ERROR: The declaration on line 2 has more than three pointer levels, which programs cannot use. [673/42]|3000
double f(double ****p);|ERROR: The declaration on line 2 has more than three pointer levels, which programs cannot use. [673/42]|3000
typedef double **dpp; struct s { dpp *pp[3]; };|ERROR: The declaration on line 2 has more than three pointer levels, which programs cannot use. [673/42]|3000
struct t { double a; }; typedef struct t *tp; struct s { tp *pp[2][3]; };|ERROR: pp on line 2 is an array of pointers to pointers, which programs cannot use. [673/40]|3000
struct t { double a; }; struct s { struct t *c[2][3]; };|ERROR: c on line 2 is a two-dimensional array of pointers to other than numbers or texts, which programs cannot use. [673/41]|3000
double f(double x); double f(double y);|WARNING: The function f is declared already: the first declaration is kept. [673/1510]|112
EOF

# A failed compile test: the compiler's messages between 673/37 and 673/38,
# the step ends with 3000 and the package stays as it was.
printf 'proc proto package=l.src.pkg;\ndouble g(double x);\nexternc g;\ndouble g(double x) { return x +; }\nexterncend;\nrun;\n' >"$dir/cc.qk"
before=$(sqlite3 "$db" "SELECT count(*) FROM src")
expect 1 "ERROR: The C source of the package does not compile: the package is not saved. [673/39]
NOTE: The C compiler's messages follow. [673/37]
unit:39: error: identifier expected
NOTE: End of the C compiler's messages. [673/38]
$(ended 1 3000)" job --library l="$lib" "$dir/cc.qk"
check "package after a failed compile" "$(sqlite3 "$db" "SELECT count(*) FROM src")" "$before"

# A failed package write (two members of one name) leaves the rows of the
# package as they were.
printf 'proc proto package=l.src.pkg;\nstruct d { double a; double a; };\ndouble g(double x);\nrun;\n' >"$dir/dup.qk"
expect 1 "ERROR: The structure member name a is given twice. [673/1505]
$(ended 1 3000)" job --library l="$lib" "$dir/dup.qk"
check "package after a refused structure" "$(sqlite3 "$db" "SELECT count(*) FROM src")" "$before"

# PACKAGE= levels.
printf 'proc proto package=a.b.c.d;\ndouble f(double x);\nrun;\n' >"$dir/lv.qk"
expect 1 "ERROR: PACKAGE=a.b.c.d must name two or three levels: data set and package, or library, data set and package. [673/24]
$(ended 1 3000)" job --library l="$lib" "$dir/lv.qk"

# 4. EXTERNC text of any length: a 300-byte identifier and a long line.
long=$(printf 'v%.0s' $(seq 300))
printf 'proc proto package=l.lg.p;\ndouble twice(double x);\nexternc twice;\ndouble twice(double x) { double %s = x; return %s + %s; }\nexterncend;\nrun;\noptions cmplib=l.lg;\nproc zund;\ny = twice(4); put y=;\nrun;\n' \
  "$long" "$long" "$long" >"$dir/lg.qk"
expect 0 "NOTE: Prototypes saved to L.LG.P. [673/33]
$(ended 1 0)


The ZUND Procedure
y=8
$(ended 2 0 ZUND)" job --library l="$lib" "$dir/lg.qk"

# EXTERNC text is C to the job reader: an apostrophe in a // comment opens
# no quote, and C literals end at their unescaped quote.
cat >"$dir/ap.qk" <<'EOF'
proc proto package=l.ap.p;
  double addq(double x);
  externc addq;
  // don't stop here; it's a comment
  double addq(double x) { const char *s = "it's \"q\";"; return x + (s[2] == '\'') + (s[3] == '\\'); }
  externcend;
run;
options cmplib=l.ap;
proc zund;
  y = addq(1); put y=;
run;
EOF
expect 0 "NOTE: Prototypes saved to L.AP.P. [673/33]
$(ended 1 0)


The ZUND Procedure
y=2
$(ended 2 0 ZUND)" job --library l="$lib" "$dir/ap.qk"

# A // comment is a comment throughout a PROTO step, not only in EXTERNC
# text: an apostrophe in it opens no quote, and every declaration and the
# EXTERNC source after it are stored.
cat >"$dir/cm.qk" <<'EOF'
proc proto package=l.cm.p;
  double f9(double x);   // the caller's own x
  double g9(double x);   // it's g9's turn; two 'quotes' and a /* too
  externc f9;
  double f9(double x) { return 2 * x; }
  externcend;
  externc g9;
  double g9(double x) { return 3 * x; }
  externcend;
run;
options cmplib=l.cm;
proc zund;
  y = f9(1) + g9(10); put y=;
run;
EOF
expect 0 "NOTE: Prototypes saved to L.CM.P. [673/33]
$(ended 1 0)


The ZUND Procedure
y=32
$(ended 2 0 ZUND)" job --library l="$lib" "$dir/cm.qk"

# ENCRYPT and HIDE: the external C rows are stored in the kernel codec's
# form (the header says Obfuscate 1); a ZUND step decodes them, qk run
# (no codec) and a damaged encoded row refuse the package.
for opt in encrypt hide; do
  printf 'proc proto package=l.enc.%s %s;\ndouble t%s(double x);\nexternc t%s;\ndouble t%s(double x) { return 2*x; }\nexterncend;\nrun;\noptions cmplib=l.enc;\nproc zund;\ny = t%s(4); put y=;\nrun;\n' \
    "$opt" "$opt" "$opt" "$opt" "$opt" "$opt" >"$dir/enc.qk"
  expect 0 "NOTE: Prototypes saved to L.ENC.${opt^^}. [673/33]
$(ended 1 0)


The ZUND Procedure
y=8
$(ended 2 0 ZUND)" job --library l="$lib" "$dir/enc.qk"
  check "$opt: encoded source row" \
    "$(sqlite3 "$db" "SELECT Encoded > 0, instr(Value, 'return') FROM enc WHERE _Key_='${opt^^}' AND Type='ExternCSrcCode'")" "1|0"
  grep -q '<N n="Obfuscate">1</N>' <<<"$(sqlite3 "$db" "SELECT Value FROM enc WHERE _Key_='${opt^^}' AND Type='Header'")" ||
    { echo "FAIL: $opt: header without Obfuscate 1"; fails=$((fails + 1)); }
done
printf 'y = tencrypt(4); put y=;\n' >"$dir/encrun.qk"
expect 1 "ERROR: The prototype package L.ENC.ENCRYPT holds encoded records, which this build cannot read: it is not used.
ERROR: The prototype package L.ENC.HIDE holds encoded records, which this build cannot read: it is not used.
$dir/encrun.qk:1:13: ERROR: Cannot find a library containing subroutine TENCRYPT." run --library L="$lib" --cmplib L.ENC "$dir/encrun.qk"
sqlite3 "$db" "UPDATE enc SET Value = 'not encoded' WHERE _Key_='HIDE' AND Type='ExternCSrcCode'"
printf 'options cmplib=l.enc;\nproc zund;\ny = tencrypt(4); put y=;\nrun;\n' >"$dir/encbad.qk"
expect 2 "ERROR: The prototype package L.ENC.HIDE holds an encoded record that cannot be decoded: it is not used.
ERROR: The prototype packages of the library L.enc could not all be read. [673/496]


The ZUND Procedure
y=8
$(ended 1 0 ZUND)" job --library l="$lib" "$dir/encbad.qk"

# 5. LINK modules during the step: loaded under the job's PROTOLIBS=, every
# function without source looked up in them (STDCALL: the decorated name,
# then the plain one); a missing one is reported and, without EXTERNC
# source, the package is still stored.  Package source calls a module's
# function by its name.
# LINK values hold at most 32 bytes: the module lives in a short folder.
mods=$(mktemp -d /tmp/qkp.XXXXXX)
trap 'rm -rf "$dir" "$mods"' EXIT
printf 'double f(double x, int n, char *s) { return x + n + s[0]; }\ndouble h(double x) { return 3 * x; }\n' >"$mods/st.c"
cc -shared -fPIC -o "$mods/libst.so" "$mods/st.c" || { echo "FAIL: cc"; exit 1; }
cat >"$dir/lk.qk" <<EOF
options protolibs=('$mods');
proc proto package=l.lks.p stdcall;
  link '$mods/libst.so';
  double f(double x, int n, char *s);
  double h(double x);
  double nosuch(double x, float y);
run;
options protolibs=(OS_PATHS);
proc proto package=l.lk.cb;
  link 'libm.so.6';
  double cbrt(double x);
  double k(double x);
  externc k;
  double k(double x) { return cbrt(x) * 2; }
  externcend;
run;
options cmplib=l.lk;
proc zund;
  y = k(-8); put y=;
run;
EOF
expect 0 "NOTE: STDCALL: functions are looked up by their decorated names first. [673/484]
NOTE: 'libst.so' loaded from the specified path. [673/494]
WARNING: Argument 2 of the function nosuch has a type that the STDCALL decoration does not count. [673/486]
WARNING: The function nosuch was not found in any LINK module. [673/35]
NOTE: Prototypes saved to L.LKS.P. [673/33]
$(ended 1 0)
NOTE: 'libm.so.6' loaded from the operating system paths. [673/493]
NOTE: Prototypes saved to L.LK.CB. [673/33]
$(ended 2 0)
NOTE: 'libm.so.6' loaded from the operating system paths. [673/493]


The ZUND Procedure
y=$K_M8
$(ended 3 0 ZUND)" job --library l="$lib" "$dir/lk.qk"
# With EXTERNC source, a function that no module has fails the test and
# the package stays as it was; a module PROTOLIBS= does not allow is
# refused as a ZUND step refuses it.
before=$(sqlite3 "$db" "SELECT group_concat(Value) FROM lk WHERE _Key_='CB'")
while IFS='|' read -r opts first; do
  printf '%s\nproc proto package=l.lk.cb;\nlink "libm.so.6";\ndouble cbrt(double x);\ndouble k(double x);\nexternc k;\ndouble k(double x) { return cbrt(x); }\nexterncend;\nrun;\n' "$opts" >"$dir/lkbad.qk"
  expect 1 "$first
WARNING: The function cbrt was not found in any LINK module. [673/35]
$(ended 1 3000)" job --library l="$lib" "$dir/lkbad.qk"
done <<'EOF'
options protolibs=(NONE);|ERROR: External modules that are defined with the PROC PROTO LINK statement have been disabled by the option "PROTOLIBS=NONE".
options protolibs=('/nonexistent');|ERROR: The path to the load module 'libm.so.6' specified in the LINK statement is not a valid path. Use the PROTOLIBS option or the LOCKDOWN PATH statement to specify the path to load modules.
EOF
check "package after a failed LINK lookup" "$(sqlite3 "$db" "SELECT group_concat(Value) FROM lk WHERE _Key_='CB'")" "$before"

# 6. The bridge file: one wrapper per bridged function, compiled with cc
# beside the functions it calls.
cat >"$dir/br.qk" <<EOF
proc proto package=l.br.p bridgefile='$dir/bridge.c';
  double twice(double x) bridge;
  void fill(double *v / iotype=update, int n) bridge;
  double plain(double x);
run;
EOF
expect 0 "WARNING: Skipping compile test since PROC option BRIDGEFILE= is specified.
NOTE: Prototypes saved to L.BR.P. [673/33]
$(ended 1 0)" job --library l="$lib" "$dir/br.qk"
printf 'double twice(double x) { return 2 * x; }\nvoid fill(double *v, int n) { for (int i = 0; i < n; i++) v[i] += 1; }\n' >"$dir/fns.c"
if ! cc -Wall -Werror -Wno-unused-function -c -o "$dir/bridge.o" "$dir/bridge.c" 2>"$dir/cc.err"; then
  echo "FAIL: the bridge file does not compile: $(cat "$dir/cc.err")"
  fails=$((fails + 1))
fi
grep -q "^void twice_T(void)" "$dir/bridge.c" && grep -q "^void fill_T(void)" "$dir/bridge.c" &&
  ! grep -q "plain_T" "$dir/bridge.c" || { echo "FAIL: bridge wrappers"; fails=$((fails + 1)); }
# The library built from it runs in a bridge child of a ZUND step (its
# table is the step's: no child outlives the job); an UPDATE array goes
# both ways.
cc -shared -fPIC -o "$dir/libbw.so" "$dir/bridge.c" "$dir/fns.c" || { echo "FAIL: cc"; exit 1; }
printf "options cmplib=l.br;\nproc zund;\nrc = LoadLibrary(0, '%s/libbw.so');\ny = twice(4);\narray v[3] (1 2 3);\ncall fill(v, 3);\nput rc= y= v[1]= v[3]=;\nrun;\n" \
  "$dir" >"$dir/brcall.qk"
expect 0 "

The ZUND Procedure
rc=0 y=8 v[1]=2 v[3]=4
$(ended 1 0 ZUND)" job --library l="$lib" "$dir/brcall.qk"
if pgrep -f "qkbridge $dir/" >/dev/null; then
  echo "FAIL: a bridge process outlived the job"
  fails=$((fails + 1))
fi

[ "$fails" = 0 ] && echo "qk_proto: all passed"
exit "$fails"
