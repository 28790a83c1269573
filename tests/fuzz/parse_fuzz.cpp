// parse_fuzz.cpp - fuzz target of the compile front end: any bytes, taken as
// a program, are pushed one chunk per line through a QKCMP compiler and
// parsed without a crash, a hang or a leak.  The kernel, the library and one
// compiler are set up once per process, as a client does; between inputs the
// program is purged (statements, symbols, error state, source queue) so every
// input starts without the last program's statements, symbols or errors.  Compile
// messages go to a sink that drops them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/cmpstate.h"
#include "front/cmpinit.h"
#include "front/cmpparse.h"
#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "tests/fuzz/emptyefnc.h"
#include "qkhost.h"
#include "qkkernel.h"

namespace {

typedef int (*PushFn)(QKCMP *obj, const QKChar *text, int len);
typedef int (*ParsFn)(QKCMP *obj);

template <class F>
F word(QKCMP *obj, int w) {
    return reinterpret_cast<F>(obj->api[w - QKCMP_W_API]);
}

const QKBuiltinExt kBuiltins[] = {{"qkefnc", emptyEfncFactory}};

void drop(void *, const char *, size_t) {}

struct Process {
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    QKCMP *obj = nullptr;

    Process() {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kBuiltins;
        cfg.builtinCount = 1;
        cfg.logSink = drop;
        h = qkHostStart(&cfg);
        if (!h) std::abort();
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        if (!iface || !iface->initializeQKCmp) std::abort();
        QKCMPINIT init{};
        init.errjnl = qkHostSessionLog(h);
        obj = iface->initializeQKCmp(iface, &init);
        if (!obj || !obj->gcmp || !obj->gcmp->cs) std::abort();
    }
    ~Process() {
        if (obj) iface->terminateQKCmp(iface, obj);
        if (iface) iface->hdr.release(iface);
        if (h) qkHostStop(h);
    }

    // Forgets the last program and its errors.
    void purge() {
        GCMP *ctx = obj->gcmp;
        CMPSTATE *cs = ctx->cs;
        // Statements and symbols go; the literal and system symbols are made
        // anew, so each input meets the table of a fresh compiler.
        qkcmp_purge_program(ctx, 1);
        // The source queue goes too: lines a failed parse left unread would
        // otherwise open the next input, and its chunks would pile up.
        qkcmp_freeTokenizer(obj->pstate);
        cs->errflag = 0;
        if (cs->status) *cs->status = 0;
        if (CMPPARSEREC *pr = cmpparserec(cs)) pr->actstatus = 0;
    }
};

Process &process() {
    static Process p;
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 64 * 1024) return 0;
    Process &p = process();
    QKCMP *obj = p.obj;
    auto push = word<PushFn>(obj, QKCMPW_qkcmp_push2);
    auto pars = word<ParsFn>(obj, QKCMPW_qkcmp_pars);
    const char *text = reinterpret_cast<const char *>(data);
    static const QKChar kEmpty[] = {0};
    bool pushed = push(obj, kEmpty, 0) == 0;
    std::vector<QKChar> wide;
    for (size_t pos = 0; pos < size && pushed;) {
        size_t end = pos;
        while (end < size && text[end] != '\n') ++end;
        size_t len = end - pos;
        if (len > 0 && text[pos + len - 1] == '\r') --len;
        size_t need = qkHostToWide(text + pos, len, nullptr, 0);
        wide.assign(need + 1, 0);
        size_t n = qkHostToWide(text + pos, len, wide.data(), wide.size());
        pushed = push(obj, wide.data(), static_cast<int>(n < need ? n : need)) == 0;
        pos = end + 1;
    }
    (void)pars(obj);  // also drains what a failed push left queued
    p.purge();
    return 0;
}
