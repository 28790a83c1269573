// cmpxml.cpp - the program store over the data-set access layer (contract
// in cmpxml.h): opening, segmented writing and joined reading of XML record
// rows.
#include "store/cmpxml.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmpname.h"
#include "qknls.h"
#include "base/qkzclient.h"
#include "store/cmpstoremsg.h"
#include "store/cmpxmlval.h"

// Keeps records in a data set as rows of fixed columns, with a value of any length cut into
// Value-sized segments on writing and joined again on reading. An open call builds a handle whose
// column pointers lead straight into the row buffer of the access layer, so setters fill the next
// row and getters see the last one read. A writer resets the record, sets its columns, gathers
// text in the handle's XML buffer and then writes; the running Sequence number ties the rows of a
// key together and lets the reader notice a gap. A failed write is remembered in the handle and
// turns the close into a rollback.
CMPDSXCOL CMPXML_RecordInfo[CMPXML_NCOLS] = {
    {"_Key_", 65, 0, 0, CMPDSX_CHAR, 0, "Model Key", nullptr, {}},
    {"Owner", 32, 1, 0, CMPDSX_CHAR, 0, "Model Owner", nullptr, {}},
    {"Sequence", 8, 2, 0, CMPDSX_NUMERIC, 0, "Record Sequence", nullptr, {}},
    {"Type", 32, 3, 0, CMPDSX_CHAR, 0, "Record Type", nullptr, {}},
    {"Subtype", 32, 4, 0, CMPDSX_CHAR, 0, "Record SubType", nullptr, {}},
    {"Name", 128, 5, 0, CMPDSX_CHAR, 0, "Record Name", nullptr, {}},
    {"Continue", 8, 6, 0, CMPDSX_NUMERIC, 0, nullptr, nullptr, {}},
    {"NValue", 8, 7, 0, CMPDSX_NUMERIC, 0, "Numeric Value", nullptr, {}},
    {"Encoded", 8, 8, 0, CMPDSX_NUMERIC, 0, nullptr, nullptr, {}},
    {"Value", 1024, 9, 0, CMPDSX_CHAR, 0, "XML Value", nullptr, {}},
};

namespace {

// Rows are ordered by key and then Sequence, the order in which the reader expects them.
int16_t kSortList[2] = {CMPXML_COL_KEY, CMPXML_COL_SEQUENCE};

// The length of a column's text without its blank padding.  A value of a
// few hundred bytes fills a 1,024-byte column with blanks: they are passed
// over 32 bytes at a time.
int64_t stripped(const char *p, int64_t n) {
    constexpr uint64_t kBlanks = 0x2020202020202020ULL;
    // A block with any other byte in it ends this loop, and the byte loop below finishes the
    // count. A 300-byte value in 1,024 bytes loses 22 blocks (down to 320), then 20 single blanks.
    while (n >= 32) {
        uint64_t w[4];
        std::memcpy(w, p + n - 32, 32);
        if (((w[0] ^ kBlanks) | (w[1] ^ kBlanks) | (w[2] ^ kBlanks) | (w[3] ^ kBlanks)) != 0) break;
        n -= 32;
    }
    while (n > 0 && p[n - 1] == ' ') --n;
    return n;
}

// Names the row that broke its key's order: its key and Sequence, and the
// Sequence that was due when the key's rows had begun.
void nameRow(QKJournal *j, const char *keytext, double seq, double before) {
    size_t n = strnlen(keytext, CMPXML_KEYMAX);
    while (n > 0 && keytext[n - 1] == ' ') --n;
    // The longer format has 42 fixed characters and two numbers of at most 24 each, 90 in all, so
    // 96 bytes beside the key also hold the NUL.
    char row[CMPXML_KEYMAX + 96];
    const int len = before >= -1 ? std::snprintf(row, sizeof row, "with Sequence %.17g of key %.*s (Sequence %.17g was due)",
                                                 seq, static_cast<int>(n), keytext, before + 1)
                                 : std::snprintf(row, sizeof row, "with Sequence %.17g of key %.*s", seq,
                                                 static_cast<int>(n), keytext);
    if (len <= 0) return;
    static const char32_t kFmt[] = U"%1zThe row %hs is out of order.";
    qklMessageToJnl(j, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(kFmt), sizeof kFmt / sizeof kFmt[0] - 1, row);
}

// Numeric columns hold the eight raw bytes of a double in the row buffer. Copying them avoids any
// demand on the alignment of the column's address.
double numberAt(CMPXML *x, int col) {
    double d;
    std::memcpy(&d, x->cols[col].text, 8);
    return d;
}
void setNumber(CMPXML *x, int col, double d) { std::memcpy(x->cols[col].text, &d, 8); }

// Refreshes the lengths of the text columns after the row buffer has changed beneath them. Value
// is left out because its length is that of the joined text, set by cmpxml_readRecord.
void setLengths(CMPXML *x) {
    for (int c = 0; c < CMPXML_NCOLS; c++)
        if (CMPXML_RecordInfo[c].type == CMPDSX_CHAR && c != CMPXML_COL_VALUE)
            x->cols[c].len = stripped(x->cols[c].text, x->cols[c].maxlen);
}

QKJournal *makeLog() {
    QKHandle *h = Exported_QKHandle;
    if (!h) return nullptr;
    QKJournalParams p{};
    p.size = sizeof p;
    return h->createJournal(h, &p, nullptr, U"CMPDSX Log");
}

// The key: prefix "." model (prefix "M" when none), or "M.MODEL".
std::string makeKey(const char *model, int64_t modellen, const char *prefix, int64_t prefixlen) {
    // Without a model name the prefix is not used either: prefix "P" and no model still gives
    // M.MODEL.
    if (!model || modellen <= 0) return "M.MODEL";
    std::string k = prefix && prefixlen > 0 ? std::string(prefix, static_cast<size_t>(prefixlen)) : "M";
    k += '.';
    k.append(model, static_cast<size_t>(modellen));
    return k;
}

// Common path of the named opens. The journal made here belongs to this function until the open
// succeeds; then ownlog passes it to the handle, and closeWith destroys it. With haskey false a
// null key is handed on, which opens the rows of all keys.
CMPXML *openNamed(const char *name, int64_t namelen, int mode, const std::string &key, bool haskey,
                  const char *where, int *status, bool log) {
    // Set to failure first, so that the early returns need not set it.
    if (status) *status = CMPDSX_FAIL;
    CMPDSX desc{};
    desc.keycol = -1;
    QKJournal *jnl = log ? makeLog() : nullptr;
    desc.jnl = jnl;
    if (!name || namelen <= 0 || cmpdsx_setDSName(&desc, name, namelen) != 0) {
        if (jnl) {
            jnl->destroy(jnl);
        }
        return nullptr;
    }
    CMPXML *x = cmpxml_open(&desc, mode, haskey ? key.data() : nullptr, static_cast<int64_t>(key.size()), where,
                            status);
    if (!x && jnl) jnl->destroy(jnl);
    if (x) x->ownlog = jnl != nullptr;
    return x;
}

}  // namespace

extern "C" {

// Builds the handle in a pool of its own, completes desc and opens the data set in the given mode.
// A failure destroys the pool, and the handle with it, and returns null; the journal in desc is
// left to the caller.
CMPXML *cmpxml_open(CMPDSX *desc, int mode, const char *key, int64_t keylen, const char *where, int *status) {
    if (status) *status = CMPDSX_FAIL;
    QKHandle *h = Exported_QKHandle;
    if (!h || !desc) return nullptr;
    QKPoolParams pp{};
    pp.size = sizeof pp;
    QKPool *pool = h->createPool(h, &pp, nullptr, U"CMPXML");
    if (!pool) return nullptr;
    // Zero filling matters: the XML buffer, the converters, writefailed and ownlog are all taken
    // to start as null or 0.
    auto *x = static_cast<CMPXML *>(pool->alloc(pool, sizeof(CMPXML), QK_ZEROFILL));
    // The length must be checked before the key is copied into keybuf below. Only the lack of
    // memory is reported, and only to a reader's journal.
    if (!x || keylen > CMPXML_KEYMAX) {
        if (!x && desc->jnl && mode == CMPDSX_READ) qklStatusToJnl(desc->jnl, QK_LVL_ERROR, QKCMP_CMPXML_NOMEMINIT);
        pool->destroy(pool);
        return nullptr;
    }
    x->pool = pool;
    x->ncols = CMPXML_NCOLS;
    std::memcpy(desc->memtype, "YAVMODEL", 8);
    const char *label = "Model description dataset.";
    desc->dslabellen = static_cast<int16_t>(std::strlen(label));
    std::memcpy(desc->dslabel, label, std::strlen(label));
    desc->cols = CMPXML_RecordInfo;
    desc->ncols = CMPXML_NCOLS;
    desc->pool = nullptr;
    if (key) {
        // The key is copied into the handle because desc keeps a pointer to it, while the caller's
        // text may be a temporary, as in openNamed.
        std::memcpy(x->keybuf, key, static_cast<size_t>(keylen));
        desc->key = x->keybuf;
        desc->keylen = keylen;
        desc->keycap = CMPXML_KEYMAX + 1;
        desc->keycol = CMPXML_COL_KEY;
        desc->keyindex = 1;
    } else {
        // With no key column chosen, rows of several keys can follow one another;
        // cmpxml_readRecord restarts its numbering where the key changes.
        desc->keycol = -1;
    }
    if (mode != CMPDSX_READ) {
        desc->sortlist = kSortList;
        desc->sortcount = 2;
    }
    int st = 0;
    switch (mode) {
    case CMPDSX_READ: x->dsx = cmpdsx_openReadOnly(desc, &st, where); break;
    case CMPDSX_OUTPUT: x->dsx = cmpdsx_openOutput(desc); break;
    default: x->dsx = cmpdsx_openUpdate(desc, &st); break;
    }
    if (!x->dsx) {
        if (status && st != 0) *status = st;
        pool->destroy(pool);
        return nullptr;
    }
    // A write replaces the rows of its key.
    if (mode == CMPDSX_UPDATE && key && cmpdsx_deleteKey(x->dsx) != 0) {
        // The handle is abandoned before it is closed, the same order closeWith uses after a
        // failed write.
        cmpdsx_abandon(x->dsx);
        cmpdsx_close(x->dsx);
        pool->destroy(pool);
        return nullptr;
    }
    // For a reader seq is the Sequence last seen, so -1 makes 0 the first one due; for a writer it
    // is the number the next row will get.
    x->seq = mode == CMPDSX_READ ? -1 : 0;
    for (int c = 0; c < CMPXML_NCOLS; c++) {
        x->cols[c].maxlen = CMPXML_RecordInfo[c].length;
        // These addresses are taken once and used for the life of the handle: reading a row
        // changes the text they point to, not the pointers.
        x->cols[c].text = static_cast<char *>(cmpdsx_getAddr(x->dsx, c));
        x->cols[c].len = 0;
    }
    if (mode != CMPDSX_READ) cmpxml_resetRecord(x);
    if (status) *status = 0;
    return x;
}

CMPXML *cmpxml_input(const char *name, int64_t namelen, const char *where, int *status) {
    return cmpxml_input_prefix(name, namelen, nullptr, 0, nullptr, 0, where, status);
}

CMPXML *cmpxml_input_prefix(const char *name, int64_t namelen, const char *model, int64_t modellen,
                            const char *prefix, int64_t prefixlen, const char *where, int *status) {
    // Exactly the one-letter prefix "P" opens the store without a key, whatever model is given; a
    // longer prefix starting with P selects a single key.
    bool all = prefix && prefixlen == 1 && prefix[0] == 'P';
    return openNamed(name, namelen, CMPDSX_READ, makeKey(model, modellen, prefix, prefixlen), !all, where, status,
                     true);
}

CMPXML *cmpxml_output(const char *name, int64_t namelen, const char *model, int64_t modellen, int *status) {
    return cmpxml_output_prefix(name, namelen, model, modellen, nullptr, 0, status);
}

// Opens for update, so cmpxml_open first deletes the rows already stored under this key.
CMPXML *cmpxml_output_prefix(const char *name, int64_t namelen, const char *model, int64_t modellen,
                             const char *prefix, int64_t prefixlen, int *status) {
    return openNamed(name, namelen, CMPDSX_UPDATE, makeKey(model, modellen, prefix, prefixlen), true, nullptr,
                     status, true);
}

// Opens in output mode rather than update mode, so no rows are deleted by key first; what is
// written goes under M.MODEL.
CMPXML *cmpxml_replace(const char *name, int64_t namelen, int *status) {
    return openNamed(name, namelen, CMPDSX_OUTPUT, "M.MODEL", true, nullptr, status, true);
}

// The model arguments are ignored: the key is M.MODEL here too.
CMPXML *cmpxml_replace_prefix(const char *name, int64_t namelen, const char *, int64_t, int *status) {
    return cmpxml_replace(name, namelen, status);
}

// Ends a handle for both cmpxml_cleanup and cmpxml_delete, which differ in the function passed as
// close. The order matters: index, rollback if needed, close, journal, converters, and the pool
// last because x itself lives in it. x must not be used afterwards.
static int closeWith(CMPXML *x, int (*close)(CMPDSX *)) {
    if (!x) return 0;
    int rc = 0;
    if (x->dsx) {
        // Fetched before the close, since the data set handle cannot be asked for it afterwards.
        QKJournal *jnl = cmpdsx_getJournal(x->dsx);
        // Libraries are read by row type (package headers, prototypes):
        // a writer leaves the index that finds them.
        static const int16_t kTypeCols[2] = {CMPXML_COL_TYPE, CMPXML_COL_SUBTYPE};
        // The index is made only for a writer that has not failed and is being closed, not
        // deleted. If it cannot be made, the whole write counts as failed and is abandoned below.
        if (!x->writefailed && close == cmpdsx_close && cmpdsx_getOpnMode(x->dsx) != CMPDSX_READ &&
            cmpdsx_ensureIndex(x->dsx, "type", kTypeCols, 2) != 0)
            x->writefailed = 1;
        if (x->writefailed) cmpdsx_abandon(x->dsx);
        rc = close(x->dsx);
        // Closing an abandoned data set may itself succeed, so the result is replaced to let the
        // caller know that its rows were not kept.
        if (x->writefailed) rc = CMPDSX_FAIL;
        // The journal of the named opens is the store's own.
        if (jnl && x->ownlog) jnl->destroy(jnl);
    }
    for (void *&c : x->conv) {
        if (auto *t = static_cast<QKTranscoder *>(c); t && t->release) t->release(t);
        c = nullptr;
    }
    x->pool->destroy(x->pool);
    return rc;
}

int cmpxml_cleanup(CMPXML *x) { return closeWith(x, cmpdsx_close); }

// Formats into buf by way of wide characters: the format is decoded from UTF-8, expanded, and
// encoded back. Returns what cmpfmt_expandv returns, or 0 when an argument is unusable or a
// converter or memory cannot be had.
int cmpxml_xpsstr(CMPXML *x, char *buf, int size, const char *fmt, ...) {
    if (!x || !x->pool || !buf || size <= 0 || !fmt) return 0;
    QKNls *nls = Exported_QKHandle ? Exported_QKHandle->nls : nullptr;
    // The converters of the store's byte texts (UTF-8), made once per handle.
    for (int i = 0; i < 2; i++) {
        if (x->conv[i]) continue;
        QKTranscoder *t = nullptr;
        const int32_t from = i == 0 ? QK_CEI_UTF8 : QK_CEI_QKCHAR, to = i == 0 ? QK_CEI_QKCHAR : QK_CEI_UTF8;
        if (!nls || !nls->openTranscoder || nls->openTranscoder(nls, from, to, &t) != QK_OK || !t) return 0;
        x->conv[i] = t;
    }
    // Each byte of the format decodes to at most one character; each
    // character of the result takes at least one byte of the buffer.
    constexpr size_t kMinChars = 256;
    // Both work buffers have at least 256 characters: a 20-byte format and a 64-byte buf get 256
    // each, while a 1,000-byte buf gets 1,000 for the result.
    const size_t fmtchars = std::max(std::strlen(fmt), kMinChars), reschars = std::max<size_t>(size, kMinChars);
    QKPool *pool = x->pool;
    auto *wfmt = static_cast<QKChar *>(pool->alloc(pool, fmtchars * sizeof(QKChar), 0));
    auto *result = static_cast<QKChar *>(pool->alloc(pool, reschars * sizeof(QKChar), 0));
    int n = 0;
    if (wfmt && result) {
        va_list ap;
        va_start(ap, fmt);
        n = cmpfmt_expandv(x->conv[0], x->conv[1], wfmt, fmtchars, result, reschars, buf, size, fmt, ap);
        va_end(ap);
    }
    // The work buffers go back to the pool at once; otherwise they would pile up until the handle
    // is closed.
    if (wfmt) pool->free(pool, wfmt);
    if (result) pool->free(pool, result);
    return n;
}
int cmpxml_delete(CMPXML *x) { return closeWith(x, cmpdsx_delete); }

// Turns an open writer to another key, so that one handle can write several programs. The key is
// stored in upper case ("m.abc" becomes "M.ABC"), the rows already under it are deleted, and the
// pending record is cleared. A key that is empty, too long or without room in keycopy is refused
// before anything changes.
int cmpxml_rekey(CMPXML *x, const char *key, int64_t keylen) {
    if (!x || !x->dsx || !key || keylen <= 0 || keylen > CMPXML_KEYMAX) return CMPDSX_FAIL;
    CMPDSX *d = x->dsx;
    if (!d->keycopy || d->keycopycap < keylen + 1) return CMPDSX_FAIL;
    for (int64_t i = 0; i < keylen; i++) d->keycopy[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
    d->keycopylen = keylen;
    if (cmpdsx_deleteKey(d) != 0) {
        // Marks the handle so that its close rolls back, including rows written under earlier keys
        // in this session.
        x->writefailed = 1;
        return CMPDSX_FAIL;
    }
    // Numbering starts again at 0 because the reader expects that of every key.
    x->seq = 0;
    cmpxml_resetRecord(x);
    return 0;
}

// Begins a new record: the row is reset, given the current Sequence and marked as not continued.
// The XML text is emptied by its length alone, so its memory is used again.
void cmpxml_resetRecord(CMPXML *x) {
    if (!x || !x->dsx) return;
    cmpdsx_resetRecord(x->dsx, 1);
    setNumber(x, CMPXML_COL_SEQUENCE, x->seq);
    setNumber(x, CMPXML_COL_CONTINUE, 0);
    setLengths(x);
    x->xml.length = 0;
}

// Fills a text column and pads it with blanks, since the column has no terminator. A length of 0
// or less means text is NUL-terminated and is measured here. Text longer than the column is
// refused with 1 and the column stays as it was, not cut.
int cmpxml_writeRecordEntry(void *, CMPSTRD *col, const char *text, int64_t len) {
    if (!col || !col->text) return 1;
    if (len <= 0) len = text ? static_cast<int64_t>(std::strlen(text)) : 0;
    if (len > col->maxlen) return 1;
    if (len > 0) std::memcpy(col->text, text, static_cast<size_t>(len));
    std::memset(col->text + len, ' ', static_cast<size_t>(col->maxlen - len));
    col->len = len;
    return 0;
}

int cmpxml_setOwner(CMPXML *x, const char *t, int64_t n) { return x ? cmpxml_writeRecordEntry(nullptr, &x->cols[CMPXML_COL_OWNER], t, n) : 1; }
int cmpxml_setType(CMPXML *x, const char *t, int64_t n) { return x ? cmpxml_writeRecordEntry(nullptr, &x->cols[CMPXML_COL_TYPE], t, n) : 1; }
int cmpxml_setSubtype(CMPXML *x, const char *t, int64_t n) { return x ? cmpxml_writeRecordEntry(nullptr, &x->cols[CMPXML_COL_SUBTYPE], t, n) : 1; }
int cmpxml_setName(CMPXML *x, const char *t, int64_t n) { return x ? cmpxml_writeRecordEntry(nullptr, &x->cols[CMPXML_COL_NAME], t, n) : 1; }

int cmpxml_setValue(CMPXML *x, double v) {
    if (!x || !x->dsx) return 1;
    setNumber(x, CMPXML_COL_NVALUE, v);
    return 0;
}

int cmpxml_setEncodingLength(CMPXML *x, int64_t n) {
    if (!x || !x->dsx) return 1;
    setNumber(x, CMPXML_COL_ENCODED, static_cast<double>(n));
    return 0;
}

// Blanks the Value column as well as emptying the XML text, because cmpxml_writeRecord does not
// pad a value that fits in one row.
void cmpxml_insertReset(CMPXML *x) {
    if (!x || !x->dsx) return;
    std::memset(x->cols[CMPXML_COL_VALUE].text, ' ', CMPXML_SEGMENT);
    x->xml.length = 0;
}

// Makes room for n more bytes and a closing NUL after the present text. Growth is by at least 512
// bytes: a new buffer asked for 100 bytes gets 512, one asked for 1,024 gets 1,025. The buffer may
// move, so pointers into it do not outlast this call.
int checkXmlBuffer(CMPXML *x, int64_t n) {
    if (!x || n < 0) return 1;
    int64_t need = static_cast<int64_t>(x->xml.length) + n;
    if (need < x->xml.capacity) return 0;
    int64_t cap = need + 1 > static_cast<int64_t>(x->xml.capacity) + 512 ? need + 1 : x->xml.capacity + 512;
    // Length and capacity are 32-bit fields, so a larger buffer could not be described.
    if (cap > INT32_MAX) return 1;
    char *p = static_cast<char *>(x->xml.text ? x->pool->realloc(x->pool, x->xml.text, static_cast<size_t>(cap), 0)
                                              : x->pool->alloc(x->pool, static_cast<size_t>(cap), 0));
    if (!p) {
        // With a capacity of 0 the next call tries to grow again instead of taking the room as
        // present.
        x->xml.capacity = 0;
        return 1;
    }
    x->xml.text = p;
    x->xml.capacity = static_cast<int32_t>(cap);
    return 0;
}

// Appends to the XML text and does not replace it; callers that want a fresh value empty the
// buffer first. The text must not lie in the buffer itself, which may move as it grows.
int cmpxml_setXmlBuffer(CMPXML *x, const char *text, int64_t len) {
    if (!x || len < 0 || (len > 0 && !text)) return 1;
    if (checkXmlBuffer(x, len)) return 1;
    if (len > 0) std::memcpy(x->xml.text + x->xml.length, text, static_cast<size_t>(len));
    x->xml.length += static_cast<int32_t>(len);
    x->xml.text[x->xml.length] = 0;
    return 0;
}

// Writes the gathered XML text with the columns as they stand, in as many rows as it needs. The
// rows of a split value repeat the same Type, Subtype and Name, which the reader checks when it
// joins them.
int cmpxml_writeRecord(CMPXML *x) {
    if (!x || !x->dsx) return 1;
    char *value = x->cols[CMPXML_COL_VALUE].text;
    int64_t total = x->xml.length;
    int rc = 0;
    auto writeRow = [&]() {
        setNumber(x, CMPXML_COL_SEQUENCE, x->seq);
        // The first failure decides the result and marks the handle for rollback; the remaining
        // segments are still attempted.
        if (cmpdsx_writeRecord(x->dsx) != 0 && rc == 0) {
            rc = CMPDSX_FAIL;
            x->writefailed = 1;
        }
        x->seq += 1;
    };
    // A value that exactly fills the column still takes one row. Shorter text is copied without
    // padding, so the rest of Value must already be blank.
    if (total <= CMPXML_SEGMENT) {
        setNumber(x, CMPXML_COL_CONTINUE, 0);
        if (total > 0) std::memcpy(value, x->xml.text, static_cast<size_t>(total));
        writeRow();
        return rc;
    }
    for (int64_t at = 0; at < total; at += CMPXML_SEGMENT) {
        int64_t n = total - at < CMPXML_SEGMENT ? total - at : CMPXML_SEGMENT;
        bool last = at + n >= total;
        // Continue is 1 while more rows follow and 2 on the last. A value of 2,500 bytes gives
        // rows of 1,024, 1,024 and 452 bytes marked 1, 1, 2.
        setNumber(x, CMPXML_COL_CONTINUE, last ? 2 : 1);
        std::memcpy(value, x->xml.text + at, static_cast<size_t>(n));
        if (n < CMPXML_SEGMENT) std::memset(value + n, ' ', static_cast<size_t>(CMPXML_SEGMENT - n));
        writeRow();
    }
    return rc;
}

// Writes the first record of a program, with its description both in columns and as an XML list.
// Empty or null texts leave their entries out. Returns 1 for any failure, in building the text or
// in writing the row.
int cmpxml_writeHeader(CMPXML *x, const char *subtype, const char *label, const char *package, const char *group,
                       int obfuscate, double *datetime, void *cbarg, CMPXMLHDRFN cb) {
    if (!x || !x->dsx) return 1;
    cmpxml_resetRecord(x);
    cmpxml_setOwner(x, "ZUR", 3);
    cmpxml_setType(x, "Header", 6);
    if (subtype && *subtype) cmpxml_setSubtype(x, subtype, 0);
    if (label && *label) {
        // The Name column holds 128 bytes, so a longer label is cut there; the XML entry below
        // carries it whole.
        size_t n = std::strlen(label);
        cmpxml_setName(x, label, static_cast<int64_t>(n > 128 ? 128 : n));
    }
    cmpxml_insertReset(x);
    // Seconds since 1 January 1960, the system's date-time origin.
    double now = static_cast<double>(std::time(nullptr)) + 315619200.0;
    if (datetime) *datetime = now;
    char text[64];
    int rc = cmpxml_insertListStart(x, "Header");
    rc |= cmpxml_insertString(x, "Version", "1.1", -1);
    rc |= cmpxml_insertDouble(x, "Datetime", now);
    int n = cmpxml_formatDouble(now, text, sizeof text);
    rc |= cmpxml_insertString(x, "DatetimeStr", text, n);
    if (subtype && *subtype) rc |= cmpxml_insertString(x, "SubType", subtype, -1);
    if (label && *label) rc |= cmpxml_insertString(x, "Label", label, -1);
    rc |= cmpxml_insertNumber(x, "Obfuscate", obfuscate);
    if (package && *package) rc |= cmpxml_insertString(x, "Package", package, -1);
    if (group && *group) rc |= cmpxml_insertString(x, "Group", group, -1);
    // The callback runs while the Header list is still open, so what it inserts becomes part of
    // the header.
    if (cb) cb(cbarg, x);
    rc |= cmpxml_insertListEnd(x);
    // A partly built list is not written.
    if (rc) return 1;
    return cmpxml_writeRecord(x) == 0 ? 0 : 1;
}

// Reads rows until one does not announce a continuation, and leaves their joined text in the XML
// buffer and the columns of the last row in place. Returns 0, the access layer's status at the end
// or on a failed read, -1 for rows out of order, or 1 when the buffer cannot grow.
int cmpxml_readRecord(CMPXML *x) {
    if (!x || !x->dsx) return CMPDSX_FAIL;
    x->xml.length = 0;
    double prevcont = 0;
    char key[CMPXML_KEYMAX];
    // Type, Subtype and Name of the row before.
    char kind[32 + 32 + 128];
    auto kindOf = [&](char *out) {
        std::memcpy(out, x->cols[CMPXML_COL_TYPE].text, 32);
        std::memcpy(out + 32, x->cols[CMPXML_COL_SUBTYPE].text, 32);
        std::memcpy(out + 64, x->cols[CMPXML_COL_NAME].text, 128);
    };
    // Holds the Sequence due for the next row, not that of the row before: it is set to the row's
    // number plus one below.
    double prevseq = 0;
    bool first = true;
    for (;;) {
        // Reading overwrites the row buffer in place, so the previous key has to be saved first.
        std::memcpy(key, x->cols[CMPXML_COL_KEY].text, CMPXML_KEYMAX);
        int st = cmpdsx_readRecord(x->dsx);
        if (st != 0) {
            // A row the library could not hand over (damage it reported):
            // named by its number in the reading.
            if (st != CMPDSX_END && st != CMPDSX_FAIL)
                if (QKJournal *j = cmpdsx_getJournal(x->dsx)) {
                    int16_t ml = 0;
                    const char *m = cmpdsx_getDatasetName(x->dsx, &ml);
                    char row[96];
                    std::snprintf(row, sizeof row, "%lld of data set %.*s",
                                  static_cast<long long>(cmpdsx_getCurObs(x->dsx) + 1), static_cast<int>(ml), m ? m : "");
                    static const char32_t kFmt[] = U"%1zRow %hs cannot be read.";
                    qklMessageToJnl(j, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(kFmt),
                                    sizeof kFmt / sizeof kFmt[0] - 1, row);
                }
            return st;
        }
        bool seqerr = false;
        // Inside a continued value every row follows the one before it and
        // carries its kind: a row missing from the middle is an error, not
        // a value joined with the next one.
        double rowseq = numberAt(x, CMPXML_COL_SEQUENCE);
        if (prevcont == 1) {
            char now[sizeof kind];
            kindOf(now);
            if (rowseq != prevseq || std::memcmp(kind, now, sizeof kind) != 0) seqerr = true;
        }
        // A new key restarts the numbering, unless a value is still being continued: its remaining
        // rows must be under the same key.
        if (std::memcmp(key, x->cols[CMPXML_COL_KEY].text, CMPXML_KEYMAX) != 0) {
            if (prevcont == 1) seqerr = true;
            else x->seq = -1;
        }
        double seq = std::floor(numberAt(x, CMPXML_COL_SEQUENCE));
        // The negated test also catches a missing Sequence, a NaN that compares false with
        // everything. After row 4, another 4 fails here, while a 6 passes and is left to the gap
        // test below.
        if (!seqerr && !(seq > x->seq)) seqerr = true;
        // A key's rows are written numbered from 0 without a gap: read
        // whole (no WHERE text choosing rows), a row missing from the
        // middle or the start of a key is damage, not a shorter program.
        if (!seqerr && x->seq != -2 && !x->dsx->where && seq != x->seq + 1) seqerr = true;
        if (seqerr) {
            if (QKJournal *j = cmpdsx_getJournal(x->dsx)) {
                int16_t ml = 0;
                const char *m = cmpdsx_getDatasetName(x->dsx, &ml);
                qklStatusToJnl(j, QK_LVL_ERROR, QKCMP_CMPXML_DSNOSEQ, static_cast<int64_t>(ml), m);
                nameRow(j, x->cols[CMPXML_COL_KEY].text, seq, x->seq);
            }
            return -1;
        }
        // The value -2 is kept as it is, so that within a key the gap test stays off.
        if (x->seq != -2) x->seq = seq;
        double cont = numberAt(x, CMPXML_COL_CONTINUE);
        double enc = numberAt(x, CMPXML_COL_ENCODED);
        const char *value = x->cols[CMPXML_COL_VALUE].text;
        int64_t n;
        if (cont == 1) {
            // A continued row is full by definition; its trailing blanks belong to the text and
            // must not be stripped.
            n = CMPXML_SEGMENT;
        } else {
            if (std::isnan(enc)) {
                // Plain text has no stored length, so blanks at the very end of a value cannot be
                // told from padding and are dropped.
                n = stripped(value, CMPXML_SEGMENT);
            } else {
                int64_t e = static_cast<int64_t>(enc);
                // Encoded is the length of the whole value, of which this last row holds the
                // remainder. For 2,500 it is 2,499 % 1,024 + 1 = 452; for 2,048 it is 1,024, where
                // a bare remainder would give 0.
                n = e <= CMPXML_SEGMENT ? e : ((e - 1) % CMPXML_SEGMENT) + 1;
                if (n < 0) n = 0;
            }
            setLengths(x);
        }
        if (checkXmlBuffer(x, n)) return 1;
        std::memcpy(x->xml.text + x->xml.length, value, static_cast<size_t>(n));
        x->xml.length += static_cast<int32_t>(n);
        // Readers of the value may take it as a C text (an empty value
        // especially): keep it ended by a NUL in the room the buffer keeps.
        x->xml.text[x->xml.length] = 0;
        if (first) x->firstseq = numberAt(x, CMPXML_COL_SEQUENCE);
        first = false;
        prevseq = rowseq + 1;
        kindOf(kind);
        // The length is that of the joined value and can exceed the column, whose text is just the
        // last segment. Use the XML buffer for the whole value.
        x->cols[CMPXML_COL_VALUE].len = x->xml.length;
        if (cont != 1) return 0;
        prevcont = 1;
    }
}

// After a successful rewind row 0 is due again; without this the first row would be taken as out
// of order.
int cmpxml_rewind(CMPXML *x) {
    if (!x || !x->dsx) return CMPDSX_FAIL;
    int st = cmpdsx_rewind(x->dsx);
    if (st == 0 && x->seq != -2) x->seq = -1;
    return st;
}

// The getters hand out pointers into the handle, not copies: the next read or reset changes what
// they show.
CMPXMLTEXT *cmpxml_getXmlData(CMPXML *x) { return x ? &x->xml : nullptr; }
CMPSTRD *cmpxml_getDataKey(CMPXML *x) { return x ? &x->cols[CMPXML_COL_KEY] : nullptr; }
CMPSTRD *cmpxml_getOwner(CMPXML *x) { return x ? &x->cols[CMPXML_COL_OWNER] : nullptr; }
CMPSTRD *cmpxml_getType(CMPXML *x) { return x ? &x->cols[CMPXML_COL_TYPE] : nullptr; }
CMPSTRD *cmpxml_getSubtype(CMPXML *x) { return x ? &x->cols[CMPXML_COL_SUBTYPE] : nullptr; }
CMPSTRD *cmpxml_getName(CMPXML *x) { return x ? &x->cols[CMPXML_COL_NAME] : nullptr; }
double cmpxml_getValueData(CMPXML *x) { return x && x->dsx ? numberAt(x, CMPXML_COL_NVALUE) : 0; }
int64_t cmpxml_getEncodingLength(CMPXML *x) {
    if (!x || !x->dsx) return 0;
    double e = numberAt(x, CMPXML_COL_ENCODED);
    // A missing length, which marks plain text, is told as 0.
    return std::isnan(e) ? 0 : static_cast<int64_t>(e);
}
// Looks at a count kept in the handle, not at the Encoded column of the current row.
int cmpxml_isRecordEncoded(CMPXML *x) { return x && x->nencoded > 0; }

namespace {
// One codec serves all handles of the process; it is atomic because threads may set and read it at
// the same time.
std::atomic<CMPXMLCODEC> gCodec{nullptr};
}  // namespace

void cmpxml_setCodec(CMPXMLCODEC codec) { gCodec.store(codec); }
CMPXMLCODEC cmpxml_codec(void) { return gCodec.load(); }

// Replaces the XML text by its encoded form and records the encoded length, which the reader needs
// to size the last row. It has to run before cmpxml_writeRecord. Returns 1 without a codec or when
// encoding fails.
int cmpxml_encodeRecord(CMPXML *x) {
    CMPXMLCODEC codec = cmpxml_codec();
    if (!x || !codec) return 1;
    // A copy is needed because the result is written back into the same buffer.
    const std::string plain(x->xml.text ? x->xml.text : "", static_cast<size_t>(x->xml.length));
    // Room for four characters per three bytes, with a group to spare: 10 bytes get 20. The codec
    // takes room as the capacity and returns the length used in it.
    int64_t room = 4 * ((static_cast<int64_t>(plain.size()) + 5) / 3);
    std::string enc(static_cast<size_t>(room), '\0');
    if (codec(plain.data(), static_cast<int64_t>(plain.size()), 0, enc.data(), &room) != 0) return 1;
    x->xml.length = 0;
    if (cmpxml_setXmlBuffer(x, enc.data(), room)) return 1;
    return cmpxml_setEncodingLength(x, room);
}

void cmpxml_getKey(CMPXML *x, CMPSTRD *out) {
    if (x && x->dsx) cmpdsx_getKey(x->dsx, out);
}
char *cmpxml_getLibname(CMPXML *x) { return x ? cmpdsx_getLibname(x->dsx) : nullptr; }
const char *cmpxml_getDatasetName(CMPXML *x, int16_t *len) { return x ? cmpdsx_getDatasetName(x->dsx, len) : nullptr; }
const char *cmpxml_getDatasetType(CMPXML *x) { return x ? cmpdsx_getDatasetType(x->dsx) : nullptr; }
int64_t cmpxml_getNobs(CMPXML *x) { return x ? cmpdsx_getNobs(x->dsx) : 0; }
QKPool *cmpxml_getPool(CMPXML *x) { return x ? x->pool : nullptr; }
CMPDSX *cmpxml_getDsxHandle(CMPXML *x) { return x ? x->dsx : nullptr; }
// Where packages and stored programs are looked for (cmpxml.h).  One value
// per process copy of this layer: steps of the compiler module set it as
// they begin.
namespace {
std::atomic<int> gStorageMode{3};
}
int cmpxml_getGlobalOption(void) { return gStorageMode.load(std::memory_order_relaxed); }
// Any value other than 1 or 2 becomes 3, so readers of the option meet just these three.
void cmpxml_setGlobalOption(int mode) { gStorageMode.store(mode == 1 || mode == 2 ? mode : 3, std::memory_order_relaxed); }

}  // extern "C"

// Decodes the XML text into out and leaves the buffer as it was. On a codec failure out is emptied
// and 1 returned.
int cmpxml_decodeRecord(CMPXML *x, std::string *out) {
    CMPXMLCODEC codec = cmpxml_codec();
    if (!x || !out || !codec) return 1;
    // Three bytes for each full group of four characters, and one more: 20 characters get 16
    // bytes.
    int64_t room = 3 * (static_cast<int64_t>(x->xml.length) / 4) + 1;
    out->assign(static_cast<size_t>(room), '\0');
    // A NUL inside the decoded length is refused, since the text may later be read as a C string
    // and would end early there.
    if (codec(x->xml.text, x->xml.length, 1, out->data(), &room) != 0 || room < 0 ||
        out->find('\0') < static_cast<size_t>(room)) {
        out->clear();
        return 1;
    }
    out->resize(static_cast<size_t>(room));
    return 0;
}
