#!/usr/bin/env bash
# qk subroutines: request files driving one instance of the component
# DRAVOC.  The documents it answers escape attribute values (a description
# with quotes and an ampersand), split a character-data section where the
# source holds "]]>", and keep every text event of the source element;
# GetPackage lists a stored package; names not of three parts are said; exit statuses 0, 2 (a result not 0),
# 1 (the file cannot be read, the component cannot be loaded) and 64 (a
# malformed file).
set -uo pipefail
qk=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fails=0
mkdir "$dir/lib"

check() { # NAME WANT-STATUS WANT-OUTPUT FILE-TEXT [env...]
  local name=$1 want=$2 text=$3 out got
  printf '%s\n' "$4" >"$dir/$name.txt"
  shift 4
  out=$(env "$@" timeout 60 "$qk" subroutines --library d="$dir/lib" "$dir/$name.txt" 2>&1)
  got=$?
  if [ "$got" != "$want" ] || [ "$out" != "$text" ]; then
    echo "FAIL ($name): exit $got, expected $want"
    diff <(echo "$text") <(echo "$out") | head -20
    fails=$((fails + 1))
  fi
}

# The edges of the documents: a description with quotes, an ampersand and
# brackets (the document without source, so nothing replaces it); a source
# holding "]]>" (sent split over two sections, answered split again); a
# source given as text, an entity, a character-data section and more text
# (every text event kept); the compile's name, arguments and return.
check edges 0 "> NewPackage rc=0
<package id=\"d.subs.pkg\"  isEditable=\"true\"><errormsg></errormsg></package>
> NewEntry rc=0
<subroutine name=\"\" package=\"pkg\" kind=\"\" description=\"\" isEditable=\"true\"><qorcode><![CDATA[]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><errormsg></errormsg></subroutine>
> CheckEntry rc=0
<subroutine name=\"\" package=\"pkg\" kind=\"util\" description=\"say &quot;hi&quot; &amp; &lt;go&gt;\" isEditable=\"true\"><qorcode><![CDATA[]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><errormsg></errormsg></subroutine>
> CheckEntry rc=0
<subroutine name=\"s\" package=\"pkg\" kind=\"util\" description=\"\" isEditable=\"true\"><qorcode><![CDATA[subroutine s(x, t, c \$, a[*]);
  outargs t;
  t = x;
  put ']]]]><![CDATA[>';
endsub;
]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"x\" iotype=\"input\" type=\"num\"/><variable name=\"t\" iotype=\"output\" type=\"num\"/><variable name=\"c\" iotype=\"input\" type=\"char32\"/><variable name=\"a\" iotype=\"input\" type=\"num[]\"/><return type=\"void\"/><errormsg></errormsg></subroutine>
> CheckEntry rc=0
<subroutine name=\"f\" package=\"pkg\" kind=\"util\" description=\"\" isEditable=\"true\"><qorcode><![CDATA[function f(y) \$ 8;
  z = y < 3 & y > 1;
  return ('a');
endfunc;]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"y\" iotype=\"input\" type=\"num\"/><return type=\"char\"/><errormsg></errormsg></subroutine>" \
'# a new package, a new entry, then documents the client edited
NewPackage d.subs.pkg
newentry "d.subs.pkg"
CheckEntry
<subroutine kind="util" description="say &quot;hi&quot; &amp; &lt;go&gt;"><qorcode></qorcode></subroutine>
.

CHECKENTRY
<subroutine kind=""><qorcode><![CDATA[subroutine s(x, t, c $, a[*]);
  outargs t;
  t = x;
  put '"'"']]]]><![CDATA[>'"'"';
endsub;
]]></qorcode></subroutine>
.
CheckEntry
<subroutine><qorcode>function f(y) $ 8;
  z = y &lt; 3 <![CDATA[& y > 1;
]]>  return ('"'"'a'"'"');
endfunc;</qorcode><x>outside</x></subroutine>
.'

# A syntax error: the compiler's message in the parse messages, no
# variables; the name of the last compile stays.
check syntax 0 "> NewEntry rc=0
<subroutine name=\"\" package=\"pkg\" kind=\"\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><errormsg></errormsg></subroutine>
> CheckEntry rc=0
<subroutine name=\"\" package=\"pkg\" kind=\"\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[subroutine bad(x);
  x = (1 + ;
endsub;]]></qorcode><syntax valid=\"false\"/><parsemsg><![CDATA[2:12: ERROR: Syntax error: found \";\"; expected one of: a name, a quoted string, an integer, a number, a compound name, a date, a time, a datetime, a missing value, a name literal, ....
]]></parsemsg><errormsg></errormsg></subroutine>" \
'NewEntry d.subs.pkg
CheckEntry
<subroutine><qorcode><![CDATA[subroutine bad(x);
  x = (1 + ;
endsub;]]></qorcode></subroutine>
.'

# The message names the client's own line and column: line 1 is line 1.
printf 'NewEntry d.subs.pkg\nCheckEntry\n<subroutine><qorcode><![CDATA[subroutine bad(x) x;\n  x = 1;\nendsub;]]></qorcode></subroutine>\n.\n' >"$dir/line1.txt"
out=$(timeout 60 "$qk" subroutines --library d="$dir/lib" "$dir/line1.txt" 2>&1)
[[ "$out" == *'1:19: ERROR: Syntax error: found "x"'* ]] ||
  { echo "FAIL (line1): $out"; fails=$((fails + 1)); }
# A source cut short is reported just past its last character, not at the
# start of a line after it.
printf 'NewEntry d.subs.pkg\nCheckEntry\n<subroutine><qorcode><![CDATA[subroutine bad(x);\n  x = 1;\nendsub]]></qorcode></subroutine>\n.\n' >"$dir/end.txt"
out=$(timeout 60 "$qk" subroutines --library d="$dir/lib" "$dir/end.txt" 2>&1)
[[ "$out" == *'3:7: ERROR: Syntax error: found the end of the input; expected ";".'* ]] ||
  { echo "FAIL (end): $out"; fails=$((fails + 1)); }

check names 0 "> NewEntry rc=0
<subroutine name=\"\" package=\"\" kind=\"\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><errormsg><![CDATA[Invalid package name: 'd.subs'. Package name must be of form 'libname.catalog.package'.]]></errormsg></subroutine>
> NewPackage rc=0
<package id=\"a.b.c.d\" ><errormsg><![CDATA[Invalid Package entry name: 'a.b.c.d'. Package entry name must be of form 'libname.catalog.pkg'.]]></errormsg></package>
> NewPackage rc=0
<package id=\"zz.cat.pkg\"  isEditable=\"false\"><errormsg></errormsg></package>
> CheckEntry rc=0
<subroutine name=\"\" package=\"pkg\" kind=\"\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><errormsg><![CDATA[Improper XML code: mismatched tag (line 1, column 23)]]></errormsg></subroutine>" \
'NewEntry d.subs
NewPackage "a.b.c.d"
NewPackage zz.cat.pkg
CheckEntry
<subroutine><qorcode></x></subroutine>
.'

# Element names: a namespace prefix does not matter, only the local name;
# a Subroutine element (other case) and a QORCODE element are not read.
# Array arguments: the element count when every dimension is given.
check elements 0 "> NewEntry rc=0
<subroutine name=\"\" package=\"pkg\" kind=\"\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><errormsg></errormsg></subroutine>
> CheckEntry rc=0
<subroutine name=\"s\" package=\"pkg\" kind=\"k1\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[subroutine s(a[3], b[*], v[2,3]);
  outargs b;
  b[1] = a[1];
endsub;]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"a\" iotype=\"input\" type=\"num[3]\"/><variable name=\"b\" iotype=\"output\" type=\"num[]\"/><variable name=\"v\" iotype=\"input\" type=\"num[6]\"/><return type=\"void\"/><errormsg></errormsg></subroutine>
> CheckEntry rc=0
<subroutine name=\"t\" package=\"pkg\" kind=\"k1\" description=\"\" isEditable=\"false\"><qorcode><![CDATA[subroutine t(x);
endsub;]]></qorcode><syntax valid=\"true\"/><parsemsg></parsemsg><variable name=\"x\" iotype=\"input\" type=\"num\"/><return type=\"void\"/><errormsg></errormsg></subroutine>" \
'NewEntry d.subs.pkg
CheckEntry
<q:subroutine xmlns:q="urn:x" kind="k1"><q:qorcode>subroutine s(a[3], b[*], v[2,3]);
  outargs b;
  b[1] = a[1];
endsub;</q:qorcode></q:subroutine>
.
CheckEntry
<Subroutine kind="k2"><qorcode>subroutine t(x);
endsub;</qorcode><QORCODE>ignored</QORCODE></Subroutine>
.'

# GetPackage of a package qk store --outcat wrote: its routines in their
# order, ids from the entry names, argument types and directions, returns;
# a package and a catalog that do not exist; a library not assigned.
cat >"$dir/pkg.qk" <<'PROG'
function sq(x);
  return (x * x);
endfunc;
subroutine acc(x, t, a[*], s $);
  outargs t;
  t = t + x;
endsub;
function greet(name $) $ 20;
  return ('hi ' || name);
endfunc;
PROG
"$qk" store --library d="$dir/lib" --outcat d.subs.pkg "$dir/pkg.qk" >/dev/null 2>&1 || { echo "FAIL: store"; fails=$((fails + 1)); }
check package 0 "> GetPackage rc=0
<package id=\"d.subs.pkg\"  isEditable=\"true\"><subroutine name=\"sq\" id=\"d.subs.SQ\" kind=\"\" description=\"\" isEditable=\"true\"><variable name=\"x\" type=\"NUM\" IOType=\"input\"/><return type=\"num\"/></subroutine><subroutine name=\"acc\" id=\"d.subs.ACC\" kind=\"\" description=\"\" isEditable=\"true\"><variable name=\"x\" type=\"NUM\" IOType=\"input\"/><variable name=\"t\" type=\"NUM\" IOType=\"output\"/><variable name=\"a\" type=\"NUM[*]\" IOType=\"input\"/><variable name=\"s\" type=\"CHAR\" IOType=\"input\"/><return type=\"void\"/></subroutine><subroutine name=\"greet\" id=\"d.subs.GREET\" kind=\"\" description=\"\" isEditable=\"true\"><variable name=\"name\" type=\"CHAR\" IOType=\"input\"/><return type=\"char\"/></subroutine><errormsg></errormsg></package>
> GetPackage rc=0
<package id=\"d.subs.none\"  isEditable=\"true\"><errormsg><![CDATA[Unable to open package entry 'd.subs.none': The catalog has no entry of that name and type.]]></errormsg></package>
> GetPackage rc=0
<package id=\"d.nocat.pkg\"  isEditable=\"true\"><errormsg><![CDATA[Unable to open catalog 'd.nocat': The catalog does not exist.]]></errormsg></package>
> GetPackage rc=0
<package id=\"zz.subs.pkg\"  isEditable=\"false\"><errormsg><![CDATA[Unable to open catalog 'zz.subs': No library of that libref is assigned.]]></errormsg></package>" \
'GetPackage d.subs.pkg
GetPackage d.subs.none
GetPackage d.nocat.pkg
GetPackage zz.subs.pkg'
[ "$(sqlite3 "$dir/lib/qklibrary.sqlite" "SELECT count(*) FROM \"qk\$catalog\" WHERE name = 'NOCAT'")" = 0 ] ||
  { echo "FAIL (package): the update test left the catalog NOCAT"; fails=$((fails + 1)); }

# The first call of an instance cannot be CheckEntry: rc 1, no document, exit 2.
check first 2 "> CheckEntry rc=1" 'CheckEntry
<subroutine/>
.'

# Malformed files run nothing.
check unknown 64 "qk: subroutines: $dir/unknown.txt: line 2: 'GetThing' is not a method of Subroutines" 'NewEntry d.c.p
GetThing x'
check count 64 "qk: subroutines: $dir/count.txt: line 1: GetEntry takes 2 arguments" 'GetEntry d.c.e'
check quote 64 "qk: subroutines: $dir/quote.txt: line 1: a quoted argument is not closed" 'NewEntry "d.c.p'
check noend 64 "qk: subroutines: $dir/noend.txt: line 1: the document of SaveEntry has no ending line '.'" 'SaveEntry
<subroutine/>'

# A NUL byte would cut a request or a document short where it is handed on,
# and a folder is no file: both are refused before anything runs.
printf 'NewEntry d.c.p\0x\n' >"$dir/nul.txt"
out=$(timeout 60 "$qk" subroutines --library d="$dir/lib" "$dir/nul.txt" 2>&1)
[ $? = 64 ] && [ "$out" = "qk: subroutines: $dir/nul.txt: line 1: holds a NUL byte" ] ||
  { echo "FAIL (nul): $out"; fails=$((fails + 1)); }
out=$(timeout 60 "$qk" subroutines --library d="$dir/lib" "$dir/lib" 2>&1)
[ $? = 1 ] && [ "$out" = "qk: cannot read '$dir/lib': Is a directory" ] ||
  { echo "FAIL (folder): $out"; fails=$((fails + 1)); }

# No component: exit 1.
mkdir "$dir/empty"
check noload 1 "qk: subroutines: the component DRAVOC cannot be loaded (status 0x803FC004)" 'NewEntry d.c.p' QK_MODULE_DIR="$dir/empty"

[ "$fails" -eq 0 ] && echo "qk_subroutines: all passed"
exit "$fails"
