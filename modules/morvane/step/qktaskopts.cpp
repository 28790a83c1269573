// The options record of a kernel task (qktaskopts.h) and the start-up
// options it is seeded from.
#include "modules/morvane/step/qktaskopts.h"

#include <algorithm>
#include <cstring>

#include "modules/common/mcn.h"
#include "random/zrng.h"

namespace {

constexpr uint32_t kRecordFlags = 0x3006;   // the module's kernel memory, kept until freed
constexpr int32_t kSettingStartup = 28;     // 39/138: a start-up option came into effect
constexpr int kUpcaseTable = 2;             // mcn_translate's upper-case table
constexpr char kSpecials[] = " .<(+&!$*);^-/,%|";

bool nameChar(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

unsigned char upcase(unsigned char c) {
    char in = static_cast<char>(c), out = in;
    if (mcn_translate(kUpcaseTable, &in, &out, 1) != 0) out = in;
    return static_cast<unsigned char>(out);
}

// The length of the name's match at text[at..end): 0 when the word there is
// not the name; else how far the word reaches (a '*' takes the rest of the
// name and ends the word).
size_t matchWord(const char *text, size_t at, size_t end, const char *name, size_t namelen) {
    size_t i = 0, p = at;
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(text[p]);
        if (c == '*') return i > 0 ? p + 1 - at : 0;
        if (i == namelen) break;
        if (upcase(c) != upcase(static_cast<unsigned char>(name[i]))) return 0;
        ++i;
        ++p;
    }
    if (i != namelen) return 0;
    if (p < end && nameChar(static_cast<unsigned char>(text[p]))) return 0;
    return p - at;
}

}  // namespace

extern "C" {

double qkopt_startup(const char *name) {
    if (!name || !mcn_hostvec) return 0;
    while (*name == '-' || *name == ' ') ++name;
    const size_t namelen = std::strlen(name);
    if (namelen == 0) return 0;
    char text[QKOPT_STARTUP_MAX + 1];
    int64_t len = 0;
    const intptr_t st = hostSvc39_51(static_cast<int32_t>(QKOPT_STARTUP_NUMBER), text,
                                     static_cast<int64_t>(sizeof text), &len);
    // A text longer than the room is read as far as the room goes.
    if ((st != 0 && static_cast<QKStatus>(st) != QK_E_ROOM) || len <= 0) return 0;
    const size_t end = std::min<size_t>(static_cast<size_t>(len), QKOPT_STARTUP_MAX);
    text[end] = 0;

    double result = 0;
    for (size_t p = 0; p < end;) {
        // The start of a word: its dashes are not part of the name.
        while (p < end && text[p] == ' ') ++p;
        while (p < end && text[p] == '-') ++p;
        const size_t n = p < end ? matchWord(text, p, end, name, namelen) : 0;
        if (n == 0) {
            while (p < end && text[p] != ' ') ++p;
            continue;
        }
        p += n;
        result = 1;
        if (p < end && text[p] == '=') {
            ++p;
            size_t v = p;
            while (v < end && text[v] != ' ') ++v;
            double value = 0;
            if (v > p && hostSvc0_320(text + p, static_cast<int64_t>(v - p), &value) == 0) result = value;
            p = v;
        }
        while (p < end && text[p] != ' ') ++p;
    }
    if (result != 0) {
        hostListControl(nullptr, -1);
        hostSvc39_138(kSettingStartup, 1);
        hostListControl(nullptr, 0);
    }
    return result;
}

QKTASKOPTS *qktask_optsof(const QKHostTask *task) {
    if (!task) return nullptr;
    return static_cast<QKTASKOPTS *>(task->more[QKTASK_OPTS_SLOT - 35]);
}

QKStatus qktask_optsinit(QKHostTask *task, QKTASKOPTS **out) {
    if (out) *out = nullptr;
    auto *pool = mcn_hostvec ? static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]) : nullptr;
    if (!task || !pool) return QKTASK_E_NORECORD;
    auto *rec = static_cast<QKTASKOPTS *>(pool->alloc(pool, sizeof(QKTASKOPTS), kRecordFlags));
    if (!rec) return QKTASK_E_NORECORD;
    std::memset(rec, 0, sizeof *rec);
    rec->stream = zrand_newstream(pool, kRecordFlags);
    if (!rec->stream) {
        pool->free(pool, rec);
        return QKTASK_E_NORECORD;
    }
    const double seed = qkopt_startup("-rngseed");
    rec->stream->seed = seed >= 1 && seed < 18446744073709551616.0 ? static_cast<uint64_t>(seed) : 0;
    rec->startseed = rec->stream->seed != 0;

    const intptr_t yst = hostOptionGetNum("YEARCUTOFF", &rec->yearcutoff);
    if (yst != 0) {
        pool->free(pool, rec->stream);
        pool->free(pool, rec);
        return static_cast<QKStatus>(yst);
    }
    std::memset(rec->name, ' ', sizeof rec->name);
    hostSvc39_194(rec->name);
    rec->namelen = static_cast<int32_t>(sizeof rec->name);
    while (rec->namelen > 0 && (rec->name[rec->namelen - 1] == ' ' || rec->name[rec->namelen - 1] == 0)) rec->namelen--;
    for (const char *c = kSpecials; *c; ++c) rec->special[static_cast<unsigned char>(*c)] = 1;

    // Registered last: a task never holds a record that is not complete.
    if (hostSvc0_192(task, static_cast<int32_t>(QKTASK_OPTS_SLOT), rec) != 0) {
        pool->free(pool, rec->stream);
        pool->free(pool, rec);
        return QKTASK_E_NORECORD;
    }
    if (out) *out = rec;
    return 0;
}

QKStatus qktask_opts(QKHostTask *task) {
    if (!task) return QK_E_INVALIDARG;
    QKTASKOPTS *rec = qktask_optsof(task);
    if (!rec) {
        const QKStatus st = qktask_optsinit(task, &rec);
        if (!rec) {
            hostSetReturnCode(QKTASK_RC_NOMEMORY, 0, 0);
            return st ? st : QKTASK_E_NORECORD;
        }
    }
    rec->state = 0;
    const uint64_t negpi = 0xC00921FB54442D18ull;
    std::memcpy(&rec->work, &negpi, sizeof rec->work);
    return zrand_init(rec->stream);
}

}  // extern "C"
