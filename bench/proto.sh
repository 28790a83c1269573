#!/usr/bin/env bash
# PROC PROTO and prototype packages.
#  (a) The compile test of 200 EXTERNC functions: a PROC PROTO step with 200
#      functions and their source, without PACKAGE= (nothing stored), less
#      the same step without the EXTERNC blocks, against tcc compiling the
#      same C text (the standard prototypes, the 200 prototypes and sources)
#      to an object file.
#  (b) Set-up of a ZUND step whose CMPLIB= names 20 libraries that each hold
#      a 200-function package (the rows read, parsed and registered), less
#      the same step without CMPLIB=, against a C program at -O2 that reads
#      the same rows with SQLite's C API and parses every value with expat.
# Times are user + system CPU seconds of R runs (default 20), per run.
#   QK=path/to/qk (default build-bench/bin/qk)  R=runs
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build-bench}/bin/qk}
R=${R:-20}
dir=$(mktemp -d /tmp/qkp.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/lib"
cpu() { /usr/bin/time -f "%U %S" -o "$dir/t" "$@" >/dev/null 2>&1 || true; awk '{print $1 + $2}' "$dir/t"; }
runs() {
  local total=0 t
  for _ in $(seq "$R"); do
    t=$(cpu "$@")
    total=$(echo "$total + $t" | bc -l)
  done
  echo "scale=6; $total / $R" | bc -l
}

# (a)
{
  echo "proc proto;"
  for k in $(seq 200); do echo "double f$k(double x, int n);"; done
  for k in $(seq 200); do
    printf 'externc f%d;\ndouble f%d(double x, int n) { double s = 0; int i; for (i = 0; i < n; i++) s += x * %d + i; return s; }\nexterncend;\n' "$k" "$k" "$k"
  done
  echo "run;"
} >"$dir/test.qk"
grep -v -e '^externc' -e '^double f[0-9]*(double x, int n) {' "$dir/test.qk" >"$dir/parse.qk"
{
  for f in sin cos tan atan exp log log10 sqrt ceil floor fabs; do echo "double $f(double);"; done
  echo "double atan2(double,double); double pow(double,double); double fmod(double,double);"
  for k in $(seq 200); do echo "double f$k( double, int );"; done
  for k in $(seq 200); do
    printf 'double f%d(double x, int n) { double s = 0; int i; for (i = 0; i < n; i++) s += x * %d + i; return s; }\n' "$k" "$k"
  done
} >"$dir/same.c"
with=$(runs "$QK" job "$dir/test.qk")
without=$(runs "$QK" job "$dir/parse.qk")
tcc=$(runs tcc -c -o "$dir/same.o" "$dir/same.c")
test=$(echo "$with - $without" | bc -l)
printf '(a) compile test of 200 EXTERNC functions: %.4f s (step %.4f s, without EXTERNC %.4f s); tcc -c %.4f s; ratio %.2fx\n' \
  "$test" "$with" "$without" "$tcc" "$(echo "$test / $tcc" | bc -l)"

# (b) One package of 200 functions with LINK-free prototypes and source,
# stored in 20 libraries.
{
  for l in $(seq 20); do
    echo "proc proto package=l.pk$l.p$l;"
    for k in $(seq 200); do echo "double g${l}_$k(double x, double *y / iotype=output, int n) label='function $k';"; done
    echo "run;"
  done
} >"$dir/store.qk"
"$QK" job --library l="$dir/lib" "$dir/store.qk" >/dev/null
printf 'options cmplib=(%s);\nproc zund;\ny = 1;\nrun;\n' "$(for l in $(seq 20); do printf 'l.pk%d ' "$l"; done)" >"$dir/use.qk"
printf 'proc zund;\ny = 1;\nrun;\n' >"$dir/bare.qk"
cat >"$dir/ref.c" <<'C'
#include <expat.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
static long elements;
static void start(void *u, const char *name, const char **attrs) { (void)u; (void)name; (void)attrs; elements++; }
static void end(void *u, const char *name) { (void)u; (void)name; }
int main(int argc, char **argv) {
    sqlite3 *db;
    if (argc < 2 || sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) return 1;
    for (int l = 1; l <= 20; l++) {
        char sql[128];
        snprintf(sql, sizeof sql, "SELECT _Key_, Type, Name, Continue, Value FROM pk%d WHERE Owner='PROTO' ORDER BY Sequence", l);
        sqlite3_stmt *st;
        if (sqlite3_prepare_v2(db, sql, -1, &st, NULL) != SQLITE_OK) return 1;
        XML_Parser p = NULL;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char *type = (const char *)sqlite3_column_text(st, 1);
            double cont = sqlite3_column_double(st, 3);
            const char *v = (const char *)sqlite3_column_text(st, 4);
            if (type && strcmp(type, "ExternCSrcCode") == 0) continue;
            if (!p) {
                p = XML_ParserCreate(NULL);
                XML_SetElementHandler(p, start, end);
            }
            int last = cont == 0 || cont == 2;
            XML_Parse(p, v, (int)strlen(v), last);
            if (last) {
                XML_ParserFree(p);
                p = NULL;
            }
        }
        if (p) XML_ParserFree(p);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    printf("%ld\n", elements);
    return 0;
}
C
gcc -O2 -o "$dir/ref" "$dir/ref.c" -lsqlite3 -lexpat
use=$(runs "$QK" job --library l="$dir/lib" "$dir/use.qk")
bare=$(runs "$QK" job --library l="$dir/lib" "$dir/bare.qk")
ref=$(runs "$dir/ref" "$dir/lib/qklibrary.sqlite")
setup=$(echo "$use - $bare" | bc -l)
printf '(b) set-up with 20 libraries of 200 functions: %.4f s (step %.4f s, without CMPLIB= %.4f s); SQLite + expat %.4f s; ratio %.2fx\n' \
  "$setup" "$use" "$bare" "$ref" "$(echo "$setup / $ref" | bc -l)"
