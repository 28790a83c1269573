#!/usr/bin/env bash
# Steps of one job with the same CMPLIB= list: the second takes over the
# prototype packages the first read (its EXTERNC source compiled again, its
# LINK module bound again, none under _NOLOADEXTERNC_); a PROC PROTO step
# that stores into the library ends what was kept, so the step after it
# calls the package as now stored.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

cat >"$dir/reuse.qk" <<'JOB'
options protolibs=(OS_PATHS);
proc proto package=d.protos.pk;
  link 'libm.so.6';
  double cbrt(double x);
  double addone(double x);
  externc addone;
  double addone(double x) { return x + 1; }
  externcend;
run;
options cmplib=d.protos;
proc zund;
  y = addone(1); c = cbrt(27);
  put 'first ' y= c=;
run;
proc zund;
  y = addone(2); c = cbrt(64);
  put 'second ' y= c=;
run;
proc proto package=d.protos.pk;
  double addone(double x);
  externc addone;
  double addone(double x) { return x + 100; }
  externcend;
run;
proc zund;
  y = addone(3);
  put 'third ' y=;
run;
options cmplib=(d.protos _NOLOADEXTERNC_);
proc zund;
  y = addone(4);
  put 'fourth ' y=;
run;
JOB
run reuse
has reuse "first  y=2 c=3"
has reuse "second  y=3 c=4"
has reuse "third  y=103"
has reuse "fourth  y=104"
hasnot reuse "ERROR"

exit $((fails > 0))
