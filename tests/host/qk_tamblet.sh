#!/usr/bin/env bash
# PROC TAMBLET in qk job with a fake Java launcher that prints its
# arguments: the launch vector (QORROOT=, CLASSNAME=, WORKLIBPATH=, the
# options, data-set options qualified by OLD_WORK), the pick list (the last
# one), the class path, at most 50 entries (a WARNING counts the rest), the
# library list of LIBREFS, and
# the failures that end the step with 1012: no launcher, the function viewer
# on this release, a class that fails, statements TAMBLET does not take.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
# The stand-in kernel has no system option CONFIG: each launch says so.
noconfig="NOTE: TAMBLET: the system option CONFIG is not available (status 0x803FC3F2); the class is started without CONFIG=."

cat >"$dir/java" <<'JAVA'
#!/bin/sh
for a in "$@"; do
  case "$a" in WORKLIBPATH=/*) [ -d "${a#WORKLIBPATH=}" ] && echo "arg: WORKLIBPATH=<the WORK folder>" ;; *) echo "arg: $a" ;; esac
done
JAVA
printf '#!/bin/sh\necho "no such class: $1" >&2\nexit 3\n' >"$dir/failing"
chmod +x "$dir/java" "$dir/failing"

job() { printf '%s\n' "$1" >"$dir/job.qk"; }
export QK_JAVA="$dir/java"
unset QORROOT QK_JAVA_CLASSPATH

job "proc tamblet app='org.example.Viewer' direct;
  joption name='cars' file=cars;
  jopt name='mine' file=mylib.cars();
  joption name='old' file=OLD_WORK.cars;
  joption name='x' value='it''s';
  picklist name='first';
  picklist name='second';
  jar name='a.jar';
  jarfile name='b.jar';
run;"
expect 0 "$noconfig
arg: -Dqk.picklist=second
arg: org.example.Viewer
arg: CLASSNAME=org.example.Viewer
arg: WORKLIBPATH=<the WORK folder>
arg: cars=OLD_WORK.cars
arg: mine=mylib.cars
arg: old=OLD_WORK.cars
arg: x=it's
NOTE: Step 1 (TAMBLET) ended with return code 0." job "$dir/job.qk"

# QORROOT comes first; the class path goes to the launcher.
job "proc tamblet applicaton='A';
run;"
QORROOT=/opt/q QK_JAVA_CLASSPATH=/x/viewer.jar expect 0 "$noconfig
arg: -cp
arg: /x/viewer.jar
arg: A
arg: QORROOT=/opt/q
arg: CLASSNAME=A
arg: WORKLIBPATH=<the WORK folder>
NOTE: Step 1 (TAMBLET) ended with return code 0." job "$dir/job.qk"

# 60 options: with CLASSNAME= and WORKLIBPATH= 50 entries, 12 options left out.
{
  echo "proc tamblet app='Many';"
  for i in $(seq 1 60); do echo "  joption name='o$i' value='$i';"; done
  echo "run;"
} >"$dir/job.qk"
out=$(timeout 60 "$qk" job "$dir/job.qk" 2>&1)
[ "$(grep -c '^arg: ' <<<"$out")" = 51 ] && grep -q '^arg: o48=48$' <<<"$out" && ! grep -q 'o49=' <<<"$out" &&
  grep -q '^WARNING: TAMBLET passes at most 50 launch entries: 12 options were left out.$' <<<"$out" ||
  { echo "FAIL: 60 options: $out"; fails=$((fails + 1)); }

job "proc tamblet app='com.example.viewer.ZundFunctionViewer';
run;"
expect 1 "ERROR: The function viewer is not supported in release 9.04.01.
NOTE: Step 1 (TAMBLET) ended with return code 1012." job "$dir/job.qk"
job "proc tamblet app='Gone';
run;"
QK_JAVA="$dir/absent" expect 1 "$noconfig
ERROR: TAMBLET found no Java launcher (QK_JAVA, else java in PATH); Gone was not started.
NOTE: Step 1 (TAMBLET) ended with return code 1012." job "$dir/job.qk"
QK_JAVA="$dir/failing" expect 1 "$noconfig
no such class: Gone
ERROR: TAMBLET: the Java class Gone could not be started or ended with an error.
NOTE: Step 1 (TAMBLET) ended with return code 1012." job "$dir/job.qk"

# Statements TAMBLET does not take.
while IFS='|' read -r body message; do
  job "proc tamblet $body
run;"
  expect 1 "ERROR: $message
NOTE: Step 1 (TAMBLET) ended with return code 1012." job "$dir/job.qk"
done <<'CASES'
;|TAMBLET needs APP= with the Java class to start.
app=Viewer;|TAMBLET statement: APP= needs a quoted string.
app='V' extra;|TAMBLET statement: unknown option EXTRA.
app='V'; joption name='a';|JOPTION statement: JOPTION takes NAME= with VALUE= or FILE=.
app='V'; joption name='a' value='1' file=f;|JOPTION statement: JOPTION takes NAME= with VALUE= or FILE=.
app='V'; picklist;|PICKLIST statement: PICKLIST takes NAME=.
app='V'; launch now;|TAMBLET does not know the statement LAUNCH.
app='-version';|TAMBLET: APP= takes a Java class name (names of letters, digits, _ and $ joined by dots), not -version.
app='--help';|TAMBLET: APP= takes a Java class name (names of letters, digits, _ and $ joined by dots), not --help.
app='a..B';|TAMBLET: APP= takes a Java class name (names of letters, digits, _ and $ joined by dots), not a..B.
app='9a';|TAMBLET: APP= takes a Java class name (names of letters, digits, _ and $ joined by dots), not 9a.
app='a b';|TAMBLET: APP= takes a Java class name (names of letters, digits, _ and $ joined by dots), not a b.
CASES

# LIBREFS: the assigned libraries as the data set QORUSER.librefs (WORK as
# OLD_WORK, the system's own libraries such as MAPS left out) and LIBREFS=
# in the vector; without QORUSER a WARNING and no LIBREFS= entry.
mkdir "$dir/quser" "$dir/lib1"
job "proc tamblet app='L' librefs;
run;"
expect 0 "$noconfig
arg: L
arg: LIBREFS=QORUSER.librefs
arg: CLASSNAME=L
arg: WORKLIBPATH=<the WORK folder>
NOTE: Step 1 (TAMBLET) ended with return code 0." job --library qoruser="$dir/quser" --library mylib="$dir/lib1" \
  --library maps="$dir/lib1" "$dir/job.qk"
out=$(timeout 120 "$qk" print --library q="$dir/quser" q.librefs 2>&1 | sed 's|PATH=/[^ ]*qkwork-[^ ]*|PATH=<the WORK folder>|')
want="LIBNAME=MYLIB PATH=$(cd "$dir/lib1" && pwd -P) ENGNAME=SQLITE OPTIONS= COMPRESS=NO
LIBNAME=OLD_WORK PATH=<the WORK folder> ENGNAME=SQLITE OPTIONS= COMPRESS=NO"
[ "$out" = "$want" ] || { echo "FAIL: librefs data set"; diff <(echo "$want") <(echo "$out"); fails=$((fails + 1)); }
expect 0 "$noconfig
WARNING: TAMBLET LIBREFS: the library QORUSER is not assigned; no library list is passed.
arg: L
arg: CLASSNAME=L
arg: WORKLIBPATH=<the WORK folder>
NOTE: Step 1 (TAMBLET) ended with return code 0." job "$dir/job.qk"

# A real JVM, when one is installed: a class that does not exist fails; one
# compiled here (when javac is there too) runs with the entries as its
# arguments and the pick list as a property.
if command -v java >/dev/null 2>&1; then
  unset QK_JAVA
  job "proc tamblet app='org.example.NoSuchClass';
run;"
  out=$(timeout 120 "$qk" job "$dir/job.qk" 2>&1)
  [[ "$out" == *"ended with return code 1012."* ]] || { echo "FAIL: real JVM: $out"; fails=$((fails + 1)); }
  if command -v javac >/dev/null 2>&1; then
    mkdir "$dir/classes"
    printf '%s\n' 'public class Echo { public static void main(String[] a) {' \
      '  System.out.println("picklist " + System.getProperty("qk.picklist"));' \
      '  for (String s : a) if (!s.startsWith("WORKLIBPATH=")) System.out.println("java: " + s); } }' >"$dir/classes/Echo.java"
    if javac -d "$dir/classes" "$dir/classes/Echo.java" 2>/dev/null; then
      job "proc tamblet app='Echo';
  joption name='k' value='v w';
  picklist name='p';
run;"
      QK_JAVA_CLASSPATH="$dir/classes" expect 0 "$noconfig
picklist p
java: CLASSNAME=Echo
java: k=v w
NOTE: Step 1 (TAMBLET) ended with return code 0." job "$dir/job.qk"
    fi
  fi
fi
# A job file that is a folder is said, not run as an empty job.
mkdir "$dir/folder"
expect 1 "qk: cannot read '$dir/folder': Is a directory" job "$dir/folder"
exit $((fails > 0))
