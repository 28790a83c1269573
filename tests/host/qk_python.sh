#!/usr/bin/env bash
# Python objects through qk run: Python is mapped only by a program that
# declares a Python object; every bad source, call, argument, file and
# lock-down refusal gives its message and a failing exit, never a crash.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
unplaced=1  # these texts check what the messages say, not their places

printf 'x = 1;\nput x=;\n' >"$dir/one.qk"
printf "declare object py(python);\nrc = py.append('x = 1');\nrc = py.publish();\nput rc=;\n" >"$dir/py.qk"
opened() { LD_DEBUG=files "$qk" run "$1" 2>&1 >/dev/null | grep -c 'file=.*libpython'; }
if [ "$(opened "$dir/one.qk")" != 0 ]; then
  echo "FAIL: a one-statement run mapped libpython"
  fails=$((fails + 1))
fi
if [ "$(opened "$dir/py.qk")" = 0 ]; then
  echo "FAIL: a Python object did not map libpython"
  fails=$((fails + 1))
fi
expect 0 "rc=0" run "$dir/py.qk"

printf '\xff\xfe not text\n' >"$dir/latin.py"
printf 'def f(a):\n    "Output: y"\n    return a\n' >"$dir/good.py"
# The source every case publishes.
src='def f(a):\n    "Output: y"\n    return a\ndef g(a):\n    return a\ndef boom(a):\n    "Output: y"\n    raise ValueError("100%% wrong")\ndef two(a):\n    "Output: y, z"\n    return a\ndef big():\n    "Output: y"\n    return 2 ** 70\ndef odd():\n    "Output: y"\n    return {1: 2}\ndef length(s):\n    "Output: n"\n    return len(s)'
stmt="The statement was:"
# case | exit | statements after the declaration and the SUBMIT block | expected log (before the run's notes)
while IFS='|' read -r name code body want; do
  [ -z "$name" ] && continue
  body=${body//@DIR@/$dir}
  printf "declare object py(python);\nsubmit into py;\n$src\nendsubmit;\n%b\n" "$body" >"$dir/$name.qk"
  want=${want//@DIR@/$dir}
  out=$("$qk" run "$dir/$name.qk" 2>&1)
  got=$?
  # The first lines carry the messages; the statement listing and the run's
  # notes that follow an error are the run's own.
  head=$(printf '%s\n' "$out" | sed -n "/ERROR: Error reported in function/q;/^NOTE: Missing values/q;p")
  # The texts check what the messages say; places are asserted elsewhere.
  head=$(unplace <<<"$head")
  if [ "$got" != "$code" ] || [ "$head" != "$(printf '%b' "$want")" ]; then
    echo "FAIL: $name -> exit $got, expected $code"
    diff <(printf '%b\n' "$want") <(printf '%s\n' "$head") | head -10
    fails=$((fails + 1))
  fi
done <<'TABLE'
syntax error|2|rc = py.append('def h(:');\nrc = py.publish(); put rc=;|ERROR: Foreign Language Compilation messages:\nERROR: Python compile: SyntaxError: invalid syntax (line 21)\nERROR: Unable to publish program for foreign language execution.
missing function|2|rc = py.publish(); rc = py.call('nope', 1);|ERROR: Foreign language function 'nope' not found.
no Output line|2|rc = py.publish(); rc = py.call('g', 1);|ERROR: Unable to call function 'g'. Possible missing 'Output:' return signature in Python source code.
too many arguments|2|rc = py.publish(); rc = py.call('f', 1, 2);|ERROR: Foreign language function 'f' signiture does not match.  Expecting 1 arguments.
no function name|2|rc = py.publish(); rc = py.call();|ERROR: No return dictionary object or foreign language function name specified.
name not text|2|rc = py.publish(); rc = py.call(1, 1);|ERROR: The PYTHON object call method's first argument must be a dictionary.
numeric name|2|declare dictionary d;\nrc = py.publish(); rc = py.call(d, 5);|ERROR: Foreign language function name must be a character string.
exception with percent|2|rc = py.publish(); rc = py.call('boom', 1);|ERROR: The Python function raised an exception.\nERROR: Python execution: ValueError: 100% wrong\nERROR: Call to foreign language function 'boom' failed.
arity of the result|2|rc = py.publish(); rc = py.call('two', 1);|ERROR: The Python function raised an exception.\nERROR: Python execution: ValueError: function 'two' returned 1 value, 2 expected\nERROR: Call to foreign language function 'two' failed.
beyond 64 bits|2|rc = py.publish(); rc = py.call('big');|ERROR: The Python function raised an exception.\nERROR: Python execution: OverflowError: output 'y' does not fit in 64 bits\nERROR: Call to foreign language function 'big' failed.
unsupported type|2|rc = py.publish(); rc = py.call('odd');|ERROR: Unsupported data type '-1' returned from foreign language function 'odd'.
not UTF-8 argument|2|rc = py.publish(); s = byte(255); rc = py.call('length', s);|ERROR: A text given to Python is not valid UTF-8 (or holds a NUL byte).\nERROR: Invalid or missing argument 's' to function 'length'.
text into a number|0|rc = py.publish(); rc = py.call('f', 'x'); y = py.results['y']; put rc= y=;|WARNING: DICTIONARY 'py.results' contains data that is character type.  The result symbol 'y' is numeric type and will be set to missing.\nrc=0 y=.
call before publish|0|rc = 7; rc = py.call('f', 1); put rc=;|rc=7
append a number|2|rc = py.append(1); put rc=;|ERROR: Invalid or missing argument.
rtinfile missing|2|rc = py.rtinfile('@DIR@/none.py'); put rc=;|ERROR: File '@DIR@/none.py' is not found or cannot be loaded.
rtinfile not text|2|rc = py.rtinfile('@DIR@/latin.py'); put rc=;|ERROR: A text given to Python is not valid UTF-8 (or holds a NUL byte).\nERROR: File '@DIR@/latin.py' is not found or cannot be loaded.
infile missing|1|rc = py.infile('@DIR@/none.py');|ERROR: File '@DIR@/none.py' is not found or cannot be loaded.
infile not text|1|rc = py.infile('@DIR@/latin.py');|ERROR: A text given to Python is not valid UTF-8 (or holds a NUL byte).\nERROR: File '@DIR@/latin.py' is not found or cannot be loaded.
infile folder|1|rc = py.infile('@DIR@');|ERROR: File '@DIR@' is not found or cannot be loaded.
infile no argument|1|rc = py.infile();|ERROR: Function INFILE requires at least one quoted string argument.
infile three arguments|1|rc = py.infile('a', 'b', 'c');|ERROR: Function INFILE accepts a maximum of two quoted string arguments.
infile variable|1|p = 'x';\nrc = py.infile(p);|ERROR: Missing or invalid path name in function INFILE.  A quoted string argument is required.
infile second not quoted|1|rc = py.infile('a', 2);|ERROR: The second argument to function INFILE requires a quoted string.
TABLE

# Declarations and SUBMIT targets.
printf "declare object py(python('a', 'b'));\n" >"$dir/ctor.qk"
expect 1 "ERROR: PYTHON object constructor contains too many arguments.  Quoted PYTHON module name argument expected." \
  run "$dir/ctor.qk"
printf "declare dictionary d;\nsubmit into d;\nx = 1\nendsubmit;\n" >"$dir/subdict.qk"
expect 1 "ERROR: 'd' is not a valid language object for SUBMIT." run "$dir/subdict.qk"

# Lock-down: Python needs PYTHON, SUBMIT and APPEND need PYTHON_EMBED, INFILE
# a path in the allowed list.
printf "declare object py(python);\nsubmit into py;\ndef f():\n    \"Output: y\"\n    return 7\nendsubmit;\nrc = py.publish(); rc = py.call('f'); y = py.results['y']; put rc= y=;\n" \
  >"$dir/lock.qk"
expect 1 "ERROR: Support for calling Python is not allowed in the LOCKDOWN state." run --options LOCKDOWN "$dir/lock.qk"
expect 1 "ERROR: Support for the SUBMIT INTO and APPEND statements are not allowed in the LOCKDOWN state." \
  run --options "LOCKDOWN PYTHON" "$dir/lock.qk"
expect 0 "rc=0 y=7" run --options "LOCKDOWN PYTHON_EMBED" "$dir/lock.qk"
printf "declare object py(python);\nrc = py.infile('%s');\nrc = py.publish(); rc = py.call('f', 3); y = py.results['y']; put rc= y=;\n" \
  "$dir/good.py" >"$dir/lockfile.qk"
expect 1 "ERROR: File \"$dir/good.py\" not found in the white list of allowable paths set in the LOCKDOWN statement." \
  run --options "LOCKDOWN PYTHON" "$dir/lockfile.qk"
QKMPI_WHITELIST_PATHS=$dir expect 0 "rc=0 y=3" run --options "LOCKDOWN PYTHON" "$dir/lockfile.qk"
printf "declare object py(python);\nrc = py.append('x = 1'); put rc=;\n" >"$dir/lockappend.qk"
out=$("$qk" run --options "LOCKDOWN PYTHON" "$dir/lockappend.qk" 2>&1)
if [ $? != 2 ] || [ "$(printf '%s\n' "$out" | head -1)" != "ERROR: Support for the SUBMIT INTO and APPEND statements are not allowed in the LOCKDOWN state." ] ||
  ! printf '%s\n' "$out" | grep -qx 'rc=1'; then
  echo "FAIL: APPEND under lock-down"
  fails=$((fails + 1))
fi

# Many calls: the results dictionary replaces its entries, so a long run
# ends normally with the last values.
printf "declare object py(python);\nsubmit into py;\ndef f(i):\n    \"Output: s, v\"\n    return 'x' * (int(i) %% 7), [i, i + 1]\nendsubmit;\narray v[2];\nlength s \$ 8;\nrc = py.publish();\ndo i = 1 to 20000; rc = py.call('f', i); end;\ns = py.results['s']; v = py.results['v'];\nn = py.results.num_items();\nput rc= s= v[*]= n=;\n" \
  >"$dir/many.qk"
line="rc=0 s=x v[1]=20000 v[2]=20001 n=2"
expect 0 "$line
$line
$line
$line" run --threads 4 "$dir/many.qk"

exit $((fails > 0))
