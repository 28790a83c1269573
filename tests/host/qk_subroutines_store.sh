#!/usr/bin/env bash
# qk subroutines: GetEntry, SaveEntry and DeleteEntry on catalog packages.
# A save writes the subroutine's CMPSUB entry (the first free SUBRn, or the
# entry of the package's subroutine of that name) and then the package's
# FUNDCL entry, in one update: when either write fails neither stays.  A
# package that cannot be found is said; four-level names are never cut.
# What was saved runs through qk run --cmplib, and GetEntry reads it back.
set -uo pipefail
qk=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
mkdir "$dir/lib"
db="$dir/lib/qklibrary.sqlite"

check() { # NAME WANT-OUTPUT FILE-TEXT
  local name=$1 text=$2 out got
  printf '%s\n' "$3" >"$dir/$name.txt"
  out=$(timeout 60 "$qk" subroutines --library d="$dir/lib" --library lib12345="$dir/lib" "$dir/$name.txt" 2>&1)
  got=$?
  if [ "$got" != 0 ] || [ "$out" != "$text" ]; then
    echo "FAIL ($name): exit $got"
    diff <(echo "$text") <(echo "$out") | head -20
    fails=$((fails + 1))
  fi
}
# The entries of the catalog SUBS, "NAME.TYPE" a line.
entries() { sqlite3 "$db" "SELECT name || '.' || type FROM \"qk\$catentry\" WHERE catalog = 'SUBS' ORDER BY 1"; }
expect() { # NAME WANT GOT
  [ "$2" = "$3" ] || { echo "FAIL ($1): expected [$2], got [$3]"; fails=$((fails + 1)); }
}

ADDTWO='<subroutine kind="util"><qorcode>subroutine addtwo(x, t);
  outargs t;
  t = x + 2;
endsub;</qorcode></subroutine>'
PAD='<subroutine kind="text"><qorcode>function pad(s $) $ 12;
  do i = 1 to 2;
    s = s || '"'"'.'"'"';
  end;
  return (s);
endfunc;</qorcode></subroutine>'

# New names take SUBR0, SUBR1; a name the package has keeps its entry;
# GetEntry reads the statements back (OUTARGS too) with the kind the
# package declares.
check save "> NewPackage rc=0
<package id=\"d.subs.tools\"  isEditable=\"true\"><errormsg></errormsg></package>
> SaveEntry rc=0
<subroutine id=\"d.subs.SUBR0\" name=\"addtwo\" package=\"tools\" kind=\"util\" description=\"\" isEditable=\"true\"><qorcode><![CDATA[subroutine addtwo(x, t);
  outargs t;
  t = x + 2;
endsub;]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"x\" iotype=\"input\" type=\"num\"/><variable name=\"t\" iotype=\"output\" type=\"num\"/><return type=\"void\"/><errormsg></errormsg></subroutine>
> SaveEntry rc=0
<subroutine id=\"d.subs.SUBR1\" name=\"pad\" package=\"tools\" kind=\"text\" description=\"\" isEditable=\"true\"><qorcode><![CDATA[function pad(s \$) \$ 12;
  do i = 1 to 2;
    s = s || '.';
  end;
  return (s);
endfunc;]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"s\" iotype=\"input\" type=\"char32\"/><return type=\"char\"/><errormsg></errormsg></subroutine>
> SaveEntry rc=0
<subroutine id=\"d.subs.SUBR0\" name=\"addtwo\" package=\"tools\" kind=\"util\" description=\"\" isEditable=\"true\"><qorcode><![CDATA[subroutine addtwo(x, t);
  outargs t;
  t = x + 2;
endsub;]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"x\" iotype=\"input\" type=\"num\"/><variable name=\"t\" iotype=\"output\" type=\"num\"/><return type=\"void\"/><errormsg></errormsg></subroutine>
> GetPackage rc=0
<package id=\"d.subs.tools\"  isEditable=\"true\"><subroutine name=\"addtwo\" id=\"d.subs.SUBR0\" kind=\"util\" description=\"\" isEditable=\"true\"><variable name=\"x\" type=\"NUM\" IOType=\"input\"/><variable name=\"t\" type=\"NUM\" IOType=\"output\"/><return type=\"void\"/></subroutine><subroutine name=\"pad\" id=\"d.subs.SUBR1\" kind=\"text\" description=\"\" isEditable=\"true\"><variable name=\"s\" type=\"CHAR\" IOType=\"input\"/><return type=\"char\"/></subroutine><errormsg></errormsg></package>
> GetEntry rc=0
<subroutine id=\"d.subs.subr1\" name=\"pad\" package=\"tools\" kind=\"text\" description=\"\" isEditable=\"true\"><qorcode><![CDATA[function pad ( s \$ ) \$ 12 ;
  do i = 1 to 2 ;
    s = s || '.' ;
  end ;
  return ( s ) ;
endfunc ;
]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"s\" iotype=\"input\" type=\"char32\"/><return type=\"char\"/><errormsg></errormsg></subroutine>
> GetEntry rc=0
<subroutine id=\"d.subs.subr0\" name=\"addtwo\" package=\"tools\" kind=\"util\" description=\"\" isEditable=\"true\"><qorcode><![CDATA[subroutine addtwo ( x , t ) ;
  outargs t;
  t = x + 2 ;
endsub ;
]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"x\" iotype=\"input\" type=\"num\"/><variable name=\"t\" iotype=\"output\" type=\"num\"/><return type=\"void\"/><errormsg></errormsg></subroutine>" \
"NewPackage d.subs.tools
SaveEntry
$ADDTWO
.
SaveEntry
$PAD
.
SaveEntry
$ADDTWO
.
GetPackage d.subs.tools
GetEntry d.subs.subr1 tools
GetEntry d.subs.subr0 tools"
expect entries "SUBR0.CMPSUB
SUBR1.CMPSUB
TOOLS.FUNDCL" "$(entries)"
printf 'x = 1; t = 0;\ncall addtwo(x, t);\nc = pad("ab");\nput t= c=;\n' >"$dir/use.qk"
expect run "t=3 c=ab." "$(timeout 60 "$qk" run --library d="$dir/lib" --cmplib d.subs.tools "$dir/use.qk" 2>&1)"

# A document read back is saved again unchanged: the same entry, and the
# program still runs.
printf 'GetEntry d.subs.subr0 tools\n' >"$dir/get.txt"
doc=$("$qk" subroutines --library d="$dir/lib" "$dir/get.txt" | sed -n '2,$p')
printf 'GetEntry d.subs.subr0 tools\nSaveEntry\n%s\n.\n' "$doc" >"$dir/again.txt"
"$qk" subroutines --library d="$dir/lib" "$dir/again.txt" >"$dir/again.out" 2>&1
expect again-id 1 "$(grep -c '^<subroutine id="d.subs.SUBR0"' "$dir/again.out")"
expect again-error 0 "$(grep -c '<errormsg><!\[CDATA' "$dir/again.out")"
expect again-run "t=3 c=ab." "$(timeout 60 "$qk" run --library d="$dir/lib" --cmplib d.subs.tools "$dir/use.qk" 2>&1)"

# Names: two parts; the whole four-level name of a member that does not
# exist (8 + 32 + 32 + 6 characters); a save without package name; a save
# with a syntax error stores nothing and says nothing more; a library not
# assigned and a package whose declarations are damaged are said.
long=lib12345.c2345678901234567890123456789012.e2345678901234567890123456789012
check names "> GetEntry rc=0
<subroutine name=\"\" package=\"\" kind=\"\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><errormsg><![CDATA[Invalid Entryname: 'd.subs'. Entryname must be of form 'libname.catalog.entry'.]]></errormsg></subroutine>
> GetEntry rc=0
<subroutine id=\"$long\" name=\"\" package=\"\" kind=\"\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><errormsg><![CDATA[Unable to read $long.CMPSUB. The catalog does not exist.]]></errormsg></subroutine>
> GetEntry rc=0
<subroutine id=\"d.subs.subr0\" name=\"addtwo\" package=\"\" kind=\"\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[subroutine addtwo ( x , t ) ;
  outargs t;
  t = x + 2 ;
endsub ;
]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"x\" iotype=\"input\" type=\"num\"/><variable name=\"t\" iotype=\"output\" type=\"num\"/><return type=\"void\"/><errormsg></errormsg></subroutine>
> SaveEntry rc=0
<subroutine id=\"d.subs.subr0\" name=\"addtwo\" package=\"\" kind=\"util\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[subroutine addtwo(x, t);
  outargs t;
  t = x + 2;
endsub;]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"x\" iotype=\"input\" type=\"num\"/><variable name=\"t\" iotype=\"output\" type=\"num\"/><return type=\"void\"/><errormsg><![CDATA[Cannot save 'subr0' without PKG name.]]></errormsg></subroutine>
> NewPackage rc=0
<package id=\"zz.subs.tools\"  isEditable=\"false\"><errormsg></errormsg></package>
> SaveEntry rc=0
<subroutine name=\"addtwo\" package=\"tools\" kind=\"util\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[subroutine addtwo(x, t);
  outargs t;
  t = x + 2;
endsub;]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"x\" iotype=\"input\" type=\"num\"/><variable name=\"t\" iotype=\"output\" type=\"num\"/><return type=\"void\"/><errormsg><![CDATA[Package 'zz.subs.tools' not found: No library of that libref is assigned. Nothing was saved.]]></errormsg></subroutine>" \
"GetEntry d.subs \"\"
GetEntry $long \"\"
GetEntry d.subs.subr0 \"\"
SaveEntry
$ADDTWO
.
NewPackage zz.subs.tools
SaveEntry
$ADDTWO
."
cp "$db" "$dir/saved.sqlite"
sqlite3 "$db" "UPDATE \"qk\$catrecord\" SET data = X'00010203' WHERE name = 'TOOLS' AND type = 'FUNDCL'"
printf 'NewPackage d.subs.tools\nSaveEntry\n%s\n.\nDeleteEntry d.subs.subr1 tools\n' "$ADDTWO" >"$dir/damaged.txt"
out=$("$qk" subroutines --library d="$dir/lib" "$dir/damaged.txt" 2>/dev/null)
expect damaged-save 1 "$(grep -c "Package 'd.subs.tools' not found: its declarations cannot be read. Nothing was saved." <<<"$out")"
expect damaged-delete 1 "$(grep -c "Package 'd.subs.tools' not found: nothing was deleted." <<<"$out")"
expect damaged-entries "SUBR0.CMPSUB
SUBR1.CMPSUB
TOOLS.FUNDCL" "$(entries)"
cp "$dir/saved.sqlite" "$db"

# A hidden entry keeps no source to read back.
printf 'x = 1;\n' >"$dir/prog.qk"
"$qk" store --library d="$dir/lib" --outcat d.subs --program hid.cmpsub --hide "$dir/prog.qk" >/dev/null 2>&1
printf 'GetEntry d.subs.hid tools\n' >"$dir/hid.txt"
expect hidden 1 "$("$qk" subroutines --library d="$dir/lib" "$dir/hid.txt" 2>&1 |
  grep -c 'Unable to read d.subs.hid.CMPSUB. It keeps no statement text (its source is hidden).')"
sqlite3 "$db" "DELETE FROM \"qk\$catentry\" WHERE name = 'HID'; DELETE FROM \"qk\$catrecord\" WHERE name = 'HID'"

# One update: a refused FUNDCL write leaves no new CMPSUB entry; a
# refused CMPSUB write leaves the declarations as they were.
NEWSUB='<subroutine><qorcode>subroutine three(t);
  outargs t;
  t = 3;
endsub;</qorcode></subroutine>'
sqlite3 "$db" "CREATE TRIGGER refuse BEFORE INSERT ON \"qk\$catrecord\" WHEN NEW.type = 'FUNDCL' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
printf 'NewPackage d.subs.tools\nSaveEntry\n%s\n.\n' "$NEWSUB" >"$dir/refused.txt"
"$qk" subroutines --library d="$dir/lib" "$dir/refused.txt" >"$dir/refused.out" 2>&1
expect fundcl-refused 1 "$(grep -c '<errormsg><!\[CDATA\[.' "$dir/refused.out")"
expect fundcl-entries "SUBR0.CMPSUB
SUBR1.CMPSUB
TOOLS.FUNDCL" "$(entries)"
sqlite3 "$db" "DROP TRIGGER refuse; CREATE TRIGGER refuse BEFORE INSERT ON \"qk\$catrecord\" WHEN NEW.type = 'CMPSUB' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
before=$(sqlite3 "$db" "SELECT hex(data) FROM \"qk\$catrecord\" WHERE type = 'FUNDCL'")
"$qk" subroutines --library d="$dir/lib" "$dir/refused.txt" >"$dir/refused.out" 2>&1
expect cmpsub-refused 1 "$(grep -c "Unable to write entry 'd.subs.SUBR2.CMPSUB'" "$dir/refused.out")"
expect cmpsub-fundcl "$before" "$(sqlite3 "$db" "SELECT hex(data) FROM \"qk\$catrecord\" WHERE type = 'FUNDCL'")"
sqlite3 "$db" "DROP TRIGGER refuse"

# Declarations without a return type (renamed away in the stored member,
# its length unchanged) are listed with the numeric return.
fundcl=$(sqlite3 "$db" "SELECT hex(data) FROM \"qk\$catrecord\" WHERE type = 'FUNDCL'")
from=$(sqlite3 "$db" "SELECT hex('name=\"rettype\"')")
to=$(sqlite3 "$db" "SELECT hex('name=\"rettypx\"')")
sqlite3 "$db" "UPDATE \"qk\$catrecord\" SET data = X'${fundcl//$from/$to}' WHERE type = 'FUNDCL'"
printf 'GetPackage d.subs.tools\n' >"$dir/norettype.txt"
expect norettype '> GetPackage rc=0
<package id="d.subs.tools"  isEditable="true"><subroutine name="addtwo" id="d.subs.SUBR0" kind="util" description="" isEditable="true"><variable name="x" type="NUM" IOType="input"/><variable name="t" type="NUM" IOType="output"/><return type="num"/></subroutine><subroutine name="pad" id="d.subs.SUBR1" kind="text" description="" isEditable="true"><variable name="s" type="CHAR" IOType="input"/><return type="num"/></subroutine><errormsg></errormsg></package>' \
  "$("$qk" subroutines --library d="$dir/lib" "$dir/norettype.txt" 2>&1)"
sqlite3 "$db" "UPDATE \"qk\$catrecord\" SET data = X'$fundcl' WHERE type = 'FUNDCL'"

# DeleteEntry: the error document alone, empty when all went well; the
# entry and its declaration gone.  An entry the package does not declare,
# a package that does not exist and no package name are said.
check delete "> DeleteEntry rc=0
<errormsg></errormsg>
> DeleteEntry rc=0
<errormsg><![CDATA[Package 'd.subs.tools' declares no subroutine stored in entry 'subr1': nothing was deleted.]]></errormsg>
> DeleteEntry rc=0
<errormsg><![CDATA[Package 'd.subs.none' not found: nothing was deleted.]]></errormsg>
> DeleteEntry rc=0
<errormsg><![CDATA[Cannot delete 'subr0' without PKG name.]]></errormsg>
> GetPackage rc=0
<package id=\"d.subs.tools\"  isEditable=\"true\"><subroutine name=\"addtwo\" id=\"d.subs.SUBR0\" kind=\"util\" description=\"\" isEditable=\"true\"><variable name=\"x\" type=\"NUM\" IOType=\"input\"/><variable name=\"t\" type=\"NUM\" IOType=\"output\"/><return type=\"void\"/></subroutine><errormsg></errormsg></package>" \
'DeleteEntry d.subs.subr1 tools
DeleteEntry d.subs.subr1 tools
DeleteEntry d.subs.subr0 none
DeleteEntry d.subs.subr0 ""
GetPackage d.subs.tools'
expect delete-entries "SUBR0.CMPSUB
TOOLS.FUNDCL" "$(entries)"

# Saves from four processes at once into one package: each reads the
# declarations inside its own update, so none is lost.
mkdir "$dir/par"
for k in 1 2 3 4; do
  printf '%s\n' 'NewPackage p.subs.tools' 'SaveEntry' "<subroutine><qorcode>subroutine f$k(t);" '  outargs t;' \
    "  t = $k;" 'endsub;</qorcode></subroutine>' '.' >"$dir/par$k.txt"
  timeout 60 "$qk" subroutines --library p="$dir/par" "$dir/par$k.txt" >"$dir/par$k.out" 2>&1 &
done
wait
expect parallel "Package TOOLS
SUBROUTINE f1(t)
SUBROUTINE f2(t)
SUBROUTINE f3(t)
SUBROUTINE f4(t)" "$("$qk" lib --library p="$dir/par" p.subs 2>&1 | grep -v '^Entry' | sort)"

[ "$fails" -eq 0 ] && echo "qk_subroutines_store: all passed"
exit "$fails"
