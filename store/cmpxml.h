/*
 * cmpxml.h - the program store: XML record data sets.
 *
 * A stored program, its symbols and statements, and function packages are
 * rows of a data set with ten fixed columns (key, owner, sequence, kind,
 * sub-kind, name, continuation, numeric value, encoded length, XML value).
 * A CMPXML handle opens one such data set through the data-set access layer
 * (cmpdsx.h).  Writing: the caller fills the kind columns, builds the
 * record's XML text in the handle's growable buffer (cmpxmlval.h adds the
 * elements) and writes it; the store cuts the text into segments of at most
 * 1024 bytes, one row each, numbered by the handle's sequence counter.
 * Reading: the store fetches rows and joins the segments of one value back,
 * checking that the key stays the same inside a value and that sequence
 * numbers grow.
 *
 * Keys are stored upper-cased.  A writing open in update mode first removes
 * the rows of its own key, so that what it writes replaces them, and every
 * write of a handle belongs to one transaction, committed by cmpxml_cleanup
 * when every row was written (a failed store leaves the library as it was).
 */
#ifndef STORE_CMPXML_H
#define STORE_CMPXML_H

#include <stdint.h>

#include "dataset/cmpdsx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMPXML_SEGMENT 1024
#define CMPXML_NCOLS 10
#define CMPXML_KEYMAX 65

/* Columns in row order. */
enum {
    CMPXML_COL_KEY = 0, CMPXML_COL_OWNER, CMPXML_COL_SEQUENCE, CMPXML_COL_TYPE, CMPXML_COL_SUBTYPE,
    CMPXML_COL_NAME, CMPXML_COL_CONTINUE, CMPXML_COL_NVALUE, CMPXML_COL_ENCODED, CMPXML_COL_VALUE
};

/* The XML text of a handle: capacity, length, bytes (not NUL-terminated). */
typedef struct CMPXMLTEXT {
    int32_t capacity;
    int32_t length;
    char *text;
} CMPXMLTEXT;

typedef struct CMPXML {
    CMPDSX *dsx;
    QKPool *pool;             /* "CMPXML": the handle and all it holds */
    double firstseq;          /* Sequence of the first row of the value read last */
    double seq;               /* writing: the next Sequence; reading: the last, -1 none, -2 no check */
    CMPXMLTEXT xml;
    CMPSTRD cols[CMPXML_NCOLS];
    int32_t ncols;
    int32_t nencoded;         /* records decoded by the reader (cmpinxml) */
    void *conv[2];            /* byte text to wide and back, made by the first cmpxml_xpsstr */
    char keybuf[CMPXML_KEYMAX + 1];
    uint8_t writefailed;      /* a row write failed: the handle's rows are not kept */
    uint8_t ownlog;           /* the journal of the data set is the store's own */
    uint8_t pad_[6];
} CMPXML;

/* The column table of every store data set (ten columns). */
extern CMPDSXCOL CMPXML_RecordInfo[CMPXML_NCOLS];

/* Opening.  name: the data set ("LIB.MEMBER" or "MEMBER" of WORK) as a byte
 * text of namelen bytes; model and prefix as byte texts (null or length 0:
 * none).  Each answers the handle or null (the layer has written why);
 * *status (when given) is -3 on failure and 0 on success. */
CMPXML *cmpxml_input(const char *name, int64_t namelen, const char *where, int *status);
CMPXML *cmpxml_input_prefix(const char *name, int64_t namelen, const char *model, int64_t modellen,
                            const char *prefix, int64_t prefixlen, const char *where, int *status);
CMPXML *cmpxml_output(const char *name, int64_t namelen, const char *model, int64_t modellen, int *status);
CMPXML *cmpxml_output_prefix(const char *name, int64_t namelen, const char *model, int64_t modellen,
                             const char *prefix, int64_t prefixlen, int *status);
CMPXML *cmpxml_replace(const char *name, int64_t namelen, int *status);
CMPXML *cmpxml_replace_prefix(const char *name, int64_t namelen, const char *prefix, int64_t prefixlen,
                              int *status);
/* Opens with a ready descriptor of the caller (journal, libref and member
 * set; the column table and key are filled here).  mode is CMPDSX_READ,
 * CMPDSX_OUTPUT or CMPDSX_UPDATE; key of keylen bytes or null for none. */
CMPXML *cmpxml_open(CMPDSX *desc, int mode, const char *key, int64_t keylen, const char *where, int *status);

/* Closing: commits a writing handle's rows unless one failed (0), else
 * rolls them back (-3); frees the handle.  Null is ignored. */
int cmpxml_cleanup(CMPXML *x);
int cmpxml_delete(CMPXML *x);
/* A writing handle moves on to another key: the rows of that key are
 * removed and numbering starts again at 0.  0, or -3. */
int cmpxml_rekey(CMPXML *x, const char *key, int64_t keylen);

/* Writing. */
void cmpxml_resetRecord(CMPXML *x);
int cmpxml_writeRecordEntry(void *unused, CMPSTRD *col, const char *text, int64_t len);
int cmpxml_setOwner(CMPXML *x, const char *text, int64_t len);
int cmpxml_setType(CMPXML *x, const char *text, int64_t len);
int cmpxml_setSubtype(CMPXML *x, const char *text, int64_t len);
int cmpxml_setName(CMPXML *x, const char *text, int64_t len);
int cmpxml_setValue(CMPXML *x, double value);
int cmpxml_setEncodingLength(CMPXML *x, int64_t length);
void cmpxml_insertReset(CMPXML *x);
int cmpxml_setXmlBuffer(CMPXML *x, const char *text, int64_t len);
/* Formats a byte format text with its arguments (the kernel formatter's
 * directives) into buf, at most size bytes, not NUL-terminated: the bytes
 * written, 0 after a failure. */
int cmpxml_xpsstr(CMPXML *x, char *buf, int size, const char *fmt, ...);
/* Makes room for n more bytes of XML text: 0, or 1 when it cannot. */
int checkXmlBuffer(CMPXML *x, int64_t n);
/* Writes the XML text as one or more rows: 0; 1 without a data set; -3
 * when a row could not be written (the handle's rows are then not kept). */
int cmpxml_writeRecord(CMPXML *x);
/* The header record.  texts are NUL-terminated or null; the callback adds
 * elements before the list ends. */
typedef void (*CMPXMLHDRFN)(void *arg, CMPXML *x);
int cmpxml_writeHeader(CMPXML *x, const char *subtype, const char *label, const char *package,
                       const char *group, int obfuscate, double *datetime, void *cbarg, CMPXMLHDRFN cb);

/* Reading: 0 a whole value in the XML text; -1 sequencing error; 1 no
 * memory; otherwise the layer's status (CMPDSX_END at the end). */
int cmpxml_readRecord(CMPXML *x);
int cmpxml_rewind(CMPXML *x);
CMPXMLTEXT *cmpxml_getXmlData(CMPXML *x);
CMPSTRD *cmpxml_getDataKey(CMPXML *x);
CMPSTRD *cmpxml_getOwner(CMPXML *x);
CMPSTRD *cmpxml_getType(CMPXML *x);
CMPSTRD *cmpxml_getSubtype(CMPXML *x);
CMPSTRD *cmpxml_getName(CMPXML *x);
double cmpxml_getValueData(CMPXML *x);
int64_t cmpxml_getEncodingLength(CMPXML *x);
int cmpxml_isRecordEncoded(CMPXML *x);
/* The text codec of encoded records, handed in by the compiler module
 * (the library itself has none): direction 0 encodes, 1 decodes; *outlen
 * in the room, out the bytes written.  0 or a status.  Null: encoded
 * records are neither written nor read. */
typedef int64_t (*CMPXMLCODEC)(const char *in, int64_t n, int direction, char *out, int64_t *outlen);
void cmpxml_setCodec(CMPXMLCODEC codec);
CMPXMLCODEC cmpxml_codec(void);
/* The encoded-row writer's step: replaces the handle's XML text by its
 * codec form and sets the row's encoded length; 0, or 1 without a codec
 * or when it fails (then nothing readable is to be written). */
int cmpxml_encodeRecord(CMPXML *x);

/* Other accessors. */
void cmpxml_getKey(CMPXML *x, CMPSTRD *out);
char *cmpxml_getLibname(CMPXML *x);
const char *cmpxml_getDatasetName(CMPXML *x, int16_t *len);
const char *cmpxml_getDatasetType(CMPXML *x);
int64_t cmpxml_getNobs(CMPXML *x);
QKPool *cmpxml_getPool(CMPXML *x);
CMPDSX *cmpxml_getDsxHandle(CMPXML *x);
/* The storage mode of packages and stored programs: 1 catalog entries
 * only (data sets are neither searched for packages nor read as stored
 * programs), 2 data sets only, 3 both (a data set first; the default).
 * The compiler module sets it from its CMPMODEL option when a step begins. */
int cmpxml_getGlobalOption(void);
void cmpxml_setGlobalOption(int mode);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
/* The plain text of the encoded value just read into *out: 0, or 1 without
 * a codec or for a text the codec refuses (or one holding a NUL byte). */
int cmpxml_decodeRecord(CMPXML *x, std::string *out);
#endif

#endif /* STORE_CMPXML_H */
