// Code submission of a compiler context: the kernel's submission made on
// first use, texts queued, closed and run while installed as the thread's
// current request block, the completion status reported; text values
// passed to macro variables always quoted.
#include "modules/morvane/session/cmpsubm.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "front/quelix.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"

// Hands text to the kernel's language processor and reports how the run ended. cmpsubm_send takes
// the context's record from the step, makes it through cmpsubm_new when the slot is empty, formats
// or copies the text and passes it to cmpsubm_submit. That function breaks long lines, queues,
// closes and, when asked, runs the text while the record's handle is installed as current request
// block. cmpsubm_setmvar needs no record: it quotes a value and stores it straight into a macro
// variable table. cmpsubm_end must come last, since it frees the record that the other calls work
// on.
extern "C" const char cmpsubm_resettext[] =
    "/* '; /* \"; /* */ ; run; options nosyntaxcheck nonotes nosource replace errorcheck=strict obs=max;";
// Ties the length published in the header to the text itself, so an edit to one without the other
// stops the build.
static_assert(sizeof cmpsubm_resettext - 1 == CMPSUBM_RESETLEN);

namespace {

constexpr int kGroup = 167;
constexpr int kMsgMemory = 2700, kMsgHandle = 2706, kMsgStart = 2707, kMsgLine = 2708, kMsgQueue = 2709,
              kMsgClose = 2710, kMsgNegative = 2711, kMsgRun = 2712;
constexpr intptr_t kStartedAlready = 0x8012B802;
// Reaching this column triggers a break, so a line that passes unbroken has at most 255
// characters.
constexpr int64_t kLineMax = 256;
constexpr uint32_t kHostFlags = 0x2004;
constexpr QKChar kQuelix[] = U"quelix";

void reportNoAlloc(int64_t size) {
    mcn_log(MCN_ERROR, "Unable to allocate memory in RUN_MACRO(%lld).", static_cast<long long>(size));
}

// Grows buf to at least need bytes from the compile state's pool (the old
// bytes are given back): false when memory runs out (reported; capacity 0).
bool grow(GCMP *ctx, CMPSENDBUF *buf, int64_t need) {
    if (buf->capacity >= need && buf->bytes) return true;
    QKPool *pool = ctx && ctx->cs ? ctx->cs->mainpool : nullptr;
    if (buf->bytes && pool) pool->free(pool, buf->bytes);
    // The fields are cleared before the new allocation, so a failure leaves an empty buffer and
    // not a pointer to released bytes. The old text is not carried over.
    buf->bytes = nullptr;
    buf->capacity = 0;
    buf->length = 0;
    auto *b = pool ? static_cast<char *>(pool->alloc(pool, static_cast<size_t>(need), QK_ZEROFILL)) : nullptr;
    if (!b) {
        reportNoAlloc(need);
        return false;
    }
    buf->bytes = b;
    buf->capacity = need;
    return true;
}

// The module's formatter of submitted texts: "%*s" takes a length (int)
// and a pointer, "%s" a zero-ended text, "%%" is a percent sign; any other
// directive is copied as it stands.  Answers the whole text.
std::string format(const char *fmt, int64_t len, va_list ap) {
    std::string out;
    for (int64_t i = 0; i < len; i++) {
        const char c = fmt[i];
        // A percent sign that is the last character has no directive after it and is copied as
        // text.
        if (c != '%' || i + 1 >= len) {
            out += c;
            continue;
        }
        if (fmt[i + 1] == '%') {
            out += '%';
            i++;
        } else if (fmt[i + 1] == 's') {
            const char *s = va_arg(ap, const char *);
            out += s ? s : "";
            i++;
        } else if (i + 2 < len && fmt[i + 1] == '*' && fmt[i + 2] == 's') {
            const int n = va_arg(ap, int);
            const char *s = va_arg(ap, const char *);
            // Both arguments are already taken from the list here, so a null pointer or a length
            // of zero or less adds nothing yet keeps later directives aligned with their
            // arguments.
            if (s && n > 0) out.append(s, static_cast<size_t>(n));
            i += 2;
        } else {
            // Only the percent sign is copied; the next pass copies the character after it, so
            // "%let" comes through intact.
            out += c;
        }
    }
    return out;
}

// Breaks lines of 256 or more characters at their last blank outside a
// quoted string: false (nothing changed after that point) when a line has
// none.
bool breakLines(char *text, int64_t length) {
    int64_t col = 0, lastBlank = -1;
    char quote = 0;
    for (int64_t i = 0; i < length; i++) {
        const char c = text[i];
        if (c == '\n') {
            // Only the column and the blank are reset at a line end. The quote state carries over,
            // so a string spanning lines still protects its blanks.
            col = 0;
            lastBlank = -1;
            continue;
        }
        col++;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ' ') {
            lastBlank = i;
        }
        if (col >= kLineMax) {
            if (lastBlank < 0) return false;
            text[lastBlank] = '\n';
            // The characters after the replaced blank already belong to the new line. With the
            // blank at index 250 and i at 255, the column becomes 5, for indexes 251 to 255.
            col = i - lastBlank;
            lastBlank = -1;
        }
    }
    return true;
}

}  // namespace

extern "C" {

CMPSUBM *cmpsubm_of(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    return st ? static_cast<CMPSUBM *>(st->further[CMPSTEP_SUBM]) : nullptr;
}

CMPSUBM *cmpsubm_new(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    auto *pool = st ? static_cast<QKHostPool *>(st->steppool) : nullptr;
    auto *rec = pool ? static_cast<CMPSUBM *>(pool->alloc(pool, sizeof(CMPSUBM), kHostFlags)) : nullptr;
    if (!rec) {
        const std::string size = std::to_string(sizeof(CMPSUBM));
        const MCNTEXT t[2] = {{size.c_str(), static_cast<int64_t>(size.size())}, {"internal qorcode submission", 27}};
        mcn_msgtexts(kGroup, kMsgMemory, 2, t);
        return nullptr;
    }
    std::memset(rec, 0, sizeof *rec);
    rec->ctx = ctx;
    rec->pool = pool;
    void *handle = nullptr;
    if (hostSvc39_162(1, Exported_QKHandle, "CMPSUBM", static_cast<int64_t>(8), static_cast<int64_t>(1024), &handle) !=
            0 ||
        !handle) {
        mcn_msg(kGroup, kMsgHandle, nullptr, 0);
        pool->free(pool, rec);
        return nullptr;
    }
    rec->handle = handle;
    const intptr_t rc = hostSvc40_270(handle, 0, 0, 0);
    // Only the low 32 bits are compared, so the match holds whether or not the status came back
    // sign-extended. This answer counts as success, and the flag set here makes cmpsubm_end skip
    // hostSvc40_274.
    if (static_cast<uint32_t>(rc) == static_cast<uint32_t>(kStartedAlready)) {
        rec->started = 1;
    } else if (rc != 0) {
        mcn_msg(kGroup, kMsgStart, nullptr, 0);
        hostSvc39_163(handle);
        pool->free(pool, rec);
        return nullptr;
    }
    return rec;
}

void *cmpsubm_handle(CMPSUBM *rec) { return rec ? rec->handle : nullptr; }

int cmpsubm_submit(char *text, int64_t length, CMPSUBM *rec, int run) {
    if (!rec || !text) return 1;
    if (length < 0) length = static_cast<int64_t>(std::strlen(text));
    // An empty text returns before the run step even when run is set, so it cannot be used to run
    // texts queued earlier.
    if (length == 0) return 0;
    // 1. Lines are broken before anything is queued.
    if (!breakLines(text, length)) {
        mcn_msg(kGroup, kMsgLine, nullptr, 0);
        return 1;
    }
    char info[64] = {};
    // 2-3. Queue and close.
    if (intptr_t rc = hostSvc40_289(rec->handle, text, length, info); rc != 0) {
        mcn_msg(kGroup, kMsgQueue, nullptr, 0);
        return static_cast<int>(rc);
    }
    if (intptr_t rc = hostSvc40_271(rec->handle, info); rc != 0) {
        mcn_msg(kGroup, kMsgClose, nullptr, 0);
        return static_cast<int>(rc);
    }
    // 4. Kept for a later run.
    if (!run) {
        rec->state = 1;
        return 0;
    }
    // 5-8. Run while installed as the current request block.
    rec->state = 2;
    int32_t status = 0;
    void *prev = reinterpret_cast<void *>(hostSvc1_11(1, rec->handle, &status));
    if (status != 0) {
        mcn_log(MCN_ERROR, "Unable to set the REB for Language Processor.");
        mcn_msg(kGroup, kMsgRun, nullptr, 0);
        return status;
    }
    const intptr_t runrc = hostSvc40_272(rec->handle, 0);
    int32_t restore = 0;
    // The previous block is put back before runrc is looked at, so a failed run also leaves the
    // thread with its own block. A failed restore is logged but does not change the result.
    hostSvc1_11(1, prev, &restore);
    if (restore != 0) mcn_log(MCN_ERROR, "Unable to restore the REB after submitting qorcode.");
    if (runrc != 0) {
        mcn_msg(kGroup, kMsgRun, nullptr, 0);
        return static_cast<int>(runrc);
    }
    int32_t completion = 0;
    if (intptr_t rc = hostSvc40_273(rec->handle, &completion); rc != 0) {
        mcn_msg(kGroup, kMsgRun, nullptr, 0);
        return static_cast<int>(rc);
    }
    // Only a negative completion is a failure; a positive one ends in the return of 0.
    if (completion < 0) {
        mcn_msg(kGroup, kMsgNegative, nullptr, 0);
        mcn_msg(kGroup, kMsgRun, nullptr, 0);
        return completion;
    }
    return 0;
}

int cmpsubm_send(GCMP *ctx, int run, CMPSENDBUF *buf, const char *text, int64_t length, ...) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !text) return 1;
    auto *rec = static_cast<CMPSUBM *>(st->further[CMPSTEP_SUBM]);
    if (!rec) {
        rec = cmpsubm_new(ctx);
        if (!rec) return 1;
        // Stored only after cmpsubm_new succeeded, so a later send tries again after a failure.
        st->further[CMPSTEP_SUBM] = rec;
    }
    if (length < 0) length = static_cast<int64_t>(std::strlen(text));
    // Without a buffer the trailing arguments are ignored and percent signs stay as written.
    if (!buf) {
        // The text is submitted unchanged: a copy, since line breaking
        // writes into it.
        std::string copy(text, static_cast<size_t>(length));
        return cmpsubm_submit(copy.data(), length, rec, run);
    }
    va_list ap;
    va_start(ap, length);
    // The whole result is built apart from buf before grow can release the old bytes, so arguments
    // may point into the buffer's present text.
    const std::string out = format(text, length, ap);
    va_end(ap);
    const auto need = static_cast<int64_t>(out.size()) + 1;
    // The spare 512 bytes save regrowing for slightly longer texts: 1000 characters need 1001
    // bytes and get 1513.
    if (need > buf->capacity && !grow(ctx, buf, need + 512)) return 1;
    std::memcpy(buf->bytes, out.data(), out.size());
    buf->bytes[out.size()] = 0;
    buf->length = static_cast<int64_t>(out.size());
    return cmpsubm_submit(buf->bytes, buf->length, rec, run);
}

int cmpsubm_setmvar(GCMP *ctx, void *table, const char *name, int64_t namelen, CMPSENDBUF *buf, const char *value,
                    int64_t valuelen) {
    if (!table || !name || namelen <= 0 || valuelen < 0 || (valuelen > 0 && !value)) return 1;
    // Always quoted, whatever the value begins and ends with: a value is
    // data, never code.
    int64_t quotes = 0;
    for (int64_t i = 0; i < valuelen; i++) quotes += value[i] == '\'';
    // Room for the value, one extra byte per inner quote and the two outer quotes, with no
    // terminating zero. The value it's takes 4 + 1 + 2 = 7 bytes; an empty value takes 2. The
    // value must not lie inside buf, which is overwritten below.
    const int64_t need = valuelen + quotes + 2;
    std::string temp;
    char *out;
    if (buf) {
        if (need > buf->capacity && !grow(ctx, buf, need)) return 1;
        out = buf->bytes;
    } else {
        temp.resize(static_cast<size_t>(need));
        out = temp.data();
    }
    int64_t k = 0;
    out[k++] = '\'';
    for (int64_t i = 0; i < valuelen; i++) {
        out[k++] = value[i];
        if (value[i] == '\'') out[k++] = '\'';
    }
    out[k++] = '\'';
    if (buf) buf->length = k;
    return hostMacroVarSetLen(table, name, namelen, out, k, 76, nullptr) < 0 ? 1 : 0;
}

void cmpsubm_end(CMPSUBM *rec) {
    if (!rec) return;
    QKHandle *h = Exported_QKHandle;
    auto *iface = h && h->loadExtension ? static_cast<QUELIXIFACE *>(h->loadExtension(h, kQuelix, 6, nullptr)) : nullptr;
    if (iface) {
        const bool exiting =
            iface->cmpTaskGetExiting && iface->cmpTaskGetExiting(iface, reinterpret_cast<intptr_t>(mcn_task())) != 0;
        // An exiting task, or an interface that could not be loaded, skips the handle calls, but
        // the record is freed either way. The step's slot is not cleared here, so the caller must
        // not reach the record through it afterwards.
        if (!exiting && rec->handle) {
            if (!rec->started) hostSvc40_274(rec->handle);
            hostSvc39_25(rec->handle, 999);
            hostSvc39_163(rec->handle);
            rec->handle = nullptr;
        }
        if (iface->hdr.release) iface->hdr.release(iface);
    }
    if (rec->pool) rec->pool->free(rec->pool, rec);
}

}  // extern "C"
