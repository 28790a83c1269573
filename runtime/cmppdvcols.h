/*
 * cmppdvcols.h - how a print of the program data vector lays its variables
 * out: several "name: value" columns to a line, sized from the longest
 * name and the usable width.  PUT _PDV_ (72 columns) and the procedures'
 * PDV print (the listing's line size) share it.
 */
#ifndef RUNTIME_CMPPDVCOLS_H
#define RUNTIME_CMPPDVCOLS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CMPPDVCOLS {
    int32_t columns;    /* columns to a line */
    int32_t namew;      /* name width: the longest name, 2 to 17 */
    int32_t valuew;     /* value width: 8 to 10 */
    int32_t gap;        /* blanks between columns: 2 to 5 */
    int32_t colw;       /* one column: name, ": ", value and gap */
    int32_t total;      /* the columns of a line without the last gap */
} CMPPDVCOLS;

/* The columns for names of at most longest bytes in usable positions: as
 * many 17-wide value columns as fit, one more when narrowing the gap and
 * the values makes room for it. */
void cmppdv_columns(CMPPDVCOLS *l, int longest, int usable);

#ifdef __cplusplus
}
#endif

#endif /* RUNTIME_CMPPDVCOLS_H */
