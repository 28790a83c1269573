/* The predicate x > 3 and name = 'Bob' written in C: the reference of
 * hestrine_bench (built at -O2).  The name is a 16-byte field compared as
 * the language compares text, trailing blanks not counting. */
#include <string.h>

struct HestrineRec {
    double x;
    char name[16];
    double y;
};

int hestrine_ref_holds(const struct HestrineRec *r) {
    if (!(r->x > 3)) return 0; /* a missing value (NaN) is not greater */
    if (memcmp(r->name, "Bob", 3) != 0) return 0;
    for (int i = 3; i < 16; i++)
        if (r->name[i] != ' ') return 0;
    return 1;
}
