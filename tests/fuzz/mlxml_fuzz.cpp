// mlxml_fuzz.cpp - fuzz target of the maplist XML reader: any bytes read as a
// document give a maplist or null, without a crash, a hang or a leak, and the
// typed readers take any result apart.
//
// Input: byte 0 bit 0 selects varying-string mode and bit 1 reads without a
// reset (the text joins the maplists of the previous input); the rest is the
// document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/client/qkclient.h"
#include "base/mlxml.h"
#include "qkhost.h"

namespace {

struct Session {
    QKHandle *h;
    QKPool *pool;
    MLPARSER *parser[2];
    Session() {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = [](void *, const char *, size_t) {};
        h = qkHostStart(&cfg);
        qkextent(h);
        QKPoolParams pp{};
        pp.size = sizeof pp;
        pool = h->createPool(h, &pp, nullptr, U"fuzz");
        parser[0] = init_xml_parser(pool, 0);
        parser[1] = init_xml_parser(pool, 1);
        if (!parser[0] || !parser[1]) std::abort();
    }
    ~Session() {
        delete_xml_parser(parser[0]);
        delete_xml_parser(parser[1]);
        qkHostStop(h);
    }
};

void walk(maplist *ml, int depth) {
    if (!ml || depth > 64) return;
    for (int32_t i = 0; i < ml_get_size(ml); i++) {
        mlentry *e = ml_get_entry_by_index(ml, i);
        varstring *k = e_get_key(e);
        if (!k) std::abort();
        if (k->text) {
            double d;
            int64_t l;
            const char *s;
            uint8_t f;
            mlread_double(ml, k->text, &d, 0);
            mlread_long(ml, k->text, &l, 0);
            mlread_string(ml, k->text, &s, nullptr);
            mlread_flag(ml, k->text, &f, 0);
        }
        if (e_is_maplist(e)) walk((maplist *)e_get_value(e), depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Session s;
    // A length of 0 would mean a NUL-terminated text: there must be a byte.
    if (size < 2) return 0;
    int mode = data[0] & 1;
    MLPARSER *p = s.parser[mode];
    static maplist *last[2];
    maplist *into = (data[0] & 2) ? last[mode] : nullptr;
    if (!into) reset_xml_parser(p);
    maplist *ml = xml2ml(reinterpret_cast<const char *>(data + 1), (int64_t)(size - 1), into, p);
    if (into && ml && ml != into) std::abort();
    walk(ml, 0);
    last[mode] = ml ? ml : into;
    return 0;
}
