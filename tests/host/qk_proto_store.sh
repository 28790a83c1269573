#!/usr/bin/env bash
# PROC PROTO: only the keyword EXTERNCEND ends an EXTERNC block (the word
# in a C string literal is C text), and a step that fails stores nothing:
# the package stored before stays whole.  _NOLOADEXTERNC_ in CMPLIB= reads
# the packages and binds none of their LINK modules.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"
rows() { sqlite3 "$db" "SELECT group_concat(name, ' ') FROM (SELECT DISTINCT name FROM protos WHERE name NOT IN ('', 'cpkg') ORDER BY name)"; }

cat >"$dir/cend.qk" <<'JOB'
proc proto package=d.protos.cpkg;
  double f9(double x);
  externc f9;
  double f9(double x) {
    const char *w = "externcend";
    return x + (w[0] == 'e') + (sizeof "EXTERNCEND;" > 5);
  }
  externcend;
run;
options cmplib=d.protos;
proc zund;
  y = f9(1);
  put y=;
run;
JOB
run cend
status cend 0
has cend "y=3"
[ "$(rows)" = "f9" ] || fail cend "package rows: $(rows)"
before=$(sqlite3 "$db" "SELECT hex(group_concat(Value, '')) FROM protos")

# A bridge file that cannot be written fails the step before its store.
cat >"$dir/failing.qk" <<JOB
proc proto package=d.protos.cpkg bridgefile='$dir/absent/bridge.c';
  double f10(double x);
run;
JOB
run failing
status failing 1
has failing "NOTE: Step 1 (PROTO) ended with return code 3000."
hasnot failing "Prototypes saved"
[ "$(sqlite3 "$db" "SELECT hex(group_concat(Value, '')) FROM protos")" = "$before" ] ||
  fail failing "the package stored before changed"

# _NOLOADEXTERNC_ in CMPLIB=: the package is read, its LINK module not bound.
cat >"$dir/noload.qk" <<'JOB'
options protolibs=(OS_PATHS);
proc proto package=d.lk.cb;
  link 'libm.so.6';
  double cbrt(double x);
run;
options cmplib=d.lk;
proc zund;
  y = cbrt(27); put 'bound ' y=;
run;
options cmplib=(d.lk _NOLOADEXTERNC_);
proc zund;
  y = cbrt(27); put 'not bound ' y=;
run;
JOB
run noload
status noload 1
has noload "bound  y=3"
count noload "NOTE: 'libm.so.6' loaded from the operating system paths. [673/493]" 2
has noload "ERROR: Cannot find function 'cbrt' in any of the libraries specified."
hasnot noload "not bound "

exit $((fails > 0))
