// Character values at run time: the X_STRING rules by which values are
// stored (CMPC2XSTR), copied (CMPXSTRCPY), given room (CMPXSTRALLOC),
// released (CMPXSTRREL) and grown (cmppdv_growString).
//
// Kinds of value, told by the owning symbol: fixed-length (data in the PDV,
// never moves, always maxlen bytes, blank-padded), fixed-length temporary
// (data from the thread's run-time pool, grows up to 32,767 bytes) and
// varying (data from the record's pool, grows up to maxlen).  A record's
// pool member names the pool that owns its data; data without an owner
// (PDV data, borrowed or adopted buffers) is never resized or released in
// place.  After every routine curlen never exceeds the bytes at data, and a
// cut never splits a character of the record's encoding.
#include <cstring>

#include "codegen/cmppdv.h"
#include "qknls.h"

extern "C" {
void cmpqkg_err(CMPTHREAD *thread, int code, int offset, CMPSTMT *st, CMPOP *op, int kind, int flag)
    __attribute__((weak));
}

namespace {

QKPool *threadpool(CMPTHREAD *t) { return t && t->m ? t->m->pool : nullptr; }

bool varying(const CMPSYM *s) { return s && s->subtype == 128; }
bool fixedtemp(const CMPSYM *s) { return s && s->kind == 't' && s->subtype != 128; }

void blank(const X_STRING *x, char *p, int64_t n) {
    if (n <= 0) return;
    auto *smh = static_cast<QKStrHandle *>(x->smh);
    if (smh && smh->encClass != 0 && smh->blankFill) smh->blankFill(smh, p, static_cast<size_t>(n));
    else std::memset(p, ' ', static_cast<size_t>(n));
}

// Room at data: alloclen, or maxlen for a fixed value that has none.
int64_t capacity(const X_STRING *x, bool vary) {
    if (x->alloclen > 0) return x->alloclen;
    return vary ? 0 : (x->maxlen > 0 ? x->maxlen : 0);
}

// Makes room for len bytes (+ NUL) at x->data, keeping the contents.
bool resize(CMPTHREAD *t, X_STRING *x, QKPool *pool, int64_t len) {
    char *block = nullptr;
    if (x->data && x->pool) {
        auto *owner = static_cast<QKPool *>(x->pool);
        block = static_cast<char *>(owner->realloc(owner, x->data, static_cast<size_t>(len + 1), 0));
        if (!block) return false;
    } else {
        // No owner: a fresh block, the old bytes copied over and left alone.
        if (!pool) pool = threadpool(t);
        if (!pool) return false;
        block = static_cast<char *>(pool->alloc(pool, static_cast<size_t>(len + 1), 0));
        if (!block) return false;
        int64_t keep = x->data ? (x->curlen < len ? x->curlen : len) : 0;
        if (keep > 0) std::memcpy(block, x->data, static_cast<size_t>(keep));
        x->pool = pool;
    }
    x->data = block;
    return true;
}

}  // namespace

extern "C" {

size_t cmppdv_boundedlen(void *handle, const char *text, size_t len, size_t max) {
    if (!text || max >= len) return len < max ? len : max;
    auto *smh = static_cast<QKStrHandle *>(handle);
    if (smh && smh->encClass == 0) return max;
    if (smh && smh->charCount && smh->charOffset) {
        size_t count = smh->charCount(smh, text, max);
        size_t off = smh->charOffset(smh, text, len, count);
        while (count > 0 && off > max) off = smh->charOffset(smh, text, len, --count);
        return off <= max ? off : 0;
    }
    // Without a handle: UTF-8, backing off continuation bytes.
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    return n;
}

void cmppdv_growString(CMPTHREAD *thread, X_STRING *x, CMPSYM *sym, int64_t length) {
    if (!x || !sym || sym->type != 'c') return;
    QKPool *pool;
    if (varying(sym)) {
        if (length > x->maxlen) length = x->maxlen;
        pool = x->pool ? static_cast<QKPool *>(x->pool) : threadpool(thread);
    } else if (fixedtemp(sym)) {
        if (length > CMP_TEMP_MAXLEN) length = CMP_TEMP_MAXLEN;
        pool = threadpool(thread);
    } else {
        return;
    }
    if (length < 0) length = 0;
    if (x->alloclen >= length && x->data) return;
    if (!resize(thread, x, pool, length)) return;
    x->data[length] = 0;
    x->curlen = x->alloclen = length;
    if (fixedtemp(sym)) x->maxlen = length;
}

void cmppdv_c2xstr(CMPTHREAD *thread, const char *text, X_STRING *x, CMPSYM *sym, int inplace) {
    if (!x || !text) return;
    const bool vary = varying(sym);
    const bool temp = sym && sym->kind == 't';
    int64_t cap = capacity(x, vary);
    if (text == x->data) {
        int64_t len = static_cast<int64_t>(strnlen(text, static_cast<size_t>(cap > 0 ? cap : x->curlen)));
        if (inplace == 0) {
            x->curlen = len;
            if (!vary) x->maxlen = len;
        } else if (!vary) {
            int64_t from = len < cap ? len : cap;
            int64_t to = x->maxlen < cap ? x->maxlen : cap;
            blank(x, x->data + from, to - from);
        }
        return;
    }
    const int64_t len = static_cast<int64_t>(std::strlen(text));
    if (vary || temp) {
        cmppdv_growString(thread, x, sym, len);
        cap = capacity(x, vary);
    }
    if (!x->data) return;
    int64_t n = len < cap ? len : cap;
    if (n < len) n = static_cast<int64_t>(cmppdv_boundedlen(x->smh, text, static_cast<size_t>(len), static_cast<size_t>(n)));
    std::memmove(x->data, text, static_cast<size_t>(n));
    if (vary || temp) x->curlen = n;
    if (vary) {
        x->data[n] = 0;
    } else {
        int64_t to = x->maxlen < cap ? x->maxlen : cap;
        blank(x, x->data + n, to - n);
    }
}

void cmppdv_xstrcpy(CMPTHREAD *thread, X_STRING *src, X_STRING *dst, CMPSYM *sym) {
    if (!src || !dst) return;
    const bool vary = varying(sym);
    const bool fixed = !sym || (sym->kind != 't' && !vary);
    const int64_t slen = src->data && src->curlen > 0 ? src->curlen : 0;
    int64_t n;
    if (fixed) {
        if (src == dst) {
            n = dst->curlen;
        } else {
            if (!dst->data) return;
            int64_t limit = capacity(dst, false);
            n = slen < limit ? slen : limit;
            if (n < slen)
                n = static_cast<int64_t>(cmppdv_boundedlen(src->smh, src->data, static_cast<size_t>(slen), static_cast<size_t>(n)));
            if (n > 0) std::memmove(dst->data, src->data, static_cast<size_t>(n));
            dst->curlen = n;
        }
    } else {
        if (src != dst) cmppdv_growString(thread, dst, sym, slen);
        if (!dst->data) return;
        int64_t room = dst->alloclen;
        n = slen < room ? slen : room;
        if (vary && sym->maxchars > 0 && sym->maxchars < slen) {
            auto *smh = static_cast<QKStrHandle *>(src->smh);
            if (smh && smh->charCount && smh->charOffset) {
                if (static_cast<int64_t>(smh->charCount(smh, src->data, static_cast<size_t>(slen))) > sym->maxchars) {
                    int64_t b = static_cast<int64_t>(
                        smh->charOffset(smh, src->data, static_cast<size_t>(slen), static_cast<size_t>(sym->maxchars)));
                    if (b < n) n = b;
                }
            } else if (sym->maxchars < n) {
                n = sym->maxchars;  // single-byte characters
            }
        }
        if (n < slen)
            n = static_cast<int64_t>(cmppdv_boundedlen(src->smh, src->data, static_cast<size_t>(slen), static_cast<size_t>(n)));
        if (src != dst && n > 0) std::memmove(dst->data, src->data, static_cast<size_t>(n));
        dst->curlen = n;
        if (vary && n <= dst->alloclen) dst->data[n] = 0;
    }
    int64_t limit = dst->alloclen > 0 ? dst->alloclen : (vary ? 0 : dst->maxlen);
    if (limit > n && !vary && dst->data) {
        blank(dst, dst->data + n, limit - n);
        if (fixed) dst->curlen = limit;
    }
}

void cmppdv_xstralloc(CMPTHREAD *thread, X_STRING *src, X_STRING *dst, char *borrowed, CMPSYM *sym) {
    if (!dst) return;
    int64_t need, newmax;
    const int64_t slen = src && src->curlen > 0 ? src->curlen : 0;
    if (!sym || fixedtemp(sym)) {
        need = newmax = slen;
    } else if (varying(sym)) {
        auto *rec = static_cast<X_STRING *>(sym->value);
        if (!rec) return;
        need = slen;
        if (need == 0) need = rec->alloclen;
        if (need == 0) {
            GCMP *g = thread && thread->ctx ? thread->ctx->gcmp : nullptr;
            need = g && g->charwidth > 0 ? g->charwidth : 1;
        }
        newmax = rec->maxlen;
    } else {
        return;
    }
    if (dst->alloclen >= need && dst->data) return;
    char *block = nullptr;
    QKPool *tp = threadpool(thread);
    const bool own = dst->data && dst->data != borrowed && dst->pool;
    if (own) {
        auto *owner = static_cast<QKPool *>(dst->pool);
        block = static_cast<char *>(owner->realloc(owner, dst->data, static_cast<size_t>(need + 1), 0));
    } else if (tp) {
        block = static_cast<char *>(tp->alloc(tp, static_cast<size_t>(need + 1), 0));
        if (block) dst->pool = tp;
    }
    if (!block) {
        if (!dst->data) {
            dst->maxlen = dst->curlen = 0;
            if (cmpqkg_err && thread) cmpqkg_err(thread, static_cast<int>(QKCMP_RTERR_DUNVMEM), 0, thread->st, nullptr, 0, 0);
        }
        return;
    }
    dst->data = block;
    dst->maxlen = newmax;
    dst->alloclen = need;
    dst->data[need] = 0;
    if (dst->curlen > need) dst->curlen = need;
    if (varying(sym)) {
        GCMP *g = thread && thread->ctx ? thread->ctx->gcmp : nullptr;
        if (g) {
            dst->cei = g->cei;
            dst->smh = g->strh;
        }
        dst->curlen = 0;
    }
}

void cmppdv_xstrrel(CMPTHREAD *thread, X_STRING *x, char *data, int length, CMPSYM *sym) {
    (void)thread;
    if (!x) return;
    if (sym && sym->kind != 't' && !varying(sym)) return;
    if (data && data == x->data) return;
    if (x->data && x->pool) {
        auto *owner = static_cast<QKPool *>(x->pool);
        owner->free(owner, x->data);
    }
    // The adopted data has no owner this library knows: it is never
    // resized or released in place.
    x->pool = nullptr;
    x->data = data;
    const int64_t len = data && length > 0 ? length : 0;
    x->alloclen = x->curlen = len;
    x->maxlen = length > 0 ? length : 0;
}

}  // extern "C"
