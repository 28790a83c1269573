/*
 * mcnstmtitem.h - the source texts of a statement's arguments (slots 135
 * and 136, mcnstmtitem.cpp).
 */
#ifndef MODULES_MORVANE_MCNSTMTITEM_H
#define MODULES_MORVANE_MCNSTMTITEM_H

#include <stdint.h>

#include "base/cmpnode.h"
#include "qkproc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The label record of an item: a NUL-terminated text and its length. */
typedef struct CMPITEMLABEL {
    char *text;
    int16_t length;
    int16_t pad_[3];
} CMPITEMLABEL;

/* An item of the list mcn_stmtitemtext fills: its label record, made on
 * first use. */
typedef struct CMPSTMTITEM {
    CMPITEMLABEL *label;
} CMPSTMTITEM;

/* The longest label text kept, in bytes. */
#define MCN_ITEM_TEXT_MAX 511

/* Slot 135: the statement's head text in *text and its length in *length;
 * answers the length. */
int32_t mcn_getpair(const QKProcStmtRecord *stmt, const char **text, int32_t *length);

/* Slot 136: gives item k of the list (entries CMPSTMTITEM *) the source
 * text of argument k of the statement, reading the text from offset.
 * Answers the number of items given a text; 0 with the compile status word
 * 1016 when the text cannot be copied. */
int64_t mcn_stmtitemtext(CMPLIST *items, const QKProcStmtRecord *stmt, int64_t offset, GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_MCNSTMTITEM_H */
