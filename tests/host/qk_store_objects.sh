#!/usr/bin/env bash
# Programs that declare objects, stored and run back: a HASH with its options
# and a HITER over it, a Python object with a SUBMIT block and lines appended
# at run time, a score model, a dictionary.  Each is run from source, stored
# in a program data set (qk store --program) and exported to an item store,
# and each stored form run back must print what the source
# printed, on 4 threads.  A catalog program entry cannot hold an
# object: the store is refused with the reason.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
# A stored program keeps one statement per line, so its compile notes name
# other places than the source's (a limit of stored programs, doc/data_sets.md): the texts are
# compared without the places.
unplaced=1
models=$(cd "$(dirname "$0")/../programs/objects/models" && pwd)
mkdir -p "$dir/lib"

# A descending hash loaded with duplicates replaced, walked by its iterator;
# every thread fills its own table.
cat >"$dir/hash.qk" <<'PROG'
k = .; v = .;
DECLARE HASH h(ordered: 'descending', duplicate: 'replace', hashexp: 4);
declare hiter it('h');
rc = h.definekey('k');
rc = h.definedata('k', 'v');
rc = h.definedone();
do k = 1 to 3; v = k * 10 + _threadid_; rc = h.add(); end;
k = 2; v = 99; rc = h.replace();
n = h.num_items();
rc = it.first();
do while (rc = 0); put _threadid_= k= v= n=; rc = it.next(); end;
PROG

cat >"$dir/python.qk" <<'PROG'
declare object py(python);
submit into py;
def scale(x, f):
    "Output: y"
    return x * f
endsubmit;
rc = py.append('def shout(s):');
rc = py.append('    "Output: t"');
rc = py.append('    return s.upper()');
rc = py.publish();
rc = py.call('scale', _threadid_, 2.5);
y = py.results['y'];
length t $ 8;
rc = py.call('shout', 'abc');
t = py.results['t'];
put _threadid_= y= t=;
PROG

cat >"$dir/score.qk" <<PROG
declare object m(veltro);
call m.score('$models/two_trees.json');
x1 = _threadid_ * 2;
x2 = mod(_threadid_, 3);
call m.score();
put _threadid_= x1= x2= prediction=;
PROG

cat >"$dir/dict.qk" <<'PROG'
declare dictionary d;
d['a'] = 5;
d['b'] = 'text';
t = 10 + d['a'];
length s $ 8;
s = d['b'];
put t= s=;
PROG

# What the program prints when run from source, from the program data set
# and from the item store; storing it prints the compile's notes, as qk
# check does (a score model is loaded when the program is compiled).
roundtrip() {
  local name=$1 source_out notes
  source_out=$(timeout 120 "$qk" run --threads 4 "$dir/$name.qk" 2>&1 | unplace)
  notes=$(timeout 120 "$qk" check "$dir/$name.qk" 2>&1 | unplace)
  [ -n "$source_out" ] || { echo "FAIL: $name printed nothing"; fails=$((fails + 1)); }
  expect 0 "$notes" store --library O="$dir/lib" --outlib O.PG --program "$name" "$dir/$name.qk"
  expect 0 "NOTE: The program was read from the file O.PG.$(echo "$name" | tr a-z A-Z).
$source_out" run --threads 4 --library O="$dir/lib" --program "O.PG.$name"
  expect 0 "$notes" export --store "$dir/$name.store" "$dir/$name.qk"
  expect 0 "$source_out" run --threads 4 --import "$dir/$name.store"
}

for name in hash python score dict; do roundtrip "$name"; done

# The HASH's declaration is stored, with its options, to be parsed again
# (laid out as the file has it).
got=$(sqlite3 "$dir/lib/qklibrary.sqlite" "select Subtype from PG where _Key_ like '%.HASH' and ltrim(Value, char(10)) like 'DECLARE HASH h(ordered: ''descending'', duplicate: ''replace'', hashexp: 4)%'" 2>&1)
[ "$got" = Executable ] || { echo "FAIL: the stored HASH declaration: '$got'"; fails=$((fails + 1)); }

# A catalog program entry holds no object: refused before anything is
# written, naming the object; the store ends saying it was not stored.
for obj in "hash:h" "python:py" "dict:d"; do
  name=${obj%%:*}
  expect 1 "ERROR: The program uses the object ${obj#*:}, which a program entry cannot hold.
ERROR: The program was not stored as O.CAT.$name.MODEL; the catalog is as it was.
ERROR: The catalog entry CAT.$name (type MODEL) was not stored. [166/75]" \
    store --library O="$dir/lib" --outcat O.CAT --program "$name" "$dir/$name.qk"
done

[ "$fails" = 0 ] && echo "qk store of objects: all cases passed"
exit $((fails > 0))
