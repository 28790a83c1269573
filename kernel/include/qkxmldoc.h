/*
 * qkxmldoc.h - the tagged-document service of the procedure services
 * (sub-table 241): trees of items with named members, kept in catalog
 * entries as XML text.
 *
 * A document context holds items by id (nonzero, never reused within the
 * context).  An item is an ordered list of members; each member has a name
 * (any bytes, possibly empty) and one kind:
 *
 *   'T' text (bytes and length)    'I' integer (int32)    'S' short (int16)
 *   'N' number (double, every bit kept, missing values included)
 *   'L' list: a child item, which has an id of its own
 *
 * An item made by 241/94 stands free until 241/79 attaches it as a named
 * list member of another item of its context; releasing an item (241/61)
 * releases its children and takes it off its parent.  Reading a member by
 * name finds the first member of that name; a read that finds none, or a
 * member of another kind, leaves the caller's default and answers
 * QKXML_S_ABSENT or QKXML_E_KIND.  Numbers widen on reading: an integer or
 * short reads as a number, a short as an integer, an integer within 16 bits
 * as a short.
 *
 * In a catalog entry a document is XML text (the records of the entry, in
 * order, make the text); doc/xmldoc.md describes the form.  Parsing refuses
 * anything that is not such a document: no DTD, no entity, no network, at
 * most 256 levels, members checked against their kind.
 *
 * Every call takes the caller's arguments only: 64-bit lengths and ids are
 * int64_t, and a caller through a variadic thunk passes them as such.
 */
#ifndef QKXMLDOC_H
#define QKXMLDOC_H

#include <stdint.h>

#include "qkcatalog.h"
#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKXML_S_ABSENT    0x00403820u /* the item has no member of that name (the default was given) */
#define QKXML_E_KIND      0x80403821u /* the member is of another kind (the default was given) */
#define QKXML_E_CONTEXT   0x80403822u /* not a live document context, or an id it does not hold */
#define QKXML_E_ARG       0x80403823u /* an argument the call does not take (a null item, a bad mode or position) */
#define QKXML_E_ATTACHED  0x80403824u /* the item is attached already, or attaching it would make a loop */
#define QKXML_E_SYNTAX    0x80403825u /* the text is not well-formed XML */
#define QKXML_E_FORM      0x80403826u /* the XML is not a tagged document of this service */
#define QKXML_E_TOOBIG    0x80403827u /* the document exceeds the service's limits */
#define QKXML_E_NOMEM     0x80403828u /* memory ran out */

#define QKXML_MODE_DOCUMENT 84 /* the mode of 241/94 */
#define QKXML_MAX_DEPTH     256
#define QKXML_MAX_BYTES     (1LL << 30) /* longest document text */

typedef struct QKXmlContext QKXmlContext;
typedef struct QKXmlItem QKXmlItem;

/* 241/83 hostSvc241_83(item, position from 1, QKXmlMember *out): the member
 * at that position (QKXML_E_ARG past the last).  Texts are the item's own
 * until it changes. */
typedef struct QKXmlMember {
    const char *name;
    int64_t nameLen;
    int32_t kind;        /* 'T' 'I' 'S' 'N' 'L' */
    int32_t intValue;    /* 'I', 'S' */
    double number;       /* 'N' (also 'I' and 'S', widened) */
    const char *text;    /* 'T' */
    int64_t textLen;
    int64_t id;          /* 'L': the child item's id */
} QKXmlMember;

/* 241/4 hostXmlParse(QKXmlParseWork *, 40, document id, QKCatEntry *entry,
 * char *buffer, 0, QKXmlContext *): reads the entry (open for reading) from
 * its current record to its end into buffer, which holds room bytes (room 0:
 * the entry's size), and parses it into the document, which must be empty.
 * A refused text leaves the document empty; line and column tell where,
 * 241/149 the reason. */
typedef struct QKXmlParseWork {
    int64_t room;        /* in: the buffer's size in bytes; 0: the entry's size */
    int64_t length;      /* out: bytes read */
    int32_t line;        /* out: where a refused text went wrong (from 1), 0 when not known */
    int32_t column;
    uint32_t status;     /* out: the parse's status */
    int32_t reserved[3];
} QKXmlParseWork;

/* The calls (sub-table/slot):
 *   241/94  hostXmlOpen(QKXmlItem **out, QKXmlContext *, 84) -> int64_t id of a new free item, 0 on failure
 *   241/96  hostXmlRoot(int64_t id, QKXmlContext *) -> QKXmlItem * of that id, or null
 *   241/61  hostSvc241_61(QKXmlItem *, 1, reserved) -> status: releases the item and its children
 *   241/79  hostXmlPutChild(QKXmlItem *parent, QKXmlItem *child, -1, name, int64_t nameLen)
 *   241/76  hostXmlPutText(QKXmlItem *, text, int64_t len, -1, name, int64_t nameLen)
 *   241/77  hostXmlPutNumber(QKXmlItem *, double, -1, name, int64_t nameLen)
 *   241/78  hostXmlPutInt(QKXmlItem *, int32_t, -1, name, int64_t nameLen)
 *   241/81  hostXmlPutChar(QKXmlItem *, int32_t byte, -1, name, int64_t nameLen): a short 0-255
 *   241/75  hostSvc241_75(QKXmlItem *list, int64_t position from 1, double): sets item i of a
 *           number list (unnamed numbers); position count + 1 appends
 *   241/69  hostXmlGetText(QKXmlItem *, name, int64_t len, 1, 1, const char **text, int64_t *textLen,
 *                          const char *dflt, int64_t dfltLen)
 *   241/70  hostXmlGetNumber(QKXmlItem *, name, int64_t len, 1, 1, double *, const double *dflt)
 *   241/71  hostXmlGetInt(QKXmlItem *, name, int64_t len, 1, 1, int32_t *, const int32_t *dflt)
 *   241/74  hostXmlGetFlag(QKXmlItem *, name, int64_t len, 1, 1, int16_t *, const int16_t *dflt)
 *   241/72  hostXmlGetChild(QKXmlItem *, name, int64_t len, 1, 1, int64_t *id, 0): 0 when absent
 *   241/83  hostSvc241_83(QKXmlItem *, int64_t position, QKXmlMember *)
 *   241/88  hostXmlChildAt(QKXmlItem *, int64_t position, int64_t *id): the list member there
 *   241/110 hostSvc241_110(QKXmlItem *, int64_t *count): the number of members
 *   241/5   hostXmlNewDoc(QKCatEntry *entry, QKXmlItem *root, rootName, int64_t nameLen): writes the
 *           document as the records of an entry open for writing
 *   241/4   hostXmlParse (above)
 *   241/140 hostXmlFree(QKXmlContext *): releases every item of the context; it stays usable
 *   241/149 hostSvc241_149(QKXmlContext *, char *buf, int64_t room): the reason of the context's
 *           last refused parse (NUL-terminated, cut to room); its length
 * Every put answers 0 or a status; a put never replaces a member of the
 * same name, it adds one.
 */

#ifdef __cplusplus
}
#endif

#endif /* QKXMLDOC_H */
