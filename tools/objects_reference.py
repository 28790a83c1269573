#!/usr/bin/env python3
"""Writes two end-to-end programs of the run-time objects and their expected
logs, the logs computed here by Python itself (run once; the test suite
needs no Python):

  tests/programs/objects/reference_word_counts.qk/.log
      word counts of a text in a DICTIONARY (case ignored) and in an ordered
      HASH walked by a HITER, against collections.Counter;
  tests/programs/objects/reference_hash_join.qk/.log
      a job whose second step joins the rows of one data set to another
      through a HASH loaded from it (DUPLICATE 'REPLACE'), against a join
      through a Python dict.

    tools/objects_reference.py [OUTDIR]   (default tests/programs/objects)
"""
import collections
import os
import random
import sys

TEXT = (
    "The quick brown fox jumps over the lazy dog and the dog sleeps while "
    "the Fox runs over the hill The hill is green and the sky is blue "
    "A dog a fox and a cat meet on the hill under the blue sky "
    "Quick thinking saves the day said the cat to the lazy dog "
    "Brown leaves fall Green leaves grow the day ends and the night begins "
    "NIGHT falls over the green hill and the fox sleeps"
)


def number(v):
    """A number as `put` writes it: whole numbers without a point, others
    as their shortest decimal (the values here are multiples of 0.25)."""
    if v == int(v):
        return str(int(v))
    return repr(v)


def word_counts(out):
    words = TEXT.split()
    counts = collections.Counter(w.upper() for w in words)
    prog = f"""/* qk: run */
/* Word counts of a text: a DICTIONARY counts the words as they stand (its
   keys ignore case), an ordered HASH counts their upper-case forms and is
   walked by a HITER.  The log was computed with collections.Counter by
   tools/objects_reference.py, which writes this program. */
length text $1000 w $16;
declare dictionary d;
declare hash h(ordered: 'a');
declare hiter walk('h');
n = 0;
rc = h.definekey('w'); rc = h.definedata('w', 'n'); rc = h.definedone();
text = '{TEXT}';
i = 1;
w = scan(text, i);
do while (w ne ' ');
  c = d[w];
  if c = . then c = 0;
  d[w] = c + 1;
  w = upcase(w);
  rc = h.find();
  if rc = 0 then n = n + 1; else n = 1;
  rc = h.replace();
  i = i + 1;
  w = scan(text, i);
end;
words = i - 1; items = h.num_items(); keys = d.num_items();
put words= items= keys=;
rc = walk.first();
do while (rc = 0);
  c = d[w];
  put w= n= c=;
  rc = walk.next();
end;
"""
    log = [f"words={len(words)} items={len(counts)} keys={len(counts)}"]
    for w in sorted(counts):
        log.append(f"w={w} n={counts[w]} c={counts[w]}")
    write(out, "reference_word_counts", prog, "\n".join(log) + "\n")


def hash_join(out):
    rnd = random.Random(39)
    customers = [(rnd.randint(1, 50), rnd.randint(1, 9) * 10) for _ in range(40)]
    orders = [(1000 + k, rnd.randint(1, 60), rnd.randint(1, 400) / 4) for k in range(120)]
    region = {}
    for cid, reg in customers:
        region[cid] = reg  # the last row of a key wins, as DUPLICATE 'REPLACE'
    joined = [(o, cid, region[cid], amt) for o, cid, amt in orders if cid in region]

    def values(rows):
        return " ".join(number(v) for row in rows for v in row)

    prog = f"""/* qk: job */
/* A hash join: the orders' rows joined to the customers' through a HASH
   loaded from the customers' data set (a repeated id: the last row wins),
   orders without a customer left out.  The log was computed with a Python
   dict by tools/objects_reference.py, which writes this program. */
proc zund;
  array c[{len(customers)},2] / nosymbols ({values(customers)});
  rc = write_array('customers', c, 'id', 'region');
  array o[{len(orders)},3] / nosymbols ({values(orders)});
  rc = write_array('orders', o, 'order', 'id', 'amount');
run;
proc zund data=orders;
  region = .;
  declare hash cust(dataset: 'customers', duplicate: 'replace');
  if _n_ = 1 then do;
    rc = cust.definekey('id'); rc = cust.definedata('region'); rc = cust.definedone();
  end;
  rc = cust.find();
  if rc = 0 then put order= id= region= amount=;
run;
"""
    log = ["", "", "The ZUND Procedure", "NOTE: Step 1 (ZUND) ended with return code 0.", "", "",
           "The ZUND Procedure"]
    for o, cid, reg, amt in joined:
        log.append(f"order={o} id={cid} region={reg} amount={number(amt)}")
    log.append("NOTE: Step 2 (ZUND) ended with return code 0.")
    write(out, "reference_hash_join", prog, "\n".join(log) + "\n")


def write(out, name, prog, log):
    with open(os.path.join(out, name + ".qk"), "w") as f:
        f.write(prog)
    with open(os.path.join(out, name + ".log"), "w") as f:
        f.write(log)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "programs", "objects")
    word_counts(out)
    hash_join(out)


if __name__ == "__main__":
    main()
