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

// Build time from the compiler's __DATE__ ("Dec 13 2026") and __TIME__
// ("07:17:52"), taken as UTC.
struct BuildStamp {
    int64_t seconds = 0;
    char text[29] = {};  // "Www Mmm dd hh:mm:ss UTC yyyy"
};

constexpr BuildStamp makeBuildStamp(const char *date, const char *time) {
    constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    constexpr std::string_view days = "ThuFriSatSunMonTueWed";  // 1970-01-01 was a Thursday
    auto num = [](const char *p, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) v = v * 10 + (p[i] == ' ' ? 0 : p[i] - '0');
        return v;
    };
    int mon = static_cast<int>(months.find(std::string_view(date, 3)) / 3) + 1;
    int day = num(date + 4, 2), year = num(date + 7, 4);
    int hh = num(time, 2), mm = num(time + 3, 2), ss = num(time + 6, 2);
    // Days from the civil date (proleptic Gregorian calendar).
    int y = year - (mon <= 2);
    int era = y / 400;
    int yoe = y - era * 400;
    int doy = (153 * (mon + (mon > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t daysSince = static_cast<int64_t>(era) * 146097 + doe - 719468;
    BuildStamp s;
    s.seconds = daysSince * 86400 + hh * 3600 + mm * 60 + ss;
    std::string_view wd = days.substr(static_cast<std::size_t>(daysSince % 7) * 3, 3);
    char *o = s.text;
    for (char c : wd) *o++ = c;
    *o++ = ' ';
    for (int i = 0; i < 3; ++i) *o++ = date[i];
    *o++ = ' ';
    *o++ = date[4];
    *o++ = date[5];
    *o++ = ' ';
    for (int i = 0; i < 8; ++i) *o++ = time[i];
    for (char c : std::string_view(" UTC ")) *o++ = c;
    for (int i = 0; i < 4; ++i) *o++ = date[7 + i];
    *o = '\0';
    return s;
}

constexpr BuildStamp kBuildStamp = makeBuildStamp(__DATE__, __TIME__);
static_assert(makeBuildStamp("Jan  1 1970", "00:00:00").seconds == 0);
static_assert(std::string_view(makeBuildStamp("Dec 13 2026", "07:17:52").text) ==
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
    kBuildStamp.seconds,        // build time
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
