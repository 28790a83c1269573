// cmpinxml_fuzz.cpp - fuzz target of the stored-program loader: rows made of
// any bytes are written to a program store and read into a new compiler by
// cmpinxml, which must load them or refuse them with a message, never crash,
// hang or leave the compiler unusable for its tear-down.
//
// Input: records separated by the byte 0x1E; a record is Type, Subtype and
// Name separated by 0x1F, then the value (XML text, or for "Symbol Value"
// rows the number, read with strtod).  Values longer than a row are cut into
// continued rows by the store, as a writer's would be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/client/qkclient.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkefnc.h"
#include "qkhost.h"
#include "tests/fuzz/emptyefnc.h"
#include "store/cmpoutx.h"
#include "store/cmpxml.h"

namespace {

const QKBuiltinExt kEfnc[] = {{"qkefnc", emptyEfncFactory}};

struct Session {
    QKHandle *h = nullptr;
    QUELIXIFACE *iface = nullptr;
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
        char tmpl[] = "/tmp/qkfuzz-cmpinxml-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        if (qkHostAssignLibref(h, "fz", dir.c_str()) != QK_OK) std::abort();
        iface = static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr));
        if (!iface) std::abort();
    }
    ~Session() {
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
    std::string_view all(reinterpret_cast<const char *>(data), size);
    int st = 0;
    CMPXML *w = cmpxml_replace("fz.pgms", 7, &st);
    if (!w) std::abort();
    while (!all.empty()) {
        std::string_view rec = field(all, '\x1e');
        std::string_view type = field(rec, '\x1f'), sub = field(rec, '\x1f'), name = field(rec, '\x1f');
        cmpxml_resetRecord(w);
        cmpxml_setOwner(w, "ZUR", 3);
        cmpxml_setType(w, type.data(), type.empty() ? 1 : static_cast<int64_t>(type.size()));
        if (!sub.empty()) cmpxml_setSubtype(w, sub.data(), static_cast<int64_t>(sub.size()));
        if (!name.empty()) cmpxml_setName(w, name.data(), static_cast<int64_t>(name.size()));
        cmpxml_insertReset(w);
        if (type == "Symbol Value") {
            std::string v(rec);
            cmpxml_setValue(w, std::strtod(v.c_str(), nullptr));
        } else {
            cmpxml_setXmlBuffer(w, rec.data(), static_cast<int64_t>(rec.size()));
        }
        cmpxml_writeRecord(w);
    }
    if (cmpxml_cleanup(w) != 0) return 0;
    QKCMPINIT init{};
    QKCMP *c = s.iface->initializeQKCmp(s.iface, &init);
    if (!c) std::abort();
    CMPXML *r = cmpxml_input("fz.pgms", 7, nullptr, &st);
    if (r) {
        int rc = cmpinxml(c->gcmp, r, nullptr, 1, 0, nullptr);
        if (rc != 0 && rc != 1 && rc != -1 && rc != 1016) std::abort();
        cmpxml_cleanup(r);
    }
    s.iface->terminateQKCmp(s.iface, c);
    return 0;
}
