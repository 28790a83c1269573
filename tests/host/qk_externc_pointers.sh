#!/usr/bin/env bash
# External C functions with pointer arguments, end to end through qk job and
# qk run --cmplib: numeric arrays to double * and double ** (the function may
# point the pointer at values of its own), numbers and strings through a
# pointer to their pointer (a null pointer back makes the variable missing),
# character arrays to char ** (changed in place or pointed elsewhere),
# char ** and double * results, _NULL_ for a C null pointer, and kernel
# extensions loaded by name from package C source.  The prototypes write
# their pointer marks together (char **) and apart (double * *): both read
# the same.
set -uo pipefail
source "$(dirname "$0")/expect.sh"
unplaced=1  # these texts check what the messages say, not their places

lib="$dir/lib"
mkdir -p "$lib"
cat >"$dir/proto.qk" <<'EOF'
proc proto package=l.ptr.pk;
  double sum3(double *v / iotype=input);
  int setstr(char **out);
  double first(double **pp);
  void mine(double * *pp);
  void dropnum(double * *pp);
  int initials(char * *names, char *out / iotype=output);
  void rename(char * *names);
  double isnil(double *p);
  int strnil(char *s);
  char **greet(int k);
  double *pick(int k);
  externc _GLOBAL_;
  static double own[3] = {7, 8, 9};
  static double one = 42;
  static char *words[2] = {"first", "second"};
  static int len(const char *s) { int n = 0; while (s[n]) n++; return n; }
  externcend;
  externc sum3;
  double sum3(double *v) { return v[0] + v[1] + v[2]; }
  externcend;
  externc setstr;
  int setstr(char **out) { int n = **out; *out = n == 97 ? "long" : n == 32 ? 0 : "short"; return n; }
  externcend;
  externc first;
  double first(double **pp) { (*pp)[2] = 100 * (*pp)[0]; return (*pp)[0]; }
  externcend;
  externc mine;
  void mine(double **pp) { *pp = own; }
  externcend;
  externc dropnum;
  void dropnum(double **pp) { if (**pp > 0) *pp = &one; else *pp = 0; }
  externcend;
  externc initials;
  int initials(char **names, char *out) { out[0] = names[0][0]; out[1] = names[1][0]; out[2] = names[2][0]; out[3] = 0; return len(names[1]); }
  externcend;
  externc rename;
  void rename(char **names) { names[0][0] = 'X'; names[2] = "new"; }
  externcend;
  externc isnil;
  double isnil(double *p) { return p == 0; }
  externcend;
  externc strnil;
  int strnil(char *s) { return s == 0; }
  externcend;
  externc greet;
  char **greet(int k) { return k < 0 || k > 1 ? 0 : &words[k]; }
  externcend;
  externc pick;
  double *pick(int k) { return k >= 0 && k < 3 ? &own[k] : 0; }
  externcend;
run;
EOF
expect 0 "NOTE: Prototypes saved to L.PTR.PK. [673/33]
NOTE: Step 1 (PROTO) ended with return code 0." job --library l="$lib" "$dir/proto.qk"

cat >"$dir/calls.qk" <<'EOF'
options cmplib=l.ptr;
proc zund;
  array v[3] (1 2 3);
  s = sum3(v); put s=;
  q = first(v); put q= v[3]=;
  call mine(v); put v[1]= v[2]= v[3]=;
  x = 5; call dropnum(x); put x=;
  x = -1; call dropnum(x); put x=;
  length c $ 20;
  c = 'abcdef'; r = setstr(c); put r= c=;
  c = 'xy'; r = setstr(c); put r= c=;
  c = ''; r = setstr(c); put r= c=;
  array nm[3] $ 8 ('abc' 'defgh' 'ghi');
  length o $ 10;
  k = initials(nm, o); put k= o=;
  call rename(nm); put nm[1]= nm[2]= nm[3]=;
  z = isnil(_NULL_); w = strnil(_NULL_); put z= w=;
  length g $ 10;
  g = greet(1); put g=;
  g = greet(-1); put g=;
  y = pick(1); put y=;
  y = pick(5); put y=;
run;
proc zund;
  t = _NULL_ + 1;
run;
proc zund;
  _NULL_ = 3;
run;
EOF
expect 1 "

The ZUND Procedure
s=6
q=1 v[3]=100
v[1]=7 v[2]=8 v[3]=9
x=42
x=.
r=97 c=long
r=120 c=short
r=32 c=.
k=5 o=adg
nm[1]=Xbc nm[2]=defgh nm[3]=new
z=1 w=1
g=second
g=.
y=8
y=.
NOTE: Step 1 (ZUND) ended with return code 0.


The ZUND Procedure
ERROR: Invalid use of constant symbol _NULL_.
NOTE: Step 2 (ZUND) ended with return code 1012.


The ZUND Procedure
ERROR: Cannot assign to literal constant _NULL_.
NOTE: Step 3 (ZUND) ended with return code 1012." job --library l="$lib" "$dir/calls.qk"

# Two threads, each with its own array buffers and string tables.
cat >"$dir/threads.qk" <<'EOF'
array v[3] (1 2 3);
array nm[3] $ 8 ('abc' 'defgh' 'ghi');
length o $ 10;
do i = 1 to 2000;
  v[1] = i; v[2] = 2 * i; v[3] = 0;
  q = first(v);
  if v[3] ne 100 * i then put 'bad ' i= v[3]=;
  k = initials(nm, o);
  if o ne 'adg' or k ne 5 then put 'bad ' o=;
  x = i; call dropnum(x);
  if x ne 42 then put 'bad ' x=;
end;
put 'done';
EOF
expect 0 "done
done
done
done" run --threads 2 --runs 2 --library l="$lib" --cmplib l.ptr "$dir/threads.qk"

# Package C source loads a kernel extension by name and gives it back; an
# unknown name and one over 32 characters load nothing.
cat >"$dir/ext.qk" <<'EOF'
proc proto package=l.ext.pk;
  int hasext(const char *name);
  externc hasext;
  int hasext(const char *name) { int n = 0; QKExtensionh h; while (name[n] && name[n] != ' ') n++; h = qkExtensionLoad(name, n); if (!h) return 0; qksDestroy(h); qksDestroy(0); return 1; }
  externcend;
run;
options cmplib=l.ext;
proc zund;
  a = hasext('qkfileio'); b = hasext('nosuchext'); c = hasext('abcdefghijklmnopqrstuvwxyzabcdefghij'); put a= b= c=;
run;
EOF
expect 0 "NOTE: Prototypes saved to L.EXT.PK. [673/33]
NOTE: Step 1 (PROTO) ended with return code 0.


The ZUND Procedure
a=1 b=0 c=0
NOTE: Step 2 (ZUND) ended with return code 0." job --library l="$lib" "$dir/ext.qk"

exit $((fails > 0))
