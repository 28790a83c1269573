#!/usr/bin/env bash
# Prototype packages of the older document form: tagged documents in
# catalog entries of type DOVA32, in the catalog of a CMPLIB= name that is
# no data set, load like stored packages (a structure and a function with
# its C source, called from a ZUND step).  Nothing of this system writes
# that form: the fixture documents are written here, straight into the
# library's catalog tables.  Damaged documents (members of another kind,
# names that are no C names, counts and dimensions the document cannot
# hold) are refused with a message and drop their package.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
unplaced=1  # these texts check what the messages say, not their places
source "$(dirname "$0")/qk_externc_values.sh"

lib="$dir/lib"
mkdir -p "$lib"
db="$lib/qklibrary.sqlite"
ended() { echo "NOTE: Step $1 (ZUND) ended with return code $2."; }

# putdoc CATALOG ENTRY FILE: the file's text as the entry's one record.
putdoc() {
  sqlite3 "$db" "CREATE TABLE IF NOT EXISTS \"qk\$catalog\" (name TEXT COLLATE NOCASE PRIMARY KEY, created REAL);
CREATE TABLE IF NOT EXISTS \"qk\$catentry\" (catalog TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, type TEXT COLLATE NOCASE, description TEXT, created REAL, updated REAL, size INTEGER, version TEXT, PRIMARY KEY (catalog, name, type));
CREATE TABLE IF NOT EXISTS \"qk\$catrecord\" (catalog TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, type TEXT COLLATE NOCASE, seq INTEGER, rtype INTEGER, data BLOB, PRIMARY KEY (catalog, name, type, seq)) WITHOUT ROWID;
INSERT OR IGNORE INTO \"qk\$catalog\" VALUES ('$1', 0);
INSERT OR REPLACE INTO \"qk\$catentry\" VALUES ('$1', '$2', 'DOVA32', '', 0, 0, length(readfile('$3')), '    ');
INSERT OR REPLACE INTO \"qk\$catrecord\" VALUES ('$1', '$2', 'DOVA32', 0, 1, readfile('$3'));" ||
    { echo "FAIL: sqlite3"; exit 1; }
}

# doc FUNCS-ITEM [STRUCTS-ITEM]: a document of one function and one
# structure.
doc() {
  cat <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<qkdoc version="1" root="PROTO">
  <t name="VERSION">1</t>
  <t name="REGNAME">legacy</t>
  <l name="FUNCS">$1</l>
  <l name="STRUCTS">${2:-$struct}</l>
</qkdoc>
EOF
}
norm1='<l name="norm1"><t name="FNCNAME">norm1</t><i name="RETCODE">2</i><s name="FLAG1">1</s>
  <l name="PROTO"><t>double norm1( struct pt * );</t></l>
  <l name="EXTERNCSRC"><t>double norm1(struct pt *p) { return p-&gt;x + p-&gt;y + p-&gt;n; }</t></l>
  <l name="ARGS"><l name="p"><i name="ARGCODE">8</i><s name="MODIFIER">32</s><s name="FLAG1">3</s><t name="STRNAME">pt</t></l></l></l>'
struct='<l name="pt"><t name="FNCNAME">pt</t><i name="STRUCTN">0</i>
  <l name="ARGS"><l name="x"><i name="ARGCODE">2</i></l><l name="y"><i name="ARGCODE">2</i></l><l name="n"><i name="ARGCODE">5</i></l></l>
  <l name="STRUCTTEXT"><t>struct pt {</t><t>   double x;</t><t>   double y;</t><t>   int n;</t><t>};</t></l></l>'

# 1. A structure and a function, loaded and called (r = x + y + n).
doc "$norm1" >"$dir/good.xml"
putdoc leg e1 "$dir/good.xml"
cat >"$dir/call.qk" <<'EOF'
options cmplib=l.leg;
proc zund;
  struct pt p;
  p.x = 1.5; p.y = 2; p.n = 3;
  r = norm1(p);
  put r=;
run;
EOF
expect 0 "

The ZUND Procedure
${STRUCT_PT%% *}
$(ended 1 0)" job --library l="$lib" "$dir/call.qk"

# INLIB= of the step names the catalog as well.
sed -e '/^options cmplib/d' -e 's/^proc zund;/proc zund inlib=l.leg;/' "$dir/call.qk" >"$dir/inlib.qk"
expect 0 "

The ZUND Procedure
${STRUCT_PT%% *}
$(ended 1 0)" job --library l="$lib" "$dir/inlib.qk"

# CMPLIB= and INLIB= name the same catalog: its packages, read once for
# CMPLIB=, are neither looked for again nor read twice.
sed -e 's/^proc zund;/proc zund inlib=l.leg;/' "$dir/call.qk" >"$dir/both.qk"
expect 0 "

The ZUND Procedure
${STRUCT_PT%% *}
$(ended 1 0)" job --library l="$lib" "$dir/both.qk"

# With CMPMODEL=XML packages are kept in data sets only: no catalog is read.
printf 'options cmpmodel=xml cmplib=l.leg;\nproc zund;\nr = norm1(1);\nrun;\n' >"$dir/xmlonly.qk"
expect 1 "

The ZUND Procedure
ERROR: Function NORM1 not found.
$(ended 1 1012)" job --library l="$lib" "$dir/xmlonly.qk"

# A library data set without prototype rows (a function package) reads the
# catalog of its name as well; named twice, it is read once.
printf 'proc zund outlib=l.mix.pkg;\nfunction g(x);\nreturn (x + 1);\nendfunc;\nrun;\n' >"$dir/mix1.qk"
expect 0 "

The ZUND Procedure
$(ended 1 0)" job --library l="$lib" "$dir/mix1.qk"
putdoc mix e1 "$dir/good.xml"
sed -e 's/cmplib=l.leg/cmplib=(l.mix l.mix)/' -e 's/r = norm1(p);/r = norm1(p); s = g(1);/' -e 's/put r=;/put r= s=;/' \
  "$dir/call.qk" >"$dir/mix2.qk"
expect 0 "

The ZUND Procedure
${STRUCT_PT%% *} s=2
$(ended 1 0)" job --library l="$lib" "$dir/mix2.qk"

# 2. Damaged documents: the message, and the package is not used (the good
# document beside the damaged one included).  Each case: the function item
# | the structure item (empty: the good one) | the reason.
missing="ERROR: Function NORM1 not found."
while IFS='|' read -r func st why; do
  if [ "$func" = text ]; then echo "$st" >"$dir/bad.xml"; else doc "$func" "$st" >"$dir/bad.xml"; fi
  sqlite3 "$db" "DELETE FROM \"qk\$catentry\" WHERE catalog='bad'; DELETE FROM \"qk\$catrecord\" WHERE catalog='bad'"
  putdoc bad e1 "$dir/good.xml"
  putdoc bad e2 "$dir/bad.xml"
  printf 'options cmplib=l.bad;\nproc zund;\nr = norm1(1);\nrun;\n' >"$dir/bad.qk"
  expect 1 "ERROR: The prototype document L.BAD.E2 is damaged ($why): the package L.BAD is not used.


The ZUND Procedure
$missing
$(ended 1 1012)" job --library l="$lib" "$dir/bad.qk"
done <<'EOF'
<l name="f"><t name="FNCNAME">a;b</t></l>||the function name 'a;b' is no C name of at most 128 characters
<l name="f"><t name="FNCNAME">f</t><t name="RETCODE">2</t></l>||the member RETCODE is of another kind
<l name="f"><t name="FNCNAME">f</t><i name="RETCODE">99</i></l>||the result type 99 is no type code
<l name="f"><t name="FNCNAME">f</t><l name="ARGS"><t name="x">1</t></l></l>||an entry of the list ARGS is of another kind
<l name="f"><t name="FNCNAME">f</t><l name="ARGS"><l name="x"><i name="ARGCODE">2</i><i name="DIM1">-1</i></l></l></l>||a dimension is below 0 or above 16777216
<l name="f"><t name="FNCNAME">f</t><l name="ARGS"><l name="x"><i name="ARGCODE">2</i><i name="DIM2">16777217</i></l></l></l>||a dimension is below 0 or above 16777216
<l name="f"><t name="FNCNAME">f</t><l name="PROTO"><i>1</i></l></l>||an entry of the list PROTO is of another kind
<t name="f">not an item</t>||an entry of the list FUNCS is of another kind
<l name="f"><t name="FNCNAME">f</t></l>|<l name="pt"><t name="FNCNAME">pt</t><i name="STRUCTN">1</i></l>|the structure number 1 of pt is not below the number of structures
text|<doc>no tagged document</doc>|line 1: the root element is not <qkdoc>
EOF

# 3. CONVERTPROTO: each document of a catalog becomes a package of rows
# named by its registration name (its stored text lines kept), called as
# any other; a damaged catalog converts nothing, one without documents is
# said to be empty, and a missing one cannot be loaded.
sqlite3 "$db" "INSERT OR IGNORE INTO \"qk\$catalog\" VALUES ('empty', 0)"
cat >"$dir/conv.qk" <<'EOF'
proc proto;
  convertproto l.leg l.conv;
  convertproto l.bad l.conv2;
  convertproto l.empty l.conv3;
  convertproto l.nocat l.conv4;
run;
EOF
sed -e 's/cmplib=l.leg/cmplib=l.conv/' "$dir/call.qk" >>"$dir/conv.qk"
expect 1 "NOTE: No PACKAGE= is given: the prototypes are checked but not saved. [673/1465]
NOTE: The prototype package LEGACY was converted to L.CONV. [673/1518]
ERROR: The prototype document L.BAD.E2 is damaged (line 1: the root element is not <qkdoc>).
ERROR: The prototype packages of l.bad could not be loaded. [673/1516]
WARNING: The catalog l.empty holds no prototype documents: nothing is converted. [673/1517]
ERROR: The prototype packages of l.nocat could not be loaded. [673/1516]
NOTE: Step 1 (PROTO) ended with return code 0.


The ZUND Procedure
${STRUCT_PT%% *}
$(ended 2 0)" job --library l="$lib" "$dir/conv.qk"
rowkinds=$(sqlite3 "$db" "SELECT group_concat(Type, ' ') FROM (SELECT Type FROM conv WHERE _Key_='LEGACY' ORDER BY Sequence)")
[ "$rowkinds" = "Header ProtoHeader Struct Elements Function Parameters ExternCSrcCode" ] ||
  { echo "FAIL: converted rows: $rowkinds"; fails=$((fails + 1)); }
others=$(sqlite3 "$db" "SELECT count(*) FROM \"qk\$datasets\" WHERE upper(MEMBER) IN ('CONV2', 'CONV3', 'CONV4')")
[ "$others" = 0 ] || { echo "FAIL: data sets written by failed conversions: $others"; fails=$((fails + 1)); }

[ "$fails" = 0 ] && echo "qk_protodoc: all passed"
exit "$fails"
