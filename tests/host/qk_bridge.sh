#!/usr/bin/env bash
# Bridged external functions end to end: a library built here with cc from
# the generator's bridge file (bridge/bridgewrap.c, kept equal to what the
# generator writes by the unit test) and the functions it wraps, loaded into
# qkbridge children by LoadLibrary, one per worker thread and version, and
# called from a program through a prototype package whose functions are
# declared BRIDGE (rows written with sqlite3 as in qk_externc.sh).
set -uo pipefail
source "$(dirname "$0")/expect.sh"
src="$(dirname "$0")/bridge"
lib="$dir/lib"
mkdir -p "$lib"
db="$lib/qklibrary.sqlite"
source "$(dirname "$0")/protorows.sh"

cc -shared -fPIC -O2 -o "$dir/libbw.so" "$src/bridgewrap.c" "$src/bridgefuncs.c" || { echo "FAIL: cc"; exit 1; }
{
  hdr BR
  BRIDGE=1 fn BR axpy 2 0 'double axpy(double a, double x);' a:2:0:1 x:2:0:1
  BRIDGE=1 fn BR scalev 1 0 'void scalev(double *v, int n, double k);' v:2:32:3 n:5:0:1 k:2:0:1
  BRIDGE=1 fn BR greet 5 0 'int greet(char *who, char *out);' who:3:32:1 out:3:32:2
  BRIDGE=1 fn BR countc 1 0 'void countc(char *s, long *n);' s:7:32:1 n:6:32:2
  BRIDGE=1 fn BR shout 2 0 'double shout(double x);' x:2:0:1
  BRIDGE=1 fn BR fillv 1 0 'void fillv(double *v, int n);' v:2:32:2 n:5:0:1
  BRIDGE=1 fn BR hang 2 0 'double hang(double x);' x:2:0:1
} | rows BR
run() { expect "$1" "$2" run --library L="$lib" --cmplib L.BR "${@:3}"; }

# 1. Every kind of argument on two threads, each with its own child: an
# UPDATE array goes to the child and comes back, character values in and
# out, an int result, a long output.
cat >"$dir/all.qk" <<PROG
rc = LoadLibrary(0, '$dir/libbw.so');
y = axpy(2, 1.5);
array v[3] (1 2 3);
call scalev(v, 3, 10);
length g \$ 40;
k = greet('bob', g);
call countc('hello', n);
put rc= y= v[1]= v[3]= k= g= n=;
PROG
line="rc=0 y=4 v[1]=10 v[3]=30 k=3 g=hi bob n=5"
run 0 "$line
$line" --threads 2 "$dir/all.qk"

# 2. Versions: 19 and 2.7 (entry 2) load, 20, -1 and a missing value are
# refused; a version without a child answers so, and UnloadLibrary of an
# empty entry changes nothing.
cat >"$dir/ver.qk" <<PROG
a = LoadLibrary(19, '$dir/libbw.so');
b = LoadLibrary(20, '$dir/libbw.so');
c = LoadLibrary(-1, '$dir/libbw.so');
d = LoadLibrary(2.7, '$dir/libbw.so');
m = LoadLibrary(., '$dir/libbw.so');
call SetVersion(2.7);
y = axpy(2, 1.5);
call SetVersion(19);
z = axpy(3, 1);
call UnloadLibrary(19);
call UnloadLibrary(19);
w = axpy(3, 1);
put a= b= c= d= m= y= z= w=;
PROG
run 2 "ERROR: Invalid version passed to LoadLibrary.
ERROR: Invalid version passed to LoadLibrary.
ERROR: Invalid version passed to LoadLibrary.
ERROR: No libraries loaded for thread 0 and version 19.
ERROR: Error reported in function 'axpy' in statement number 12 at line 12 column 1.
       The statement was:
    1     (12:1)     w = axpy( 3, 1 )
a=0 b=-1 c=-1 d=0 m=-1 y=4 z=4 w=.
NOTE: Missing values were generated as a result of performing an operation on missing values or of a run-time error.
      Each place is given by: (Number of times) at (Line):(Column).
      1 at 12:9" "$dir/ver.qk"

# 3. A library name holding a shell command is only a name: nothing runs.
# A library that cannot be loaded is an error of the run (exit 2), as is an
# invalid version.
printf "e = LoadLibrary(0, '%s/x.so; touch %s/marker');\nput e=;\n" "$dir" "$dir" >"$dir/semi.qk"
run 2 "qkbridge: $dir/x.so; touch $dir/marker: cannot open shared object file: No such file or directory
ERROR: Bridged process could not load library $dir/x.so; touch $dir/marker for thread 0.
e=-1" "$dir/semi.qk"
[ -e "$dir/marker" ] && { echo "FAIL: the name ran a command"; fails=$((fails + 1)); }
# QORDOVAEXTBRIDGE names the bridge program; one that cannot be started
# is reported.
printf "rc = LoadLibrary(0, '%s/libbw.so');\nput rc=;\n" "$dir" >"$dir/load.qk"
QORDOVAEXTBRIDGE=/nonexistent/qkbridge run 2 "ERROR: LoadLibrary failed to spawn the bridge process for thread 0.
rc=-1" "$dir/load.qk"

# 4. Lock-down: only a library in a directory of the white list loads.
mkdir -p "$dir/ok"
cp "$dir/libbw.so" "$dir/ok/"
printf "a = LoadLibrary(0, '%s/libbw.so');\nb = LoadLibrary(0, '%s/ok/libbw.so');\ny = axpy(1, 1);\nput a= b= y=;\n" \
  "$dir" "$dir" >"$dir/lock.qk"
QKMPI_WHITELIST_PATHS="$dir/ok" run 2 "ERROR: File \"$dir\" not found in the white list of allowable paths set in the LOCKDOWN statement.
ERROR: The library $dir/libbw.so passed to LoadLibrary is not in a directory that LOCKDOWN allows.
a=-1 b=0 y=2" --options LOCKDOWN "$dir/lock.qk"
# 4b. Under lock-down the bridge program is the system's own qkbridge or
# one in a directory of the white list: a shell named by the third
# argument (or by QORDOVAEXTBRIDGE) would run any file of an admitted
# directory, so it starts nothing.
printf 'touch %s/ran\n' "$dir" >"$dir/ok/evil.sh"
mkdir -p "$dir/bin"
cp /bin/sh "$dir/bin/sh"
cp "$(dirname "$qk")/qkbridge" "$dir/ok/qkbridge"
cat >"$dir/lockprog.qk" <<PROG
a = LoadLibrary(0, '$dir/ok/evil.sh', '$dir/bin/sh');
b = LoadLibrary(1, '$dir/ok/libbw.so', '$(dirname "$qk")/qkbridge');
c = LoadLibrary(2, '$dir/ok/libbw.so', '$dir/ok/qkbridge');
call SetVersion(2);
y = axpy(1, 1);
put a= b= c= y=;
PROG
QKMPI_WHITELIST_PATHS="$dir/ok" run 2 "ERROR: File \"$dir/bin\" not found in the white list of allowable paths set in the LOCKDOWN statement.
ERROR: Support for calling $dir/bin/sh is not allowed in the LOCKDOWN state.
a=-1 b=0 c=0 y=2" --options LOCKDOWN "$dir/lockprog.qk"
printf "a = LoadLibrary(0, '%s/ok/evil.sh', '/bin/sh');\nput a=;\n" "$dir" >"$dir/locksh.qk"
printf "a = LoadLibrary(0, '%s/ok/evil.sh');\nput a=;\n" "$dir" >"$dir/lockenv.qk"
for how in "locksh" "lockenv"; do
  out=$(QKMPI_WHITELIST_PATHS="$dir/ok" QORDOVAEXTBRIDGE=/bin/sh timeout 60 "$qk" run --library L="$lib" --cmplib L.BR \
    --options LOCKDOWN "$dir/$how.qk" 2>&1)
  if [ -e "$dir/ran" ] || ! grep -qxF "ERROR: Support for calling /bin/sh is not allowed in the LOCKDOWN state." <<<"$out" ||
    ! grep -qxF "a=-1" <<<"$out"; then
    echo "FAIL: $how: a shell ran as the bridge program under lock-down:"
    echo "$out"
    fails=$((fails + 1))
  fi
done

# 5. An exported program carries its prototype packages (PROTOSRC): the
# import runs it without the library; a damaged PROTOSRC is refused.
expect 0 "" export --library L="$lib" --cmplib L.BR --store "$dir/all.qki" "$dir/all.qk"
expect 0 "$line
$line" run --threads 2 --import "$dir/all.qki"
# The message names the whole path, however long, in UTF-8.
cut="$dir/a folder whose name is longer than thirty-two characters, café"
mkdir "$cut"
cp "$dir/all.qki" "$cut/cut.qki"
sqlite3 "$cut/cut.qki" "UPDATE \"qk\$items\" SET value = substr(value, 1, 700) WHERE name = 'PROTOSRC';"
expect 1 "ERROR: The prototype package $cut/cut.qki is damaged (a record cut short or a field longer than its size) and is not used." \
  run --import "$cut/cut.qki"

# 6. The wire carries values and counted runs of elements only: pointers of
# pointers (a number or a character array handed to one) are refused when
# the program is compiled.
{
  hdr BRX
  BRIDGE=1 fn BRX first 2 0 'double first(double **p);' p:2:48:1
  BRIDGE=1 fn BRX firstc 2 0 'double firstc(char **s);' s:3:48:1
} | rows BRX
refusal="ERROR: Character arrays, matrices, pointers of pointers and structures as arguments of bridged functions are not available in this build of the compiler."
printf 'x = 2;\ny = first(x);\n' >"$dir/pp.qk"
printf 'array c[2] $ 8 (%s %s);\ny = firstc(c);\n' "'a'" "'b'" >"$dir/ppc.qk"
for prog in pp ppc; do
  out=$("$qk" run --library L="$lib" --cmplib L.BRX "$dir/$prog.qk" 2>&1) && rc=0 || rc=$?
  if [ "$rc" = 0 ] || ! grep -qxF "$refusal" <<<"$out"; then
    echo "FAIL: $prog: exit $rc, output:"
    echo "$out"
    fails=$((fails + 1))
  fi
done

# 6b. A library that prints on its standard output through stdio leaves the
# wire alone: its text goes to the standard error.
cc -shared -fPIC -O2 -o "$dir/libnoisy.so" "$src/bridgewrap.c" "$src/bridgefuncs.c" "$src/bridgenoisy.c" ||
  { echo "FAIL: cc"; exit 1; }
printf "rc = LoadLibrary(0, '%s/libnoisy.so');\ny = axpy(2, 1.5);\nput rc= y=;\n" "$dir" >"$dir/noisy.qk"
run 0 "noisy library loaded
rc=0 y=4" "$dir/noisy.qk"

# 6c. A bridged function that prints while it runs, through stdio and with
# write(1) alike, leaves the wire alone: the calls after it still answer
# right, and its text goes to the standard error.
printf "rc = LoadLibrary(0, '%s/libbw.so');\ny = shout(2);\nz = axpy(2, 1.5);\nw = shout(z);\nput rc= y= z= w=;\n" \
  "$dir" >"$dir/shout.qk"
run 0 "shout 2
shout raw
shout 4
shout raw
rc=0 y=4 z=4 w=8" "$dir/shout.qk"

# 6d. Bridged results inside expressions, loops, IF conditions and the
# arguments of other functions, and an output array the prototype gives no
# dimension (sized from the argument), on one thread and on four.  Values
# from the same functions built with cc ($dir/ref).
cat >"$dir/expr.qk" <<PROG
rc = LoadLibrary(0, '$dir/libbw.so');
t = 10 + axpy(2, 1);
s = 0;
do i = 1 to 3; s = s + axpy(i, 1); end;
r = sqrt(axpy(3, 2));
if axpy(1, 1) > 2 then f = 1; else f = 0;
g = axpy(axpy(1, 2) * 2, 1);
array v[5];
call fillv(v, 5);
put t= s= r= f= g= v[1]= v[5]=;
PROG
cat >"$dir/ref.c" <<'C'
#include <math.h>
#include <stdio.h>
double axpy(double a, double x);
void fillv(double *v, int n);
int main(void) {
    double s = 0, v[5];
    for (int i = 1; i <= 3; i++) s = s + axpy(i, 1);
    fillv(v, 5);
    printf("t=%.10g s=%.10g r=%.11g f=%d g=%.10g v[1]=%.10g v[5]=%.10g\n", 10 + axpy(2, 1), s, sqrt(axpy(3, 2)),
           axpy(1, 1) > 2, axpy(axpy(1, 2) * 2, 1), v[0], v[4]);
    return 0;
}
C
cc -O0 -o "$dir/ref" "$dir/ref.c" "$src/bridgefuncs.c" -lm || { echo "FAIL: cc"; exit 1; }
eline=$("$dir/ref")
run 0 "$eline" "$dir/expr.qk"
run 0 "$eline
$eline
$eline
$eline" --threads 4 "$dir/expr.qk"

# 6e. UnloadLibrary of a library whose bridge process ignores SIGTERM and
# whose exit handler never returns: the process is killed after the bound,
# and UnloadLibrary comes back.
cc -shared -fPIC -O2 -o "$dir/libstall.so" "$src/bridgewrap.c" "$src/bridgefuncs.c" "$src/bridgestall.c" ||
  { echo "FAIL: cc"; exit 1; }
printf "rc = LoadLibrary(0, '%s/libstall.so');\ny = axpy(2, 1.5);\ncall UnloadLibrary(0);\nput rc= y=;\n" \
  "$dir" >"$dir/stall.qk"
run 0 "rc=0 y=4" "$dir/stall.qk"

# 6f. A bridged call that never returns: SIGINT stops qk, and its bridge
# process goes with it.  qk's output comes through a pipe, and the signal
# goes once the call says it has begun.
printf "rc = LoadLibrary(0, '%s/libbw.so');\ny = hang(1);\nput y=;\n" "$dir" >"$dir/hang.qk"
mkfifo "$dir/hang.pipe"
"$qk" run --library L="$lib" --cmplib L.BR "$dir/hang.qk" >"$dir/hang.pipe" 2>&1 &
qkpid=$!
exec 3<"$dir/hang.pipe"
: >"$dir/hang.out"
while IFS= read -r -t 120 l <&3; do
  printf '%s\n' "$l" >>"$dir/hang.out"
  [ "$l" = hanging ] && break
done
kill -INT "$qkpid"
timeout 120 cat <&3 >>"$dir/hang.out"
exec 3<&-
reap "$qkpid" 60
hangrc=$reaped
if [ "$hangrc" != 130 ] || ! grep -q "qk was stopped by SIGINT" "$dir/hang.out"; then
  echo "FAIL: a stopped hung call: exit $hangrc"
  cat "$dir/hang.out"
  fails=$((fails + 1))
fi

# 7. No bridge process outlives qk, whether the program unloaded or not.
if pgrep -f "qkbridge $dir/" >/dev/null; then
  echo "FAIL: a bridge process outlived qk"
  fails=$((fails + 1))
fi
exit $((fails > 0))
