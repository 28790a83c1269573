// efnstream_fuzz.cpp - fuzz target of the prototype-package reader: any bytes
// read as a record stream give a package or a refusal (0, 1 or 1016), never a
// crash, a hang or a read outside the stream; a package that was read is
// consistent (every declaration holds no more arguments than it counts).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/client/qkclient.h"
#include "external/efnmodel.h"
#include "qkhost.h"

namespace {

struct Session {
    QKHandle *h;
    Session() {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = [](void *, const char *, size_t) {};
        h = qkHostStart(&cfg);
        qkextent(h);
    }
    ~Session() { qkHostStop(h); }
};

void check(const EFNDECL *d) {
    for (; d; d = d->next) {
        if (d->filled > d->count || d->filled < 0) std::abort();
        int n = 0;
        for (const EFNARG *a = d->args; a && n < d->filled; a = a->next) n++;
        if (n != d->filled) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Session s;
    QKPool *pool = s.h->createPool(s.h, nullptr, nullptr, U"fuzz");
    auto *st = static_cast<EFNSTATE *>(pool->alloc(pool, sizeof(EFNSTATE), QK_ZEROFILL));
    st->pool = pool;
    st->noload = 1;  // link records never reach the loader here
    EFNSTREAM stream{data, static_cast<int64_t>(size), 0};
    const int rc = efnXmlItem(nullptr, st, reinterpret_cast<const QKChar *>(U"FUZZ"), 4, &stream);
    if (rc != 0 && rc != 1 && rc != 1016) std::abort();
    if (rc != 0 && (st->funcs || st->pkgs)) std::abort();
    check(st->funcs);
    check(st->globals);
    check(st->structs);
    check(st->enums);
    pool->destroy(pool);
    return 0;
}
