// Services of client sessions around a compile: a stored program loaded
// into the context (slots 120 and 167), the program's source blocks read
// back into a caller buffer (119), and the statement-text buffers saved
// and restored around a nested compile (138, 139).
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/cmpsttext.h"
#include "front/qkcmpobj.h"
#include "modules/common/mcn.h"
#include "modules/morvane/session/cmpsession.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"
#include "runtime/cmpfunc.h"
#include "dataset/cmpdsx.h"
#include "store/cmpoutx.h"

extern "C" int qkcmp_push2(QKCMP *obj, const QKChar *text, int n);
extern "C" int qkcmp_pars(QKCMP *obj);
extern "C" int64_t cmpstmt_text(char *buf, const CMPSTMT *st, int64_t room, GCMP *ctx);

namespace {

constexpr int kMsgGroup = 166, kMsgNoMemory = 273;
constexpr uint32_t kAllocFlags = 0x3006;
constexpr int64_t kMaxIndent = 20;
constexpr size_t kNameHead = 512;

bool failed(const CMPSTATE *cs) { return !cs || (cs->status && *cs->status) || cs->semstatus || cs->errflag; }

// Loads the stored program (data set "LIB.MEMBER") into the context and
// completes it.  The library build completes a parse with its function
// libraries resolved in both forms: the flag of the two slots is not
// distinguished.
int load(GCMP **ctxp, const char *name) {
    GCMP *ctx = ctxp ? *ctxp : nullptr;
    if (!ctx || !ctx->cs) return 0;
    CMPSTEP *st = cmpstep_of(ctx);
    auto *obj = static_cast<QKCMP *>(st ? st->qkcmp : nullptr);
    if (!obj || !name || !*name) {
        mcn_log(MCN_ERROR, "No stored program was named to load.");
        return 1;
    }
    if (!cmpdsx_exists(name, static_cast<int64_t>(std::strlen(name)))) {
        mcn_log(MCN_ERROR, "The stored program %s does not exist.", name);
        return 1;
    }
    static const QKChar kEmpty[] = {0};
    if (qkcmp_push2(obj, kEmpty, 0) != 0 || cmpin(name, ctx) != 0 || failed(ctx->cs)) return 1;
    return qkcmp_pars(obj) != 0 || failed(ctx->cs) ? 1 : 0;
}

// The name a FUNCTION or SUBROUTINE statement declares, or empty.  Only
// the text's head is read: the keyword and the name are there.
std::string declaredName(GCMP *ctx, const CMPSTMT *st) {
    if (!st || cmpqk_stparsedlen(st) <= 0) return {};
    char head[kNameHead];
    const std::string text(head, cmpqk_stparsedat(ctx, st, 0, head, sizeof head));
    std::string_view t(text);
    size_t i = t.find_first_not_of(" \t\n");
    if (i == std::string_view::npos) return {};
    const size_t wend = t.find_first_of(" \t\n(", i);
    std::string_view word = t.substr(i, wend == std::string_view::npos ? std::string_view::npos : wend - i);
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t k = 0; k < a.size(); k++)
            if ((a[k] | 0x20) != (b[k] | 0x20)) return false;
        return true;
    };
    if (!same(word, "function") && !same(word, "subroutine")) return {};
    i = t.find_first_not_of(" \t\n", wend);
    if (i == std::string_view::npos) return {};
    const size_t nend = t.find_first_of(" \t\n(;", i);
    return std::string(t.substr(i, nend == std::string_view::npos ? std::string_view::npos : nend - i));
}

bool sameName(std::string_view a, const char *b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t k = 0; k < n; k++)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) return false;
    return true;
}

// The first statement of the named program: a function's own statements
// when the context holds one of that name, else the FUNCTION or SUBROUTINE
// statement of that name in the current statement list.
CMPSTMT *firstOf(GCMP *ctx, const char *name) {
    if (auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs))
        for (CMPFUNC *f = t->head; f; f = f->next)
            if (f->name && f->body && f->body->sthead && sameName(f->name, name)) return f->body->sthead[0];
    CMPSTATE *cs = ctx->cs;
    for (CMPSTMT *st = cs->sthead ? cs->sthead[cs->curlist] : nullptr; st; st = st->next)
        if (sameName(declaredName(ctx, st), name)) return st;
    return nullptr;
}

QKHostPool *generalPool() { return mcn_hostvec ? static_cast<QKHostPool *>(mcn_hostvec[QKHV_POOL]) : nullptr; }

}  // namespace

extern "C" {

// Slot 120.
int cmpsrc_load_resolve(GCMP **ctxp, const char *name) { return load(ctxp, name); }

// Slot 167.
int cmpsrc_load_noresolve(GCMP **ctxp, const char *name) { return load(ctxp, name); }

// Slot 119.
char *cmplsrc_find(GCMP *ctx, CMPSTMT **iter, const char *name, const char *stop, CMPSRCBUF *buf, int indent) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!cs || !cs->sthead || !iter || !buf) return nullptr;
    buf->length = 0;
    CMPSTMT *block = nullptr;
    if (*iter) {
        block = (*iter)->next;
        if (block && stop && sameName(declaredName(ctx, block), stop)) block = nullptr;
    } else {
        block = name ? firstOf(ctx, name) : cs->sthead[cs->curlist];
    }
    *iter = block;
    if (!block) return nullptr;
    const int64_t column = indent ? std::clamp<int64_t>(static_cast<int8_t>(block->srcpos & 0xFF), 0, kMaxIndent) : 0;
    const int64_t textlen = std::max<int64_t>(cmpqk_stparsedlen(block), 0);
    const int64_t need = column + textlen + 1;
    if (!buf->text || buf->capacity < need) {
        QKHostPool *pool = generalPool();
        if (buf->text && pool) pool->free(pool, buf->text);
        buf->text = pool ? static_cast<char *>(pool->alloc(pool, static_cast<size_t>(need), kAllocFlags)) : nullptr;
        buf->capacity = buf->text ? need : 0;
        if (!buf->text) {
            mcn_msgnum(kMsgGroup, kMsgNoMemory, need);
            return nullptr;
        }
    }
    std::memset(buf->text, ' ', static_cast<size_t>(column));
    buf->text[column] = 0;
    const int64_t n = textlen > 0 ? cmpstmt_text(buf->text + column, block, buf->capacity - column, ctx) : 0;
    buf->length = column + n;
    buf->text[buf->length] = 0;
    return buf->text;
}

// Slot 138.
CMPTEXTBLOCK *cmptext_save(CMPTEXTBLOCK *block, GCMP *ctx) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!cs) return nullptr;
    int64_t total = 0;
    for (int i = 0; i < CMPTEXT_NBUF; i++)
        if (cs->textbuf[i] && cs->textbuf[i]->data) total += std::max<int64_t>(cs->textbuf[i]->length, 0);
    // A block too small for the texts is not written; a new one is made.
    if (!block || block->capacity < total) {
        QKPool *pool = cs->mainpool;
        block = pool ? static_cast<CMPTEXTBLOCK *>(pool->alloc(pool, sizeof(CMPTEXTBLOCK) + static_cast<size_t>(total) + 1, QK_ZEROFILL))
                     : nullptr;
        if (!block) return nullptr;
        block->capacity = total;
    }
    int64_t at = 0;
    for (int i = 0; i < CMPTEXT_NBUF; i++) {
        const CMPTEXTBUF *b = cs->textbuf[i];
        const int64_t len = b && b->data ? std::max<int64_t>(b->length, 0) : 0;
        if (len > 0) std::memcpy(block->text + at, b->data, static_cast<size_t>(len));
        block->length[i] = len;
        at += len;
    }
    return block;
}

// Slot 139.
void cmptext_restore(const CMPTEXTBLOCK *block, GCMP *ctx) {
    CMPSTATE *cs = ctx ? ctx->cs : nullptr;
    if (!cs || !block) return;
    int64_t at = 0;
    for (int i = 0; i < CMPTEXT_NBUF; i++) {
        CMPTEXTBUF *b = cs->textbuf[i];
        const int64_t len = block->length[i];
        if (len < 0 || at + len > block->capacity) return;
        // A buffer takes back at most what it has room for.
        if (b && b->data) {
            const int64_t n = std::min<int64_t>(len, b->capacity);
            std::memcpy(b->data, block->text + at, static_cast<size_t>(n));
            b->length = n;
        }
        at += len;
    }
}

}  // extern "C"
