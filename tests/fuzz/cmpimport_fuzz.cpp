// cmpimport_fuzz.cpp - fuzz target of the importer of exported programs:
// properties made of any bytes are written to an item store and imported
// into a new compiler, which then parses what was pushed.  The import must
// take them or refuse them with a message, never crash, hang or allocate
// without bound, and leave the compiler fit for its tear-down.
//
// Input: properties separated by the byte 0x1E; a property is its name, the
// byte 0x1F, then its value's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/client/qkclient.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkefnc.h"
#include "qkeitem.h"
#include "qkhost.h"
#include "tests/fuzz/emptyefnc.h"

namespace {

const QKBuiltinExt kEfnc[] = {{"qkefnc", emptyEfncFactory}};

struct Session {
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
    QKItemInterface *item = nullptr;
    std::string dir;
    Session() {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.builtins = kEfnc;
        cfg.builtinCount = 1;
        cfg.logSink = [](void *, const char *, size_t) {};
        h = qkHostStart(&cfg);
        if (!h) std::abort();
        qkextent(h);
        char tmpl[] = "/tmp/qkfuzz-cmpimport-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        item = static_cast<QKItemInterface *>(h->loadExtension(h, U"qkeitem", 7, nullptr));
        if (!iface || !item) std::abort();
    }
    ~Session() {
        item->hdr.release(item);
        iface->hdr.release(iface);
        qkHostStop(h);
        std::filesystem::remove_all(dir);
    }
};

std::string_view field(std::string_view &rest, char sep) {
    size_t at = rest.find(sep);
    std::string_view f = rest.substr(0, at);
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Session s;
    const std::u32string path = std::u32string(s.dir.begin(), s.dir.end()) + U"/store.db";
    QKStatus st = QK_OK;
    QKItemStore *w = s.item->openStore(s.item, path.data(), path.size(), QKITEM_STORE_NEW, &st);
    if (!w) std::abort();
    std::string_view all(reinterpret_cast<const char *>(data), size);
    while (!all.empty()) {
        std::string_view prop = field(all, '\x1e');
        std::string_view name = field(prop, '\x1f');
        if (name.empty()) continue;
        const std::u32string wname(name.begin(), name.end());
        if (QKItemProp *p = s.item->openProp(w, wname.data(), wname.size(), QKITEM_PROP_NEW, &st)) {
            s.item->write(p, prop.data(), prop.size());
            s.item->closeProp(p);
        }
    }
    if (s.item->closeStore(w) != QK_OK) return 0;
    QKCMPINIT init{};
    QKCMP *c = s.iface->initializeQKCmp(s.iface, &init);
    if (!c) std::abort();
    typedef int (*PushFn)(QKCMP *, const QKChar *, int);
    typedef int (*ImportFn)(QKCMP *, const QKChar *, int64_t, void *, void *);
    typedef int (*ParsFn)(QKCMP *);
    auto word = [&](int n) { return c->api[n - QKCMP_W_API]; };
    static const QKChar kEmpty[] = {0};
    reinterpret_cast<PushFn>(word(QKCMPW_qkcmp_push2))(c, kEmpty, 0);
    if (reinterpret_cast<ImportFn>(word(QKCMPW_qkcmp_import))(c, path.data(), static_cast<int64_t>(path.size()),
                                                                nullptr, nullptr) == 0)
        reinterpret_cast<ParsFn>(word(QKCMPW_qkcmp_pars))(c);
    s.iface->terminateQKCmp(s.iface, c);
    return 0;
}
