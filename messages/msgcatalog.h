/*
 * msgcatalog.h - the stored form of a message table and the interface record
 * through which the kernel reads it.
 *
 * A message-table extension (lorrim: group 25, nessack: group 574) holds one
 * constant catalog: a range table that maps message numbers (the low 11 bits
 * of a status code) to catalog indices, and four parallel arrays indexed by
 * catalog index: the wide text, the same text in UTF-8, the wide name and the
 * argument-type string.  The kernel formats a status code by asking the
 * extension of the code's group through the words 10-13 of the interface
 * record below.  doc/message_tables.md describes the format and the lookup.
 */
#ifndef MESSAGES_MSGCATALOG_H
#define MESSAGES_MSGCATALOG_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One row of the range table: the numbers first..last are valid and have the
 * catalog indices base..base + (last - first).  Rows are sorted by first; a
 * row whose base is negative closes the table and stops every search, so its
 * first number (2049) must lie above every message number. */
typedef struct QKMsgRange {
    int32_t first;
    int32_t last;
    int32_t base;
} QKMsgRange;

#define QK_MSG_RANGE_END 2049 /* first number of the closing row */

/* The catalog items, defined by each deliverable's catalog source. */
extern const int32_t QKMsgGrpID;            /* group number */
extern const QKChar QKMsgGrpName[];         /* group name, NUL-terminated */
extern const QKChar QKMsgGrpLang[];         /* language, NUL-terminated */
extern const QKMsgRange QKMsgRanges[];      /* ended by a row with a negative base */
extern const QKChar *const QKMessages[];    /* wide texts */
extern const char *const QKMessages_u8[];   /* the same texts in UTF-8 */
extern const QKChar *const QKMsgNames[];    /* wide names */
extern const char *const VarArgTypes[];     /* argument-type strings ("" for none) */

/* The lookups.  Each answers 0x803FC009 for a null record (or null output
 * pointer) and 0x803FC0DD, with the output set to null, for a number outside
 * every range.  The argument-types pointer may be null.  The pointers handed
 * out point into the constant catalog: the caller neither frees nor changes
 * them. */
typedef QKStatus (*QKMsgTextFn)(void *record, int32_t msgnum, const QKChar **text,
                                const char **argtypes);
typedef QKStatus (*QKMsgTextU8Fn)(void *record, int32_t msgnum, const char **text,
                                  const char **argtypes);
typedef QKStatus (*QKMsgNameFn)(void *record, int32_t msgnum, const QKChar **name);
/* The next valid message number after msgnum, or 0 when there is none (the
 * information entry 0 is never an answer); 0x803FC009 for a null record. */
typedef uint32_t (*QKMsgNextFn)(void *record, int32_t msgnum);

/* Interface record of a message-table extension: 17 words. */
typedef struct QKMsgInterface {
    QKExtHeader hdr;            /* words 0-9: tag, release (kernel), ExtGetRVer,
                                   ExtGetVer, word 5 = the entry's first value,
                                   ExtDestroy, word 9 (priv) = the "QKMsg Pool" */
    QKMsgTextFn getMessage;     /* word 10: GetQKMessage */
    QKMsgNextFn getNext;        /* word 11: GetNext */
    QKMsgTextU8Fn getMessageU8; /* word 12: GetQKMessageU8 */
    QKMsgNameFn getMsgName;     /* word 13: GetQKMsgName */
    int64_t groupId;            /* word 14: group number (fits the low half) */
    const QKChar *groupName;    /* word 15: QKMsgGrpName */
    const QKChar *groupLang;    /* word 16: QKMsgGrpLang */
} QKMsgInterface;

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(QKExtHeader) == 10 * 8, "extension header is ten words");
static_assert(sizeof(QKMsgInterface) == 17 * 8, "message-table record is 17 words");
static_assert(offsetof(QKMsgInterface, hdr.reqVersion) == 3 * 8);
static_assert(offsetof(QKMsgInterface, hdr.version) == 4 * 8);
static_assert(offsetof(QKMsgInterface, hdr.word5) == 5 * 8);
static_assert(offsetof(QKMsgInterface, hdr.destroy) == 6 * 8);
static_assert(offsetof(QKMsgInterface, hdr.priv) == 9 * 8);
static_assert(offsetof(QKMsgInterface, getMessage) == 10 * 8);
static_assert(offsetof(QKMsgInterface, getNext) == 11 * 8);
static_assert(offsetof(QKMsgInterface, getMessageU8) == 12 * 8);
static_assert(offsetof(QKMsgInterface, getMsgName) == 13 * 8);
static_assert(offsetof(QKMsgInterface, groupId) == 14 * 8);
static_assert(offsetof(QKMsgInterface, groupName) == 15 * 8);
static_assert(offsetof(QKMsgInterface, groupLang) == 16 * 8);
static_assert(sizeof(QKMsgRange) == 12, "range rows are three 32-bit ints");
#endif

#endif /* MESSAGES_MSGCATALOG_H */
