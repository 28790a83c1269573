#!/usr/bin/python3
"""Writes streaminit_keys.qk and .log: the key of STREAMINIT reaches the
generator family.

References: SUBKEY32 by its rule (seed 100, key 2, thread 0: the key word
is 2 << 21 and the outputs are 100 - j * 2^22 modulo 2^32); FRY4X64 from
Random123's threefry4x64_R with 20 rounds (the installed librandom123-dev
headers, compiled here with g++): its key is (seed, fmix64(seed + 1),
fmix64(seed + 2), fmix64(seed + 3)) with fmix64(stream key) xored into
word 1, its counter starts at (1, 0, 0, 0), and a uniform is the first
word of a block times 2^-64.  For PCG32I, PCG64I, MT64, MTHYBRID and
FRY2X64 the program checks that keys 0, 1 and 5 give three different
streams.  Run it again after changing a case: python3
make_streaminit_keys.py."""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

CPP = r"""
#include <Random123/threefry.h>
#include <cstdio>
#include <cstdint>
static uint64_t fmix64(uint64_t k) {
    k ^= k >> 33; k *= 0xFF51AFD7ED558CCDull; k ^= k >> 33; k *= 0xC4CEB9FE1A85EC53ull; k ^= k >> 33; return k;
}
int main() {
    const uint64_t seed = 7;
    const uint64_t keys[2] = {1, 5};
    for (uint64_t key : keys) {
        threefry4x64_key_t k = {{seed, fmix64(seed + 1), fmix64(seed + 2), fmix64(seed + 3)}};
        k.v[1] ^= fmix64(key);
        for (uint64_t c0 = 1; c0 <= 2; c0++) {
            threefry4x64_ctr_t c = {{c0, 0, 0, 0}};
            threefry4x64_ctr_t r = threefry4x64_R(20, c, k);
            for (int i = 0; i < 4; i++) std::printf("%.17g\n", (double)r.v[i] * 0x1p-64);
        }
    }
}
"""


def threefry():
    with tempfile.TemporaryDirectory() as d:
        src, exe = os.path.join(d, "t.cpp"), os.path.join(d, "t")
        with open(src, "w") as f:
            f.write(CPP)
        subprocess.run(["g++", "-O1", "-o", exe, src], check=True)
        out = subprocess.run([exe], check=True, capture_output=True, text=True).stdout.split()
    return out[0:8], out[8:16]


def main():
    key1, key5 = threefry()
    sub = [(100 - j * (1 << 22)) % (1 << 32) for j in range(1, 4)]
    qk = ["/* exit: 2 */",
          "/* STREAMINIT hands its key to the family.  SUBKEY32 with seed 100 and",
          "   key 2 steps down by 2^22 from 4290773092; FRY4X64 with seed 7 and keys",
          "   1 and 5 against Random123's threefry4x64_R (make_streaminit_keys.py);",
          "   keys 0, 1 and 5 give different streams in the keyed families.  A key",
          "   the family refuses (negative, fractional, beyond its range, beyond the",
          "   packing of a family without thread bits) is an ERROR and the run",
          "   reports an error (exit 2). */",
          "call streaminit('SUBKEY32', 100, 2);",
          "do j = 1 to 3; w = rand('uniform') * 4294967296; put w 12.; end;"]
    for key, ref in ((1, key1), (5, key5)):
        qk.append("call streaminit('FRY4X64', 7, %d); bad = 0;" % key)
        for r in ref[:5]:
            qk.append("u = rand('uniform'); if abs(u - %s) > 1e-16 then bad + 1;" % r)
        qk.append("put 'FRY4X64 key %d ' bad=;" % key)
    qk += ["array m[5] $8 ('PCG32I' 'PCG64I' 'MT64' 'MTHYBRID' 'FRY2X64');",
           "do i = 1 to 5;",
           "   call streaminit(m[i], 11, 0); a = rand('uniform');",
           "   call streaminit(m[i], 11, 1); b = rand('uniform');",
           "   call streaminit(m[i], 11, 5); c = rand('uniform');",
           "   call streaminit(m[i], 11, 5); c2 = rand('uniform');",
           "   differ = a ne b and b ne c and a ne c; again = c = c2;",
           "   put m[i] $8. differ= again=;",
           "end;",
           "call streaminit('PCG64I', 11, -1);",
           "call streaminit('PCG64I', 11, 1.5);",
           "call streaminit('SUBKEY32', 11, 4294967296);",
           "call streaminit('SUBKEY32', 11, 1024);"]
    with open(os.path.join(HERE, "streaminit_keys.qk"), "w") as f:
        f.write("\n".join(qk) + "\n")
    log = ["%12d" % v for v in sub]
    log += ["FRY4X64 key 1  bad=0", "FRY4X64 key 5  bad=0"]
    log += ["%-8s differ=1 again=1" % m for m in ("PCG32I", "PCG64I", "MT64", "MTHYBRID", "FRY2X64")]
    refused = [("PCG64I", "-1", "- 1", "A key must be a whole number from 0 to 9223372036854775807 for the PCG64I generator: -1 is not."),
               ("PCG64I", "1.5", "1.5", "A key must be a whole number from 0 to 9223372036854775807 for the PCG64I generator: 1.5 is not."),
               ("SUBKEY32", "4294967296", "4294967296", "A key must be a whole number from 0 to 4294967295 for the SUBKEY32 generator: 4294967296 is not."),
               ("SUBKEY32", "1024", "1024", "The key 1024 is larger than 1023, the largest key of the SUBKEY32 generator.")]
    first = len(qk) - len(refused) + 1
    for i, (m, _, shown, text) in enumerate(refused):
        line = first + i
        log += ["ERROR: " + text,
                "ERROR: Argument number 3 of the function is invalid in function 'STREAMINIT' in statement number %d"
                " at line %d column 1." % (line + 21, line),
                "       The statement was:",
                "    1     (%d:1)     call streaminit ( '%s' , 11 , %s ) ;" % (line, m, shown)]
    with open(os.path.join(HERE, "streaminit_keys.log"), "w") as f:
        f.write("\n".join(log) + "\n")


main()
