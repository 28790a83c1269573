// msgext.cpp - the message-table extension: named entry, interface record,
// lookups and version record.  Built twice, once with each catalog:
// QK_MSG_EXTENSION names the deliverable (lorrim or nessack).
//
// The kernel loads the deliverable by name, binds its handle (qkextver,
// qkextent of base/client), calls the named entry for the interface record
// and then asks words 10-13 of that record for the text, UTF-8 text, name and
// argument types of a message number, or for the next valid number.  The
// catalog is constant; the only state is the record and the pool it lives in.
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/buildstamp.h"
#include "base/client/qkclient.h"
#include "messages/msgcatalog.h"

#ifndef QK_MSG_EXTENSION
#error "QK_MSG_EXTENSION must name the deliverable (lorrim or nessack)"
#endif
#define QK_MSG_STR2_(x) #x
#define QK_MSG_STR_(x) QK_MSG_STR2_(x)

namespace {

QKMsgInterface *asRecord(void *record) {
    auto *rec = static_cast<QKMsgInterface *>(record);
    if (!rec || static_cast<uint32_t>(rec->hdr.tag) != QK_EXT_TAG) return nullptr;
    return rec;
}

// The catalog index of message number m, or -1 when m lies outside every
// range.  Rows are walked in order and the walk stops at the first row whose
// first number exceeds m; reaching the closing row (negative base) with m at
// or above its first number ends the search.  The candidate is the last row
// passed.
int32_t catalogIndex(int32_t m) {
    const QKMsgRange *cand = nullptr;
    for (const QKMsgRange *r = QKMsgRanges; r->first <= m; ++r) {
        if (r->base < 0) return -1;
        cand = r;
    }
    if (!cand || m > cand->last) return -1;
    return cand->base + (m - cand->first);
}

// The valid message number after m, or 0.
uint32_t nextNumber(int32_t m) {
    const QKMsgRange *cand = nullptr;
    const QKMsgRange *r = QKMsgRanges;
    for (; r->first <= m; ++r) {
        if (r->base < 0) return 0;
        cand = r;
    }
    if (!cand || m > cand->last) return 0;
    if (m < cand->last) return static_cast<uint32_t>(m + 1);
    // m is the candidate's last number: the next row is the one that stopped
    // the walk; the closing row has no numbers.
    return r->base < 0 ? 0u : static_cast<uint32_t>(r->first);
}

template <typename Text>
QKStatus lookup(void *record, int32_t m, const Text *const *table, const Text **out,
                const char **argtypes) {
    if (!asRecord(record) || !out) return QK_E_INVALIDARG;
    int32_t idx = catalogIndex(m);
    if (idx < 0) {
        *out = nullptr;
        if (argtypes) *argtypes = nullptr;
        return QK_E_MSGNOTFOUND;
    }
    *out = table[idx];
    if (argtypes) *argtypes = VarArgTypes[idx];
    return QK_OK;
}

QKStatus writeVersion(void *record, int64_t *major, int64_t *minor, int64_t *patch, int64_t a,
                      int64_t b, int64_t c) {
    if (!asRecord(record)) return QK_E_INVALIDARG;
    if (major) *major = a;
    if (minor) *minor = b;
    if (patch) *patch = c;
    return QK_OK;
}

// Version record: 26 words of build information, handed out by qkvercn1.
struct VersionRecord {
    const char *buildId;
    const char *branch;
    const char *empty2;
    int64_t buildTime;  // seconds since 1970-01-01 UTC
    const char *component;
    const char *tag;
    const char *family;
    const char *identifier;  // 19 characters
    const char *empty8;
    const char *version;
    const char *separator;
    const char *empty11;
    const char *hotfix;  // 65 characters: key and blanks an update overwrites
    const char *tag13;
    const char *imageDescription;  // 65 characters, likewise
    const char *platform;          // five characters
    const char *buildDate;         // "Sun Dec 13 07:17:52 UTC 2026"
    uint64_t zero[9];
};
static_assert(sizeof(VersionRecord) == 208, "version record is 26 words");
static_assert(offsetof(VersionRecord, hotfix) == 12 * 8);
static_assert(offsetof(VersionRecord, imageDescription) == 14 * 8);
static_assert(offsetof(VersionRecord, zero) == 17 * 8);

constexpr buildstamp::Stamp kBuildStamp = buildstamp::stamp(__DATE__, __TIME__);
static_assert(buildstamp::stamp("Jan  1 1970", "00:00:00").epoch == 0);
static_assert(std::string_view(buildstamp::stamp("Dec 13 2026", "07:17:52").text) ==
              "Sun Dec 13 07:17:52 UTC 2026");

constexpr char kHotfix[] = "QOR_VERSION_HOTFIX_NUMBER=                                       ";
constexpr char kImageDescription[] = "VERCON_IMAGE_DESCRIPTION=                                        ";
constexpr char kIdentifier[] = "QKMSG-1.1.1-0000001";
static_assert(sizeof kHotfix - 1 == 65 && sizeof kImageDescription - 1 == 65);
static_assert(sizeof kIdentifier - 1 == 19);

const VersionRecord kVersionRecord = {
    "1.1.1",                    // build identifier
    "main",                     // source branch
    "",                         //
    kBuildStamp.epoch,          // build time
    QK_MSG_STR_(QK_MSG_EXTENSION),  // component: this deliverable
    "M1",                       // build tag
    "cmp",                      // family
    kIdentifier,                //
    "",                         //
    "version",                  //
    "::",                       //
    "",                         //
    kHotfix,                    //
    "",                         // build tag
    kImageDescription,          //
    "LIN64",                    // platform code
    kBuildStamp.text,           // build date and time
    {},
};

}  // namespace

extern "C" {

QKStatus ExtGetRVer(void *record, int64_t *major, int64_t *minor, int64_t *patch) {
    // The kernel interface level this extension needs.
    return writeVersion(record, major, minor, patch, 7, 1, 1);
}

QKStatus ExtGetVer(void *record, int64_t *major, int64_t *minor, int64_t *patch) {
    return writeVersion(record, major, minor, patch, 1, 1, 1);
}

QKStatus ExtDestroy(void *record) {
    QKMsgInterface *rec = asRecord(record);
    if (!rec) return QK_E_INVALIDARG;
    // The record lives in the pool: destroying the pool frees it.
    auto *pool = static_cast<QKPool *>(rec->hdr.priv);
    if (pool) pool->destroy(pool);
    return QK_OK;
}

QKStatus GetQKMessage(void *record, int32_t msgnum, const QKChar **text, const char **argtypes) {
    return lookup(record, msgnum, QKMessages, text, argtypes);
}

QKStatus GetQKMessageU8(void *record, int32_t msgnum, const char **text, const char **argtypes) {
    return lookup(record, msgnum, QKMessages_u8, text, argtypes);
}

QKStatus GetQKMsgName(void *record, int32_t msgnum, const QKChar **name) {
    return lookup(record, msgnum, QKMsgNames, name, nullptr);
}

uint32_t GetNext(void *record, int32_t msgnum) {
    if (!asRecord(record)) return QK_E_INVALIDARG;
    return nextNumber(msgnum);
}

// The named entry: makes the pool "QKMsg Pool" and the interface record in
// it.  No kernel handle or no pool: null without a report.  No record: the
// out-of-memory status goes to the journal handed in, the pool is destroyed
// and the answer is null.
QKExtNamedEntry QK_MSG_EXTENSION;
void *QK_MSG_EXTENSION(void *first, QKJournal *jnl) {
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->createPool) return nullptr;
    QKPoolParams params{};
    params.journal = jnl;
    QKPool *pool = h->createPool(h, &params, nullptr, U"QKMsg Pool");
    if (!pool) return nullptr;
    // Zero-filled so that the words left to the kernel (1, 2, 7, 8) start
    // out null rather than holding whatever the pool had.
    auto *rec = static_cast<QKMsgInterface *>(pool->alloc(pool, sizeof(QKMsgInterface), QK_ZEROFILL));
    if (!rec) {
        if (jnl) qklStatusToJnl(jnl, QK_LVL_ERROR, QK_E_NOMEM);
        pool->destroy(pool);
        return nullptr;
    }
    rec->hdr.tag = QK_EXT_TAG;
    rec->hdr.reqVersion = ExtGetRVer;
    rec->hdr.version = ExtGetVer;
    rec->hdr.word5 = first;
    rec->hdr.destroy = ExtDestroy;
    rec->hdr.priv = pool;
    rec->getMessage = GetQKMessage;
    rec->getNext = GetNext;
    rec->getMessageU8 = GetQKMessageU8;
    rec->getMsgName = GetQKMsgName;
    rec->groupId = QKMsgGrpID;
    rec->groupName = QKMsgGrpName;
    rec->groupLang = QKMsgGrpLang;
    return rec;
}

// Copies this deliverable's 208-byte version record into buffer.
QKStatus qkvercn1(void *buffer) {
    if (!buffer) return QK_E_INVALIDARG;
    std::memcpy(buffer, &kVersionRecord, sizeof kVersionRecord);
    return QK_OK;
}

}  // extern "C"

// The entries stay in step with the record's word types.
static_assert(std::is_same_v<decltype(&GetQKMessage), QKMsgTextFn>);
static_assert(std::is_same_v<decltype(&GetQKMessageU8), QKMsgTextU8Fn>);
static_assert(std::is_same_v<decltype(&GetQKMsgName), QKMsgNameFn>);
static_assert(std::is_same_v<decltype(&GetNext), QKMsgNextFn>);
