#!/usr/bin/env bash
# The files qk's options name.  --log: the last one given counts (an earlier
# one is neither created nor emptied), and a log that is a file the command
# reads or writes (the program, --commands, --import, --store, --file; the
# same file by another path or link too) is refused with exit 64 and the
# file left whole.  qk debug reads its options as every command does
# (--commands=F, --, --log), takes its program from standard input with its
# commands from a file, and refuses a folder of commands.  Paths are bytes:
# a folder, a store, a TMPDIR and a program whose names are not UTF-8 are
# opened by those very names, and messages show the odd bytes as \xHH.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
cd "$dir" || exit 1
printf 'x = 1;\nput x=;\n' >p.qk
cp p.qk keep.qk
printf 'function f(x);\n  return (x + 1);\nendsub;\n' >f.qk
printf 'y = f(3);\nput y=;\n' >call.qk
printf 'step\nquit\n' >cmds
mkdir lib

# row STATUS TEXT qk-arguments...: the status, and TEXT in the output.
row() {
  local want=$1 text=$2
  shift 2
  local out got
  out=$(timeout 120 "$qk" "$@" 2>&1 </dev/null)
  got=$?
  [ "$got" = "$want" ] && [[ "$out" == *"$text"* ]] || fail "qk $* -> exit $got, expected $want with: $text; got: $(head -3 <<<"$out")"
}

# A log that is one of the command's files.
ln -s p.qk link.qk
ln p.qk hard.qk
refused="names a file this command reads or writes
Try '"
row 64 "qk: run: --log p.qk $refused" run --log p.qk p.qk
row 64 "qk: run: --log ./p.qk $refused" run --log ./p.qk "$dir/p.qk"
row 64 "qk: check: --log link.qk $refused" check --log link.qk p.qk
row 64 "qk: run: --log hard.qk $refused" run --log=hard.qk p.qk
row 64 "qk: debug: --log cmds $refused" debug --commands cmds --log cmds p.qk
row 64 "qk: export: --log out.txt $refused" export --file out.txt --log out.txt p.qk
row 64 "qk: export: --log st $refused" export --store st --log st p.qk
row 64 "qk: run: --log st $refused" run --import st --log st
cmp -s p.qk keep.qk || fail "a refused log emptied the program: $(od -c p.qk | head -2)"
[ -e out.txt ] || [ -e st ] && fail "a refused log or output was created"
# The last --log counts; the earlier one is never made.
row 0 "" run --log first.log --log last.log p.qk
[ -e first.log ] && fail "the first of two --log was created"
[ "$(cat last.log)" = "x=1" ] || fail "the last --log holds: $(cat last.log)"
row 0 "x=1" run --log last.log --log - p.qk
[ "$(cat last.log)" = "x=1" ] || fail "a --log given before --log - was emptied"
# The log may name a file the command does not touch.
row 0 "" run --log other.log p.qk
[ "$(cat other.log)" = "x=1" ] || fail "--log other.log holds: $(cat other.log)"

# qk debug: the common option reader.
row 0 '"command":"step"' debug --commands=cmds p.qk
row 0 '"command":"step"' debug --commands cmds -- p.qk
row 0 "" debug --log debug.log --commands cmds p.qk
grep -q '"command":"step"' debug.log && grep -q '^x=1$' debug.log || fail "qk debug --log wrote: $(head -3 debug.log)"
out=$(timeout 120 "$qk" debug --commands cmds - <p.qk 2>&1)
rc=$?
[ $rc = 0 ] && grep -q '"command":"step"' <<<"$out" && grep -q '^x=1$' <<<"$out" ||
  fail "qk debug --commands cmds - (program on standard input): exit $rc: $(tail -3 <<<"$out")"
row 64 "qk: debug: the program is read from standard input; the commands need --commands FILE" debug -
row 1 "qk: debug: cannot read the commands file 'lib': Is a directory" debug --commands lib p.qk
row 64 "qk: debug: unknown option '--frob'
Try 'qk debug --help' for more information." debug --frob p.qk
row 0 "usage: qk debug" debug --help

# Paths are bytes.
odd=$'lib\xe9'
mkdir "$odd"
row 0 "Package PK" store --library "o=$odd" --outlib o.fns.pk f.qk
[ -f "$odd/qklibrary.sqlite" ] || fail "the library in $odd was not written: $(ls)"
row 0 "y=4" run --library "o=$odd" --cmplib o.fns call.qk
row 0 "Package PK" lib --library "o=$odd" o.fns
row 1 'qk: --library o=lib\xE9x: the folder does not exist or is not a folder' run --library "o=${odd}x" p.qk
store=$'store\xe9'
row 0 "" export --store "$store" p.qk
[ -f "$store" ] || fail "qk export --store wrote $(ls)"
row 0 "x=1" run --import "$store"
row 0 "" export --file $'text\xe9' p.qk
[ "$(cat $'text\xe9')" = "$(printf 'x = 1 ;\nput x = ;')" ] || fail "qk export --file wrote: $(cat $'text\xe9')"
row 1 "qk: --log /nodir\\xE9/log: No such file or directory" run --log $'/nodir\xe9/log' p.qk
row 1 "ERROR: Unable to open the QKCMP item store nodir\\xE9/x" export --store $'nodir\xe9/x' p.qk
# WORK is made under a TMPDIR of such a name, and removed.
mkdir $'tmp\xe9'
out=$(TMPDIR="$dir/"$'tmp\xe9' timeout 120 "$qk" store --outlib work.fns.pk f.qk 2>&1)
[ $? = 0 ] && [[ "$out" == *"Package PK"* ]] && [ -z "$(ls -A $'tmp\xe9')" ] || fail "WORK under TMPDIR tmp\\xE9: $out"
cp p.qk $'prog\xe9.qk'
row 0 "x=1" run $'prog\xe9.qk'
row 1 "qk: cannot read 'none\\xE9.qk': No such file or directory" run $'none\xe9.qk'
printf 'x = ;\n' >$'bad\xe9.qk'
row 1 'bad\xE9.qk:1:5: ERROR: Syntax error' check $'bad\xe9.qk'
# Every message above is valid UTF-8.

out=$("$qk" check $'bad\xe9.qk' 2>&1; "$qk" run --library "o=${odd}x" p.qk 2>&1; "$qk" export --store $'nodir\xe9/x' p.qk 2>&1)
iconv -f UTF-8 -t UTF-8 <<<"$out" >/dev/null 2>&1 || fail "a message is not UTF-8: $(od -c <<<"$out" | head -3)"

[ "$fails" = 0 ] && echo "qk_option_files: all passed"
exit "$fails"
