#!/usr/bin/env bash
# qk job: RUN_MACRO and RUN_QORFILE.  Names are checked when the call is
# parsed (166/512: empty, blank, 33 characters, numeric; 166/516: a literal
# after the first argument; 166/523: a long or unknown file reference) and
# the step fails; a name held in a variable that is no name gives 1 and
# submits nothing; a valid call runs through the kernel, which runs no host
# code: its error and the text, 167/2711 and 167/2712, the kernel's status
# as the result, and the program goes on.
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"

refused() {
  printf 'proc zund;\n  rc = %s;\nrun;\n' "$2" >"$dir/$1.qk"
  run "$1"
  count "$1" "NOTE: Step 1 (ZUND) ended with return code 1012." 1
  grep -qF "[$3]" "$dir/$1.out" || fail "$1" "no message $3"
}
refused empty "run_macro('')" 166/512
refused blank "run_macro('   ')" 166/512
refused long "run_macro('abcdefghijabcdefghijabcdefghijabc')" 166/512
refused numeric "run_macro(3)" 166/512
refused literal "run_macro('m', 'x')" 166/516
refused fileref "run_qorfile('toolongname')" 166/523
refused unknown "run_qorfile('code')" 166/523

cat >"$dir/valid.qk" <<'JOB'
proc zund;
  length m $ 40;
  m = 'x; %sysexec rm';
  rc = run_macro(m);
  put 'not a name ' rc=;
  x = 2;
  rc = run_macro('mymac', x);
  put 'valid ' rc= x=;
run;
JOB
run valid
status valid 2
has valid "not a name  rc=1"
has valid "ERROR: This kernel runs no host code: the submitted text below was not run."
has valid "/* '; /* \"; /* */ ; run; options nosyntaxcheck nonotes nosource replace errorcheck=strict obs=max;"
has valid "ERROR: The submitted code ended with a failing status. [167/2711]"
has valid "ERROR: The submitted code could not be run. [167/2712]"
has valid "valid  rc=-2143305724 x=2"
hasnot valid "sysexec rm;"
count valid "NOTE: Step 1 (ZUND) ended with return code 0." 1

exit $((fails > 0))
