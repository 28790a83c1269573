#!/usr/bin/env bash
# Shapes of valid programs the generator once wrote C for that the C
# compiler refused ("Internal error of the compiler"), and shapes of
# programs at fault that reached the C compiler in place of a message for
# their author.  A valid program runs and prints its values; a program at
# fault ends with exit 1 and a message that names what is wrong.
set -uo pipefail
source "$(dirname "$0")/expect.sh"

# runs NAME EXPECTED-OUTPUT PROGRAM: qk run of the program prints exactly
# the expected lines and ends with exit 0.
runs() {
  printf '%s\n' "$3" >"$dir/$1.qk"
  expect 0 "$2" run "$dir/$1.qk"
}

# refused NAME TEXT PROGRAM: qk check of the program ends with exit 1, its
# output holds TEXT and says nothing of an internal error.
refused() {
  printf '%s\n' "$3" >"$dir/$1.qk"
  local out got
  out=$(timeout 120 "$qk" check "$dir/$1.qk" 2>&1)
  got=$?
  if [ "$got" != 1 ] || [[ "$out" != *"$2"* ]] || [[ "$out" == *"Internal error"* ]]; then
    echo "FAIL: $1: exit $got, expected 1 with: $2"
    echo "$out" | head -5
    fails=$((fails + 1))
  fi
}

# 1. Date, time and datetime literals in FUNCTION and SUBROUTINE bodies,
# in the checked function and in its fast twin (called from a loop).
runs date_literals "y=1893566116 s=21916 z=3" "function f(x);
  d = '01jan2020'd;
  t = '12:30:00't;
  dt = '01jan2020:12:00:00'dt;
  return(x + d + t + dt);
endsub;
subroutine g(v);
  outargs v;
  v = v + '01jan2020'd;
endsub;
function h(x);
  if x > '01jan1960'd then return(x - '12:00:00't / 43200);
  return(x);
endsub;
y = f(1);
s = 1; call g(s);
z = 0;
do i = 1 to 3; z = h(z + 2); end;
put y= s= z=;"

# 2. A local array no statement uses, beside local scalars, before and
# after them; and one used only by its elements.
runs unused_local_array "y=4 w=7 u=3" "function g(x);
  array r[3];
  s = x * 2;
  return(s);
endsub;
function k(x);
  a = x + 1;
  array q[2] \$ 4;
  b = a * 2;
  return(b - 1);
endsub;
function m(x);
  array e[2] e1-e2;
  t = x;
  e1 = t + 1;
  return(e1);
endsub;
y = g(2); w = k(3); u = m(2);
put y= w= u=;"

# 3. EXTERNC variables named like C keywords and names the generated C
# defines: each is a variable of its own.
runs c_names "double=1 int=2 NULL=3 TRACE_FLOW=4 struct=5
main_0=6 pdv=7 thread=8 QKMACMISSING=9 char=10" \
"externc double double, int, NULL, TRACE_FLOW, struct, main_0, pdv, thread, QKMACMISSING;
externc int char;
double = 1; int = 2; NULL = 3; TRACE_FLOW = 4; struct = 5; main_0 = 6; pdv = 7; thread = 8;
QKMACMISSING = 9; char = 10;
put double= int= NULL= TRACE_FLOW= struct=;
put main_0= pdv= thread= QKMACMISSING= char=;"

# 4. A declared object where a value is wanted.
objs="declare dictionary d;
declare hash h();
declare hiter hi('h');
array a[2] a1-a2;"
dict="The Object d cannot be used in the"
refused plus "$dict '+' operation" "$objs
x = d + 1;"
refused negate "$dict '-' operation" "$objs
x = -d;"
refused compare "$dict '>' operation" "$objs
x = d > 2;"
refused concat "$dict '||' operation" "$objs
c = 'a' || d;"
refused function "The HASH Object h cannot be used in the 'ABS' operation" "$objs
x = abs(h);"
refused varargs "$dict 'SUM' operation" "$objs
x = sum(1, d);"
refused lag "$dict 'LAG' operation" "$objs
x = lag(d);"
refused subscript "$dict '[]' operation" "$objs
x = a[d];"
refused element "The HASHITER Object hi cannot be used in the '[]=' operation" "$objs
a[1] = hi;"
refused do_to "$dict 'DO' operation" "$objs
do i = 1 to d; end;"
refused do_start "$dict 'DO' operation" "$objs
do i = d to 2; end;"
refused do_by "The HASH Object h cannot be used in the 'DO' operation" "$objs
do i = 1 to 2 by h; end;"
refused do_while "$dict 'DO' operation" "$objs
do while (d); end;"
refused select "$dict 'SELECT' operation" "$objs
select (d); when (1) x = 1; otherwise x = 2; end;"
refused in_function "$dict '*' operation" "function f(x);
  declare dictionary d;
  return(x * d);
endsub;
y = f(1);"

if [ "$fails" != 0 ]; then
  echo "$fails failure(s)"
  exit 1
fi
echo "all passed"
