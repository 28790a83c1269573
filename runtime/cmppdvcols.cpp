// The columns of a PDV print (cmppdvcols.h).
#include "runtime/cmppdvcols.h"

#include <algorithm>

extern "C" void cmppdv_columns(CMPPDVCOLS *l, int longest, int usable) {
    const int n = std::max(2, std::min(longest, 17));
    const int c = n + 17;  // a column at the widest: value 10, gap 5, ": "
    const int q = (usable - c + 5) / c;
    int columns = q + 1, value = 10, gap = 5;
    // What a further column would have to take from the gaps and values.
    const int s = (columns * c - 5 - usable + c) / columns;
    if (s == 0) columns = q + 2, gap = 4;
    else if (s == 1) columns = q + 2, gap = 3;
    else if (s == 2) columns = q + 2, gap = 3, value = 9;
    else if (s == 3 && columns <= 2) columns = q + 2, gap = 2, value = 9;
    else if (s == 4 && columns <= 1) columns = q + 2, gap = 2, value = 8;
    columns = std::max(columns, 1);
    l->columns = columns;
    l->namew = n;
    l->valuew = value;
    l->gap = gap;
    l->colw = n + value + gap + 2;
    l->total = columns * l->colw - gap;
}
