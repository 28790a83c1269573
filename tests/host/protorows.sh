# protorows.sh - sourced by the scripts that write prototype packages as rows
# of a library data set with sqlite3 (tests/host/qk_externc.sh, bench/
# externc.sh): $db names the library's SQLite file.
# rows DS < "KEY|TYPE|NAME|VALUE" lines: one package data set.
rows() {
  local ds=$1 n=0 key type name value
  sqlite3 "$db" "CREATE TABLE IF NOT EXISTS \"qk\$datasets\" (\"MEMBER\" CHAR(32), \"TYPE\" CHAR(8), \"NOBS\" DOUBLE, \"DELETED\" DOUBLE, \"FLAGS\" DOUBLE);
CREATE TABLE \"$ds\" (\"_Key_\" CHAR(65), \"Owner\" CHAR(32), \"Sequence\" DOUBLE, \"Type\" CHAR(32), \"Subtype\" CHAR(32), \"Name\" CHAR(128), \"Continue\" DOUBLE, \"NValue\" DOUBLE, \"Encoded\" DOUBLE, \"Value\" CHAR(1024));"
  while IFS='|' read -r key type name value; do
    sqlite3 "$db" "INSERT INTO \"$ds\" VALUES('$key','PROTO',$n,'$type','','$name',0,'.','.','${value//\'/\'\'}');"
    n=$((n + 1))
  done
  sqlite3 "$db" "INSERT INTO \"qk\$datasets\" VALUES('$ds','YAVMODEL',$n,0,0);"
}
# hdr KEY [NOSIGNALS]: the package header row.
hdr() { echo "$1|ProtoHeader|$1|<L n=\"ProtoHeader\"><N n=\"Version\">1</N><N n=\"NoSignals\">${2:-0}</N><S n=\"Regname\"><![CDATA[$1]]></S></L>"; }
link() { echo "$1|Link||<L n=\"IncLibs\"><L n=\"Link\"><S n=\"Modname\"><![CDATA[$2]]></S></L></L>"; }
# fn KEY NAME RETCODE RTMOD0 PROTOTYPE ARGS...: each ARG is name:code:mod0:mod1
# (BRIDGE=1 in the environment: a bridged function).
fn() {
  local key=$1 name=$2 ret=$3 rtmod=$4 proto=$5 args="" a n c m0 m1 count=0
  shift 5
  for a in "$@"; do
    IFS=: read -r n c m0 m1 <<<"$a"
    args+="<L n=\"Argument\"><S n=\"ArgName\"><![CDATA[$n]]></S><N n=\"ArgCode\">$c</N><N n=\"Mod0\">$m0</N><N n=\"Mod1\">$m1</N></L>"
    count=$((count + 1))
  done
  echo "$key|Function|$name|<L n=\"Function\"><S n=\"Name\"><![CDATA[$name]]></S><N n=\"RetCode\">$ret</N><N n=\"RTMod0\">$rtmod</N><N n=\"NumParms\">$count</N>${BRIDGE:+<N n=\"Bridge\">1</N>}<L n=\"Prototype\"><S n=\"SrcCode\"><![CDATA[$proto]]></S></L><L n=\"Parameters\">$args</L></L>"
}

