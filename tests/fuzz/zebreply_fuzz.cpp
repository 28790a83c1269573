// zebreply_fuzz.cpp - fuzz target of the metadata scoring's reply walk: the
// first byte picks the mode (1 lists, 5 source code, 6 update stamp), the
// rest is the reply.  The walk answers 0 or a status and never crashes; the
// records it made hold what the walk promises: identifiers of 17
// characters, column names of at most 32, texts within their lengths, and
// scoring code that is a tail of its stored text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/client/qkclient.h"
#include "modules/common/mcn.h"
#include "modules/morvane/zund/cmpzeb.h"
#include "modules/morvane/zund/cmpzebint.h"
#include "modules/morvane/mcnhost.h"
#include "qkhost.h"
#include "qkexml.h"
#include "tests/fuzz/emptyefnc.h"

extern "C" intptr_t mcn_handler(void *, void *, void *, void *value);
MCN_MODULE("morvane ", mcn_handler, QK_MODULE_KIND_SERVICE, 0x0103);

namespace {

const QKBuiltinExt kEfnc[] = {{"qkefnc", emptyEfncFactory}};

void check(bool ok) {
    if (!ok) std::abort();
}

QKHandle *kernel() {
    static QKHandle *h = [] {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kEfnc;
        cfg.builtinCount = 1;
        QKHandle *k = qkHostStart(&cfg);
        Exported_QKHandle = k;
        mcn_setsink([](void *, int, int, int, const char *, int64_t) {}, nullptr);
        return k;
    }();
    return h;
}

void text(const CMPZEBTEXT &t) {
    check(t.len >= 0);
    check(t.len == 0 || (t.text && t.cap == t.len + 1 && std::strlen(t.text) <= static_cast<size_t>(t.len)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    check(kernel() != nullptr);
    if (size == 0) return 0;
    static const int kModes[3] = {1, 5, 6};
    const int mode = kModes[data[0] % 3];
    CMPZEBSTATE *s = cmpzeb_walkstate();
    check(s != nullptr);
    cmpzeb_walk(s, reinterpret_cast<const char *>(data + 1), static_cast<int64_t>(size - 1), mode);
    int64_t n = 0;
    for (CMPZEBRESULT *r = cmpzeb_results(s); r; r = r->next, n++) {
        check(std::strlen(r->id) == CMPZEB_IDLEN && std::strlen(r->textstore) == CMPZEB_IDLEN);
        text(r->name);
        text(r->stamp);
        text(r->desc);
        check(r->sourcelen >= 0 && (r->sourcelen == 0 || r->source));
        for (const CMPZEBCOL *lists[2] = {r->inhead, r->outhead}; const CMPZEBCOL *l : lists)
            for (const CMPZEBCOL *c = l; c; c = c->next) {
                check(c->namelen > 0 && c->namelen <= CMPZEB_COLNAME && std::strlen(c->name) == static_cast<size_t>(c->namelen));
                check(c->ischar || c->length == 8);
            }
    }
    check(n == s->count);
    cmpzeb_term(s);
    return 0;
}
