#!/usr/bin/env bash
# The catalog-entry CALL routines (libvintaro.so, loaded by the function
# library at the first lookup of one of their names) through qk run, on a
# catalog written by qk store --outcat (and one qk subroutines made): every return code of the five
# routines with its message, a routine called without its message argument,
# names past 32 characters refused, a copy whose second entry type
# fails leaving nothing copied (the target catalog's copies are one
# transaction), and the exit status: 2 when a routine wrote an ERROR line
# (a kernel status it met), 0 when none did.
set -uo pipefail
qk=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
mkdir "$dir/lib" "$dir/other"
db="$dir/lib/qklibrary.sqlite"

cat >"$dir/funcs.qk" <<'PROG'
function sq(x);
  return (x * x);
endfunc;
subroutine acc(x, t);
  outargs t;
  t = t + x;
endsub;
PROG
"$qk" store --library d="$dir/lib" --outcat d.subs.pkg "$dir/funcs.qk" >/dev/null 2>&1 || { echo "FAIL: store"; exit 1; }
# SOURCE entries: one beside SQ's CMPSUB entry, one alone.
sqlite3 "$db" "INSERT INTO \"qk\$catentry\" VALUES ('SUBS','SQ','SOURCE','sq source',0,0,4,'    ');
  INSERT INTO \"qk\$catrecord\" VALUES ('SUBS','SQ','SOURCE',0,1,CAST('x*x;' AS BLOB));
  INSERT INTO \"qk\$catentry\" VALUES ('SUBS','ONLYSRC','SOURCE','',0,0,0,'    ');"

entries() { sqlite3 "$1" "SELECT catalog || '.' || name || '.' || type FROM \"qk\$catentry\" ORDER BY 1"; }

# run NAME PROGRAM: runs the program with the libraries d and o; the output
# in $dir/NAME.out, the messages (standard error) before the PUT lines
# (standard output).
run() {
  printf '%s\n' "$2" >"$dir/$1.qk"
  timeout 120 "$qk" run --library d="$dir/lib" --library o="$dir/other" "$dir/$1.qk" >"$dir/$1.put" 2>"$dir/$1.msg"
  echo $? >"$dir/$1.rc"
  cat "$dir/$1.msg" "$dir/$1.put" >"$dir/$1.out"
}
expect() { # NAME WANT
  if [ "$(cat "$dir/$1.out")" != "$2" ]; then
    echo "FAIL ($1)"
    diff <(echo "$2") "$dir/$1.out" | head -30
    fails=$((fails + 1))
  fi
}
# The run's exit status: 2 when a routine wrote an ERROR line, else 0.
expect_exit() { # NAME WANT
  if [ "$(cat "$dir/$1.rc")" != "$2" ]; then
    echo "FAIL ($1): exit status $(cat "$dir/$1.rc"), not $2"
    fails=$((fails + 1))
  fi
}

long=abcdefghijklmnopqrstuvwxyz0123456  # 33 characters
run exists "length m \$ 120;
call vintaroexists('d', 'subs', 'sq', 'CMPSUB', rc, m); put rc=; put m;
call vintaroexists('d', 'subs', 'onlysrc', 'cmpsub', rc, m); put rc=; put m;
call vintaroexists('d', 'subs', 'nope', 'cmpsub', rc, m); put rc=; put m;
call vintaroexists('d', 'nocat', 'sq', 'cmpsub', rc, m); put rc=; put m;
call vintaroexists('zz', 'subs', 'sq', 'cmpsub', rc, m); put rc=; put m;
call vintaroexists('d', 'subs', '', 'cmpsub', rc, m); put rc=; put m;
call vintaroexists('d', 'subs', 'sq', '', rc, m); put rc=; put m;
call vintaroexists('d', 'subs', '$long', 'cmpsub', rc, m); put rc=; put m;
call vintaroexists('d', 'su bs', 'sq', 'cmpsub', rc, m); put rc=; put m;
m = 'unchanged';
call vintaroexists('d', 'subs', 'sq', 'cmpsub', rc); put rc=; put m;"
expect exists "ERROR: The catalog does not exist.
ERROR: No library of that libref is assigned.
rc=1
The entry D.subs.sq exists. [167/5024]
rc=1
The entry D.subs.onlysrc exists. [167/5024]
rc=0
The entry D.subs.nope does not exist. [167/5023]
rc=-1
The library D does not exist or has no such catalog. [167/5010]
rc=-1
The library ZZ does not exist or has no such catalog. [167/5010]
rc=-998
A required argument of the catalog-entry routine is empty or too long. [167/5000]
rc=-998
A required argument of the catalog-entry routine is empty or too long. [167/5000]
rc=-998
The name D.subs.abcdefghijklmnopqrstuvwxyz012345 is not valid. [167/5022]
rc=-998
The name D.su bs.sq is not valid. [167/5022]
rc=1
unchanged"
expect_exit exists 2

# Copies: both types of SQ to another library's catalog; again without and
# with replace; within one catalog named in another case; no such source;
# no such source catalog; a target library not assigned; a bad name.
run copy "length m \$ 120;
call vintarocopy('', 'd', 'subs', 'sq', 'cmpsub', 'o', 'keep', 'sq2', rc, m); put rc=; put m;
call vintarocopy('no', 'd', 'subs', 'sq', 'cmpsub', 'o', 'keep', 'sq2', rc, m); put rc=; put m;
call vintarocopy('Yes', 'd', 'subs', 'sq', 'cmpsub', 'o', 'keep', 'sq2', rc, m); put rc=; put m;
call vintarocopy('y', 'd', 'subs', 'acc', 'cmpsub', 'd', 'SUBS', 'acc2', rc, m); put rc=; put m;
call vintarocopy('y', 'd', 'subs', 'none', 'cmpsub', 'o', 'keep', 'x', rc, m); put rc=; put m;
call vintarocopy('y', 'd', 'nocat', 'sq', 'cmpsub', 'o', 'keep', 'x', rc, m); put rc=; put m;
call vintarocopy('y', 'd', 'subs', 'sq', 'cmpsub', 'zz', 'keep', 'x', rc, m); put rc=; put m;
call vintarocopy('y', 'd', 'subs', 'sq', 'cmpsub', 'o', 'keep', '$long', rc, m); put rc=; put m;
call vintarocopy('y', 'd', 'subs', 'sq', 'cmpsub', 'o', 'keep', '', rc, m); put rc=; put m;"
expect copy "ERROR: The catalog does not exist.
ERROR: No library of that libref is assigned.
rc=0
The entry D.subs.sq was copied to O.keep.sq2. [167/5017]
rc=-6
The entry O.keep.sq2 exists already. [167/5013]
rc=0
The entry D.subs.sq was copied to O.keep.sq2. [167/5017]
rc=0
The entry D.subs.acc was copied to D.SUBS.acc2. [167/5017]
rc=-3
The entry D.subs.none does not exist. [167/5012]
rc=-1
The library D does not exist or has no such catalog. [167/5010]
rc=-4
The target library ZZ does not exist or has no such catalog. [167/5020]
rc=-998
The entry D.subs.sq could not be copied to O.keep.abcdefghijklmnopqrstuvwxyz012345. [167/5016]
rc=-998
A required argument of the catalog-entry routine is empty or too long. [167/5000]"
expect_exit copy 2
[ "$(entries "$dir/other/qklibrary.sqlite")" = "KEEP.SQ2.CMPSUB
KEEP.SQ2.SOURCE" ] || { echo "FAIL (copy): target entries"; entries "$dir/other/qklibrary.sqlite"; fails=$((fails + 1)); }
[ "$(sqlite3 "$dir/other/qklibrary.sqlite" "SELECT description FROM \"qk\$catentry\" WHERE type = 'SOURCE'")" = "sq source" ] ||
  { echo "FAIL (copy): the SOURCE entry's description"; fails=$((fails + 1)); }

# A copy whose second entry type fails (the library refuses SOURCE rows
# into the catalog FAIL) leaves nothing copied: the whole update is undone,
# the CMPSUB copy and the catalog FAIL that its open made.
sqlite3 "$db" "CREATE TRIGGER refuse BEFORE INSERT ON \"qk\$catentry\" WHEN NEW.catalog = 'FAIL' AND NEW.type = 'SOURCE'
  BEGIN SELECT RAISE(ABORT, 'refused'); END;"
run failed "length m \$ 120;
call vintarocopy('y', 'd', 'subs', 'sq', 'cmpsub', 'd', 'fail', 'sq', rc, m); put rc=; put m;
call vintaroexists('d', 'fail', 'sq', 'cmpsub', rc, m); put rc=; put m;"
expect failed "ERROR: The catalog could not be read or written in the library file.
ERROR: The catalog does not exist.
rc=-7
The entry D.subs.sq could not be copied to D.fail.sq. [167/5016]
rc=-1
The library D does not exist or has no such catalog. [167/5010]"
expect_exit failed 2
[ -z "$(sqlite3 "$db" "SELECT name FROM \"qk\$catrecord\" WHERE catalog = 'FAIL'")" ] ||
  { echo "FAIL (failed): records left in FAIL"; fails=$((fails + 1)); }

# Renames and deletions (both types), and what they refuse.
run change "length m \$ 120;
call vintarorename('d', 'subs', 'acc2', 'cmpsub', 'acc3', rc, m); put rc=; put m;
call vintarorename('d', 'subs', 'acc3', 'cmpsub', 'sq', rc, m); put rc=; put m;
call vintarorename('d', 'subs', 'none', 'cmpsub', 'x', rc, m); put rc=; put m;
call vintarorename('d', 'nocat', 'sq', 'cmpsub', 'x', rc, m); put rc=; put m;
call vintarorename('d', 'subs', 'acc3', 'cmpsub', '$long', rc, m); put rc=; put m;
call vintarodelete('o', 'keep', 'sq2', 'cmpsub', rc, m); put rc=; put m;
call vintarodelete('o', 'keep', 'sq2', 'cmpsub', rc, m); put rc=; put m;
call vintarodelete('o', 'nocat', 'sq2', 'cmpsub', rc, m); put rc=; put m;
call vintarodelete('o', 'keep', '$long', 'cmpsub', rc, m); put rc=; put m;
call vintarodelete('d', 'subs', 'acc3', 'cmpsub', rc); put rc=;"
expect change "ERROR: The catalog does not exist.
ERROR: The catalog does not exist.
rc=0
The entry is now D.subs.acc3. [167/5019]
rc=-4
The entry D.subs.sq exists already. [167/5013]
rc=-3
The entry D.subs.none does not exist. [167/5012]
rc=-1
The target library D does not exist or has no such catalog. [167/5020]
rc=-998
The entry D.subs.acc3 could not be renamed. [167/5018]
rc=0
The entry O.keep.sq2 was deleted. [167/5015]
rc=-3
The entry O.keep.sq2 does not exist. [167/5012]
rc=-1
The target library O does not exist or has no such catalog. [167/5020]
rc=-998
The entry O.keep.abcdefghijklmnopqrstuvwxyz012345 could not be deleted. [167/5014]
rc=0"
expect_exit change 2
[ -z "$(entries "$dir/other/qklibrary.sqlite")" ] || { echo "FAIL (change): entries left in o"; fails=$((fails + 1)); }

# VINTAROSOURCE: the lines of a SOURCE entry, of a stored subroutine (its
# statements) and of an empty entry go into a new document, whose number
# comes back; a hidden entry has no lines to give; its checks.
printf 'x = 1;\n' >"$dir/prog.qk"
"$qk" store --library d="$dir/lib" --outcat d.subs --program hid.cmpsub --hide "$dir/prog.qk" >/dev/null 2>&1 ||
  { echo "FAIL: hidden store"; fails=$((fails + 1)); }
run source "length m \$ 120;
doc = .;
call vintarosource('d', 'subs', 'sq', 'source', doc, rc, m); ok = doc > 0; put rc= ok=; put m;
call vintarosource('d', 'subs', 'sq', 'cmpsub', doc, rc, m); ok = doc > 0; put rc= ok=; put m;
call vintarosource('d', 'subs', 'onlysrc', 'source', doc, rc); put rc=;
call vintarosource('d', 'subs', 'hid', 'cmpsub', doc, rc, m); put rc=; put m;
call vintarosource('d', 'subs', 'none', 'source', doc, rc, m); put rc=; put m;
call vintarosource('d', 'nocat', 'sq', 'source', doc, rc, m); put rc=; put m;
call vintarosource('d', 'subs', '', 'source', doc, rc, m); put rc=; put m;"
expect source "rc=0 ok=1
The source lines of sq (SOURCE) were written. [167/5030]
rc=0 ok=1
The source lines of sq (CMPSUB) were written. [167/5030]
rc=0
rc=-998
The entry hid of type CMPSUB cannot be loaded. [167/5103]
rc=-998
The entry none of type SOURCE does not exist. [167/5111]
rc=-998
The catalog D.nocat cannot be opened. [167/5110]
rc=-998
A required argument of the catalog-entry routine is empty or too long. [167/5000]"
expect_exit source 0

# On a catalog qk subroutines made: its entry exists, copies, gives its
# source, is renamed and deleted.
mkdir "$dir/made"
printf '%s\n' 'NewPackage m.subs.tools' 'SaveEntry' '<subroutine><qorcode>subroutine addtwo(x, t);' \
  '  outargs t;' '  t = x + 2;' 'endsub;</qorcode></subroutine>' '.' >"$dir/made.txt"
"$qk" subroutines --library m="$dir/made" "$dir/made.txt" >/dev/null 2>&1 || { echo "FAIL: made"; fails=$((fails + 1)); }
printf '%s\n' "length m \$ 120;" \
  "call vintaroexists('m', 'subs', 'subr0', 'cmpsub', rc, m); put rc=; put m;" \
  "call vintarocopy('n', 'm', 'subs', 'subr0', 'cmpsub', 'm', 'subs', 'keep', rc, m); put rc=; put m;" \
  "call vintarosource('m', 'subs', 'keep', 'cmpsub', doc, rc, m); put rc=; put m;" \
  "call vintarorename('m', 'subs', 'keep', 'cmpsub', 'kept', rc, m); put rc=; put m;" \
  "call vintarodelete('m', 'subs', 'kept', 'cmpsub', rc, m); put rc=; put m;" >"$dir/made.qk"
out=$(timeout 120 "$qk" run --library m="$dir/made" "$dir/made.qk" 2>&1)
st=$?
want="rc=1
The entry M.subs.subr0 exists. [167/5024]
rc=0
The entry M.subs.subr0 was copied to M.subs.keep. [167/5017]
rc=0
The source lines of keep (CMPSUB) were written. [167/5030]
rc=0
The entry is now M.subs.kept. [167/5019]
rc=0
The entry M.subs.kept was deleted. [167/5015]"
[ "$out" = "$want" ] && [ "$st" = 0 ] || { echo "FAIL (made): exit $st"; diff <(echo "$want") <(echo "$out") | head -20; fails=$((fails + 1)); }

# Eight threads copying, renaming and deleting in one catalog: each call's
# update is its own transaction, so one thread's refused rename (another
# thread took the name) never undoes or fails another thread's work.  Only
# the outcomes of the race itself may come back: no store failure.  A
# refused rename writes an ERROR line (the kernel's status), and the run
# that wrote one ends with exit status 2.
mkdir "$dir/src" "$dir/conc"
"$qk" store --library c="$dir/src" --outcat c.subs.pkg "$dir/funcs.qk" >/dev/null 2>&1 || { echo "FAIL: store src"; exit 1; }
printf '%s\n' "length m \$ 120;
call vintarocopy('y', 'c', 'subs', 'sq', 'cmpsub', 'w', 'work', 'tmp', rc, m);
if rc ne 0 then put 'copy ' rc= m;
call vintarorename('w', 'work', 'tmp', 'cmpsub', 'done', rc, m);
if rc not in (0, -3, -4) then put 'rename ' rc= m;
call vintarodelete('w', 'work', 'done', 'cmpsub', rc, m);
if rc not in (0, -3) then put 'delete ' rc= m;" >"$dir/conc.qk"
out=$(timeout 300 "$qk" run --threads 8 --runs 40 --library c="$dir/src" --library w="$dir/conc" "$dir/conc.qk" 2>&1)
st=$?
bad=$(grep -v -x -e 'ERROR: The catalog has no entry of that name and type.' <<<"$out")
want=0
grep -q '^ERROR: ' <<<"$out" && want=2
[ "$st" = "$want" ] && [ -z "$bad" ] || { echo "FAIL (threads): exit $st, not $want"; head -5 <<<"$bad"; fails=$((fails + 1)); }

# A wrong number of arguments is the compiler's to refuse.
run count "call vintaroexists('d', 'subs', 'sq', rc);"
[ "$(cat "$dir/count.rc")" != 0 ] || { echo "FAIL (count): accepted"; fails=$((fails + 1)); }

[ "$fails" -eq 0 ] && echo "qk_vintaro: all passed"
exit "$fails"
