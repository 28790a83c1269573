// The function-library extension "qkefnc": lookup of host functions by name
// over the family tables (math, character, descriptive statistics, random
// numbers, probability, distributions by name, derivatives of the
// statistics, dates and times, finance, states and ZIP codes, and the rest:
// FNONMISS, SYMGET) and the descriptors it hands out.
#include <cstdlib>
#include <new>

#include "qkefnc_impl.h"
#include "kernel/ext/extheader.h"
#include "qknls.h"

namespace qkefnc {

const QKEfncArgDesc kNum1[1] = {{QKEFNC_A_NUM, 0}};
const QKEfncArgDesc kNum2[2] = {{QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}};
const QKEfncArgDesc kNum3[3] = {{QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}};
const QKEfncArgDesc kNumNumNum[3] = {{QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}};
const QKEfncArgDesc kChar1[1] = {{QKEFNC_A_CHAR, 0}};
const QKEfncArgDesc kChar2[2] = {{QKEFNC_A_CHAR, 0}, {QKEFNC_A_CHAR, 0}};
const QKEfncArgDesc kChar3[3] = {{QKEFNC_A_CHAR, 0}, {QKEFNC_A_CHAR, 0}, {QKEFNC_A_CHAR, 0}};
const QKEfncArgDesc kCharNum[2] = {{QKEFNC_A_CHAR, 0}, {QKEFNC_A_NUM, 0}};
const QKEfncArgDesc kCharNumChar[3] = {{QKEFNC_A_CHAR, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_CHAR, 0}};

QKStatus setresult(XStr *r, std::string_view s) {
    if (!r) return 0;
    int64_t n = static_cast<int64_t>(s.size());
    const int64_t cap = room(r);
    if (n > cap) {
        n = cap;
        // A cut never falls inside a character of the result's encoding.
        auto *h = static_cast<QKStrHandle *>(r->smh);
        if (h && h->encClass != 0 && h->charCount && h->charOffset) {
            const size_t whole = h->charCount(h, s.data(), static_cast<size_t>(cap));
            size_t at = h->charOffset(h, s.data(), s.size(), whole);
            if (at > static_cast<size_t>(cap)) at = h->charOffset(h, s.data(), s.size(), whole - 1);
            n = static_cast<int64_t>(at);
        }
    }
    if (n > 0) std::memmove(r->data, s.data(), static_cast<size_t>(n));
    r->curlen = n;
    return 0;
}

}  // namespace qkefnc

namespace {

using namespace qkefnc;

char up(QKChar c) { return (c >= U'a' && c <= U'z') ? static_cast<char>(c - 32) : static_cast<char>(c); }

// Finds a row by its upper-cased name over all families.
const FnRow *findrow(std::string_view name) {
    for (auto rows : {mathRows(), charRows(), concatRows(), statRows(), randRows(), probRows(), distRows(), statDerRows(),
                      dateRows(), financeRows(), placeRows(), miscRows(), inputRows(), catEntryRows()})
        for (const FnRow &r : rows)
            if (name == r.name) return &r;
    return nullptr;
}

void destroydesc(QKEfncDescriptor *d) {
    if (d->flags & QKEFNC_F_ATTRBLOCK) std::free(d->attr);
    std::free(d);
}

// A function answers to "NAME#" and to its plain name; "NAME$#" and
// "NAME$" answer only for CALL routines.
// The library's record: the interface and the kernel it serves (function
// modules are loaded through it).
struct EfncExt {
    QKEfncInterface f;
    QKHandle *h;
};

QKEfncDescriptor *lookup(void *self, const QKChar *name, size_t len) {
    if (!name || len < 1 || len > 40) return nullptr;
    char buf[48];
    size_t n = name[len - 1] == U'#' ? len - 1 : len;
    if (n == 0) return nullptr;
    for (size_t i = 0; i < n; i++) {
        if (name[i] > 0x7F || name[i] == 0) return nullptr;
        buf[i] = up(name[i]);
    }
    // "NAME$" names a CALL routine.
    const bool callform = buf[n - 1] == '$';
    if (callform && --n == 0) return nullptr;
    const FnRow *r = findrow(std::string_view(buf, n));
    if (!r || (callform && !(r->flags & QKEFNC_F_CALL))) return nullptr;
    // A routine of a function module misses when its module cannot be loaded.
    if (!bindCatEntry(self ? static_cast<EfncExt *>(self)->h : nullptr, r)) return nullptr;
    auto *d = static_cast<QKEfncDescriptor *>(std::calloc(1, sizeof(QKEfncDescriptor)));
    if (!d) return nullptr;
    d->flags = r->flags;
    d->minargs = r->minargs;
    d->maxargs = r->maxargs;
    d->nargdesc = r->nargdesc;
    d->argdesc = r->argdesc;
    d->entry = r->entry;
    d->name = r->name;
    d->destroy = destroydesc;
    return d;
}

}  // namespace

extern "C" void *qkefncCreateExtension(QKHandle *h, QKJournal *) {
    auto *x = new (std::nothrow) EfncExt{};
    if (!x) return nullptr;
    x->h = h;
    qkext::fillHeader(x->f.hdr, x);
    x->f.lookup = lookup;
    return &x->f;
}
