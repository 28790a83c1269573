#!/usr/bin/env bash
# Text is UTF-8 on every path: a job step's source text reads as qk run
# reads it ('été' is three characters, length('éé') 2), and non-ASCII text
# comes back byte for byte from an OUT= data set, an OUTLIB= package, a
# catalog package (qk store --outcat), a model document (--document,
# MODEL=), a subroutine document saved and read back twice (qk
# subroutines SaveEntry, GetEntry) and a PROC PROTO package (labels,
# string options and its C source).
set -uo pipefail
source "$(dirname "$0")/jobstep.sh"
db="$dir/lib/qklibrary.sqlite"
hex() { printf '%s' "$1" | xxd -p -u | tr -d '\n'; }

cat >"$dir/text.qk" <<'JOB'
proc zund out=d.words outlib=d.funcs.txt;
  function greet(n $) $ 40;
    return ('grüße, ' || n);
  endfunc;
  length s $ 12;
  s = 'été'; n = length('éé'); k = length(s);
  put s= n= k=;
run;
options cmplib=d.funcs;
proc zund;
  g = greet('Åsa');
  put g=;
run;
JOB
run text
status text 0
has text "s=été n=2 k=3"
has text "g=grüße, Åsa"
got=$(sqlite3 "$db" "SELECT hex(s), n, k FROM words")
[ "$got" = "$(hex 'été')|2.0|3.0" ] || fail text "OUT= row: $got"
printf 's = %s;\nn = length(%s);\nput s= n=;\n' "'été'" "'éé'" >"$dir/plain.qk"
out=$(timeout 60 "$qk" run "$dir/plain.qk" 2>&1)
[ "$out" = "s=été n=2" ] || fail text "qk run: $out"

# A model document keeps the statement text as written.
printf "length w \$ 16;\nw = 'naïve café';\nput w=;\n" >"$dir/model.qk"
timeout 60 "$qk" store --library d="$dir/lib" --outcat d.models --document m1 "$dir/model.qk" >"$dir/store.out" 2>&1 ||
  fail store "qk store --document: $(cat "$dir/store.out")"
cat >"$dir/load.qk" <<'JOB'
proc zund model=d.models.m1;
run;
JOB
run load
status load 0
has load "w=naïve café"
got=$(sqlite3 "$db" "SELECT count(*) FROM \"qk\$catrecord\" WHERE catalog = 'MODELS' AND instr(data, CAST('naïve café' AS BLOB)) > 0")
[ "$got" = 1 ] || fail load "the document does not hold the text as UTF-8"

# A subroutine document saved, read back, saved again and read again.
doc='<subroutine kind="text"><qorcode>function hey(s $) $ 20;
  return (s || '"'"' señor'"'"');
endfunc;</qorcode></subroutine>'
printf 'NewPackage d.subs.tools\nSaveEntry\n%s\n.\nGetEntry d.subs.SUBR0 tools\n' "$doc" >"$dir/req1.txt"
timeout 60 "$qk" subroutines --library d="$dir/lib" "$dir/req1.txt" >"$dir/req1.out" 2>&1 || fail req1 "first save"
sed -n '/^> GetEntry/,$p' "$dir/req1.out" | grep -qF "' señor'" || fail req1 "GetEntry does not give the text back"
printf 'NewPackage d.subs.tools\nSaveEntry\n%s\n.\nGetEntry d.subs.SUBR0 tools\n' "$doc" >"$dir/req2.txt"
timeout 60 "$qk" subroutines --library d="$dir/lib" "$dir/req2.txt" >"$dir/req2.out" 2>&1 || fail req2 "second save"
[ "$(sed -n '/^> GetEntry/,$p' "$dir/req1.out")" = "$(sed -n '/^> GetEntry/,$p' "$dir/req2.out")" ] ||
  fail req2 "the second save changed the text"
printf 'h = hey(%s);\nput h=;\n' "'olé'" >"$dir/call.qk"
out=$(timeout 60 "$qk" run --library d="$dir/lib" --cmplib d.subs "$dir/call.qk" 2>&1)
[ "$out" = "h=olé señor" ] || { echo "FAIL (call): $out"; fails=$((fails + 1)); }

# PROC PROTO: labels and the C source keep their characters; a label's
# limit counts characters (40 for an argument), not bytes.
arg40=$(printf 'é%.0s' $(seq 40))
cat >"$dir/proto.qk" <<JOB
proc proto package=d.protos.txt label='Paquet à café';
  double glyphs(double x '$arg40') label='Compte « é »';
  externc glyphs;
  double glyphs(double x) { const char *s = "é€"; int n = 0; while (s[n]) n++; return x + n; }
  externcend;
run;
options cmplib=d.protos;
proc zund;
  y = glyphs(1);
  put y=;
run;
JOB
run proto
status proto 0
has proto "y=6"
hasnot proto "[673/1482]"
for want in "Paquet à café" "Compte « é »" "$arg40" 'const char *s = "é€";'; do
  sqlite3 "$db" "SELECT count(*) FROM protos WHERE instr(Value, '$want') > 0" | grep -qx '[1-9]' ||
    fail proto "no row holds the text $want as UTF-8"
done
sqlite3 "$db" "SELECT count(*) FROM protos WHERE instr(Value, CAST(X'C383' AS TEXT)) > 0" | grep -qx 0 ||
  fail proto "a row holds text widened byte by byte"

exit $((fails > 0))
