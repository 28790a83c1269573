/*
 * cmpcolumn.h - the column of a place in the user's text.
 *
 * A source position word packs line * 256 + column, and the word is a
 * stored format (catalog entries and packages keep it; listings and
 * generated code read line and column back from it), so a column past 255
 * is kept in it as 255.  The true column travels beside the word, in the
 * node that holds it (a statement's, an operation's or an operation
 * frame's widecol), set where the parse saw the token: 0 when the column
 * fits the word.  A reader names the column through cmpcolumn: the word's
 * own column, the true one kept beside it, or -1 when the word says 255
 * and nothing beside it says more (a node made from a stored program):
 * then the place names its line alone, never a column that may be wrong.
 */
#ifndef BASE_CMPCOLUMN_H
#define BASE_CMPCOLUMN_H

#include <stdint.h>

#include "base/cmpnode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The column a position word keeps for a column past it. */
#define CMP_COLUMN_KEPT 255
/* The largest true column a statement keeps beside its word (3 bytes). */
#define CMP_WIDECOL_MAX 0xFFFFFF

/* The position word of line and column. */
static inline int64_t cmp_pack(int64_t line, int64_t column) {
    const int64_t c = column < 0 ? 0 : column > CMP_COLUMN_KEPT ? CMP_COLUMN_KEPT : column;
    return line * 256 + c;
}

/* What a node keeps beside its word for column: the column when the word
 * cannot hold it (a column of 255 included, which the word cannot tell
 * from a larger one), else 0. */
static inline uint32_t cmp_widecol(int64_t column) {
    return column >= CMP_COLUMN_KEPT && column <= CMP_WIDECOL_MAX ? (uint32_t)column : 0;
}

/* The column of the place srcpos with widecol kept beside it; -1 when it
 * is past 254 and not known. */
static inline int64_t cmpcolumn(int64_t srcpos, uint32_t widecol) {
    const int64_t c = srcpos & 0xFF;
    if (c < CMP_COLUMN_KEPT) return c;
    return widecol >= CMP_COLUMN_KEPT ? (int64_t)widecol : -1;
}

/* A place with its true column in one word, for a record that keeps no
 * node (the missing-value tally): the true column above bit 38 of the
 * position word, which stays below it (lines below 2^30). */
#define CMP_PLACEWORD_SHIFT 38
static inline int64_t cmp_placeword(int64_t srcpos, uint32_t widecol) {
    return widecol && srcpos > 0 ? srcpos | (int64_t)widecol << CMP_PLACEWORD_SHIFT : srcpos;
}
static inline int64_t cmp_placepos(int64_t word) {
    return word > 0 ? word & (((int64_t)1 << CMP_PLACEWORD_SHIFT) - 1) : word;
}
static inline uint32_t cmp_placewide(int64_t word) { return word > 0 ? (uint32_t)(word >> CMP_PLACEWORD_SHIFT) : 0; }

/* A statement's true column, kept in three bytes. */
static inline uint32_t cmpstmt_widecol(const CMPSTMT *st) {
    return (uint32_t)st->widecol[0] | (uint32_t)st->widecol[1] << 8 | (uint32_t)st->widecol[2] << 16;
}
static inline void cmpstmt_setwidecol(CMPSTMT *st, uint32_t widecol) {
    st->widecol[0] = (uint8_t)widecol;
    st->widecol[1] = (uint8_t)(widecol >> 8);
    st->widecol[2] = (uint8_t)(widecol >> 16);
}
/* The column of a statement's place (cmpcolumn). */
static inline int64_t cmpstmt_column(const CMPSTMT *st) { return cmpcolumn(st->srcpos, cmpstmt_widecol(st)); }
/* The column of an operation's place (cmpcolumn). */
static inline int64_t cmpop_column(const CMPOP *op) { return cmpcolumn(op->srcpos, op->widecol); }

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPCOLUMN_H */
