#!/usr/bin/env bash
# The debugger's costs, measured through `qk run` and `qk debug`:
#  (a) the hook per statement on thread 0 under `go` with ten breakpoints
#      never reached, against one lookup of a 16-byte key in a ten-key
#      std::unordered_map (g++ -O2);
#  (b) threads 1-3 of four under `go` against the same program without
#      the debugger (thread 0 runs one iteration, threads 1-3 the loop, so
#      the process's CPU time is theirs), and against the loop in C (gcc
#      -O2);
#  (c) 10,000 `go -n 1` round trips against a loopback TCP echo of 100
#      bytes in C (gcc -O2);
#  (d) the CPU time of qk held 10 s at a stop;
#  (e) thread 0 idle under `go` (breakpoints in a routine never called, and
#      one on the main program's last line) against the same program
#      without the debugger: process CPU time, medians of 5.
#   QK=path/to/qk (default build/bin/qk)  N=loop statements (default 20000000)
set -euo pipefail
cd "$(dirname "$0")/.."
QK=${QK:-${BUILD_DIR:-build}/bin/qk}
N=${N:-20000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cpu() { /usr/bin/time -f "%U %S" -o "$dir/t" "$@" >/dev/null 2>&1 || true; awk '{print $1 + $2}' "$dir/t"; }

# The loop runs 2 statements an iteration (the DO and the assignment).
# The function's ten assignments are on lines 2-11, one breakpoint each.
cat >"$dir/loop.qk" <<QK
function never(v);
  a = v;
  b = a;
  c = b;
  d = c;
  e = d;
  f = e;
  g = f;
  h = g;
  k = h;
  m = k;
  return(m);
endsub;
s = 0;
do i = 1 to $((N / 2));
  s = s + i;
end;
put s=;
QK
{ for l in 2 3 4 5 6 7 8 9 10 11; do echo "break -f never -n $l"; done; echo go; } >"$dir/go.cmd"
plain=$(cpu "$QK" run "$dir/loop.qk")
dbg=$(cpu "$QK" debug --commands "$dir/go.cmd" "$dir/loop.qk")
cat >"$dir/map.cpp" <<'CPP'
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
int main() {
    std::unordered_map<std::string, int> m;
    for (int k = 0; k < 10; k++) m["main.never.1000" + std::to_string(k)] = k;
    std::string key = "main.CMPMAIN.123";  // 16 bytes, absent
    volatile long hits = 0;
    const long n = 20000000;
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < n; i++) { key[15] = char('0' + (i & 7)); hits += m.count(key); }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.2f\n", s * 1e9 / n);
}
CPP
g++ -O2 -o "$dir/map" "$dir/map.cpp"
mapns=$("$dir/map")
awk "BEGIN{h=($dbg-$plain)*1e9/$N; printf \"(a) hook per statement %.1f ns, map lookup %.1f ns: %.1fx\n\", h, $mapns, h/$mapns}"

cat >"$dir/t3.qk" <<QK
n = $((N / 2));
if _threadid_ = 1 then n = 1;
s = 0;
do i = 1 to n;
  s = s + i;
end;
put _threadid_= s=;
QK
echo go >"$dir/g.cmd"
cat >"$dir/t3.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
    long n = atol(argv[1]);
    volatile double sink;
    double s = 0;
    for (double i = 1; i <= n; i += 1) s = s + i;
    sink = s;
    printf("%g\n", sink);
    return 0;
}
C
gcc -O2 -o "$dir/t3c" "$dir/t3.c"
# Medians of 5 runs each (start-up and compile included in both).
med() { for r in 1 2 3 4 5; do cpu "$@"; done | sort -n | sed -n 3p; }
plain4=$(med "$QK" run --threads 4 "$dir/t3.qk")
dbg4=$(med "$QK" debug --threads 4 --commands "$dir/g.cmd" "$dir/t3.qk")
c3=$(med "$dir/t3c" $((3 * N / 2)))
awk "BEGIN{printf \"(b) threads 1-3: %.2f s with the debugger, %.2f s without: %.2fx; C -O2 %.3f s: %.1fx\n\", $dbg4, $plain4, $dbg4/$plain4, $c3, $dbg4/$c3}"

echo 'x = 0;' >"$dir/rt.qk"
for i in $(seq 1 10000); do echo "x = x + 1;"; done >>"$dir/rt.qk"
for i in $(seq 1 10000); do echo "go -n 1"; done >"$dir/rt.cmd"
/usr/bin/time -f %e -o "$dir/t" "$QK" debug --commands "$dir/rt.cmd" "$dir/rt.qk" >/dev/null 2>&1 || true
rtall=$(cat "$dir/t")
# Less the same session with quit alone (start-up and the compile of the
# 10,001 statements).
echo quit >"$dir/quit.cmd"
/usr/bin/time -f %e -o "$dir/t" "$QK" debug --commands "$dir/quit.cmd" "$dir/rt.qk" >/dev/null 2>&1 || true
rt=$(awk "BEGIN{print $rtall - $(cat "$dir/t")}")
cat >"$dir/echo.c" <<'C'
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
int main(void) {
    int l = socket(AF_INET, SOCK_STREAM, 0), one = 1;
    struct sockaddr_in a = {0}; socklen_t al = sizeof a;
    a.sin_family = AF_INET; a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(l, (struct sockaddr *)&a, sizeof a); listen(l, 1); getsockname(l, (struct sockaddr *)&a, &al);
    char b[100] = {0};
    if (fork() == 0) {
        int c = accept(l, 0, 0); setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (;;) { int got = 0, n; while (got < 100 && (n = read(c, b + got, 100 - got)) > 0) got += n;
                   if (got < 100) return 0; write(c, b, 100); }
    }
    int s = socket(AF_INET, SOCK_STREAM, 0); connect(s, (struct sockaddr *)&a, sizeof a);
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    struct timespec t0, t1; clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int i = 0; i < 10000; i++) { write(s, b, 100); int got = 0, n; while (got < 100 && (n = read(s, b + got, 100 - got)) > 0) got += n; }
    clock_gettime(CLOCK_MONOTONIC, &t1); close(s); wait(0);
    printf("%.3f\n", (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9);
    return 0;
}
C
gcc -O2 -o "$dir/echo" "$dir/echo.c"
echo_s=$("$dir/echo")
awk "BEGIN{printf \"(c) 10,000 go -n 1: %.2f s, TCP echo %.3f s: %.1fx\n\", $rt, $echo_s, $rt/$echo_s}"

echo "x = 1;" >"$dir/one.qk"
held=$( { sleep 10; echo quit; } | /usr/bin/time -f "%U %S" -o "$dir/t" "$QK" debug "$dir/one.qk" >/dev/null 2>&1; awk '{print $1 + $2}' "$dir/t")
echo "(d) CPU time of qk debug and its program held 10 s at a stop: ${held} s"

# (e) The main program's statements pass the statement filter: the hook is
# called only every few hundred statements, to look for a pause.
echo "break -n 5" >"$dir/last.cmd"
echo go >>"$dir/last.cmd"
printf 's = 0;\ndo i = 1 to %d;\n  s = s + i;\nend;\nput s=;\n' $((N / 2)) >"$dir/plain.qk"
idle0=$(med "$QK" run "$dir/loop.qk")
idle1=$(med "$QK" debug --commands "$dir/go.cmd" "$dir/loop.qk")
last0=$(med "$QK" run "$dir/plain.qk")
last1=$(med "$QK" debug --commands "$dir/last.cmd" "$dir/plain.qk")
awk "BEGIN{printf \"(e) thread 0 idle: breakpoints elsewhere %.2fx (%.2f s against %.2f s), one on the last line %.2fx (%.2f s against %.2f s)\n\", $idle1/$idle0, $idle1, $idle0, $last1/$last0, $last1, $last0}"
