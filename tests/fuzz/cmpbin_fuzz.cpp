// cmpbin_fuzz.cpp - fuzz target of the binary program entry reader: records
// made of any bytes are read into a new compiler, whose parse is then
// ended and, when that succeeds, whose program is laid out and generated.
// The reader must take them or refuse them with a message, never crash,
// hang or allocate without bound, and leave the compiler fit for its
// tear-down.
//
// Input: the first byte picks the entry's version (0 V701, 1 V802, other
// the oldest layout); then records, each a type byte, a 16-bit
// little-endian length and that many bytes (a record cut by the input's end
// keeps what there is).  A header record is put in front.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "codegen/cmpgen.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkefnc.h"
#include "qkhost.h"
#include "tests/fuzz/emptyefnc.h"
#include "store/cmpbin.h"

namespace {

const QKBuiltinExt kEfnc[] = {{"qkefnc", emptyEfncFactory}};

struct Session {
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    Session() {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kEfnc;
        cfg.builtinCount = 1;
        cfg.logSink = [](void *, const char *, size_t) {};
        h = qkHostStart(&cfg);
        if (!h) std::abort();
        qkextent(h);
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        if (!iface) std::abort();
    }
    ~Session() {
        iface->hdr.release(iface);
        qkHostStop(h);
    }
};

struct Input {
    std::vector<std::pair<int, std::vector<uint8_t>>> recs;
    size_t at = 0;
    static int read(void *arg, int *type, const void **data, int64_t *len) {
        auto *in = static_cast<Input *>(arg);
        if (in->at >= in->recs.size()) return 1;
        auto &r = in->recs[in->at++];
        *type = r.first;
        *data = r.second.data();
        *len = static_cast<int64_t>(r.second.size());
        return 0;
    }
    static int write(void *, int, const void *, int64_t) { return 2; }
};

// A QKCMP word by its number.
template <class F>
F word(QKCMP *c, int w) {
    return reinterpret_cast<F>(c->api[w - QKCMP_W_API]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Session s;
    if (size < 1 || size > 256 * 1024) return 0;
    const int version = data[0] == 0 ? CMPBIN_V701 : data[0] == 1 ? CMPBIN_V802 : 0;
    Input in;
    for (size_t at = 1; at < size;) {
        const int type = data[at++];
        size_t len = 0;
        if (at + 2 <= size) len = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8;
        at += 2;
        if (at > size) at = size;
        if (len > size - at) len = size - at;
        in.recs.push_back({type, std::vector<uint8_t>(data + at, data + at + len)});
        at += len;
    }
    QKCMPINIT init{};
    QKCMP *c = s.iface->initializeQKCmp(s.iface, &init);
    if (!c) std::abort();
    using PushFn = int (*)(QKCMP *, const QKChar *, int);
    using ParsFn = int (*)(QKCMP *);
    static const QKChar kEmpty[] = {0};
    word<PushFn>(c, QKCMPW_qkcmp_push2)(c, kEmpty, 0);
    const CMPBINIO io{&in, Input::write, Input::read};
    const int rc = gencmpfun(c->gcmp, &io, version, "the fuzz entry", nullptr);
    if (rc != CMPBIN_R_OK && rc != CMPBIN_R_READ && rc != CMPBIN_R_GRAPH) std::abort();
    // A program that loads and ends its parse is laid out and generated too:
    // what the reader accepts must not crash the later passes either.
    using PdvFn = int (*)(QKCMP *, void *);
    using GenFn = int (*)(QKCMP *, CMPGENOPTS *);
    if (rc == CMPBIN_R_OK && word<ParsFn>(c, QKCMPW_qkcmp_pars)(c) == 0 && c->gcmp->status == 0 &&
        word<PdvFn>(c, QKCMPW_qkcmp_pdv)(c, nullptr) == 0)
        word<GenFn>(c, QKCMPW_qkcmp_gen)(c, nullptr);
    s.iface->terminateQKCmp(s.iface, c);
    return 0;
}
