// Prototype packages of a function library: the rows of owner PROTO of an
// XML record data set, one package per key, handed to the package reader as
// record streams and registered with the compiler.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/qkcmp.h"
#include "external/efnmodel.h"
#include "store/cmpxml.h"

namespace {

std::string_view col(CMPSTRD *d) { return d && d->text ? std::string_view(d->text, static_cast<size_t>(d->len)) : ""; }

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

struct Stream {
    unsigned char *data = nullptr;
    int64_t size = 0;
    ~Stream() { std::free(data); }
    void clear() {
        std::free(data);
        data = nullptr;
        size = 0;
    }
};

// Reads and registers one package; the reader reports a damaged one.
int one(GCMP *ctx, const std::string &origin, const std::string &key, Stream &s) {
    if (key.empty() || s.size == 0) return 0;
    EFNSTATE *st = efn_state(ctx, nullptr);
    if (!st) return 1016;
    std::u32string wide(key.begin(), key.end());
    EFNSTREAM stream{s.data, s.size, 0};
    const int rc = efnXmlItemFrom(ctx, st, origin.c_str(), reinterpret_cast<const QKChar *>(wide.data()),
                                  static_cast<int64_t>(wide.size()), &stream);
    if (rc == 0) {
        cmplib_registerCFuncs(st, ctx, 0);
        if (cmplib_registerStructs(st, ctx, 0) != 0) {
            std::string k(key);
            efn_structfailed(ctx, k.c_str());
        }
        if (st->funcs) cmplib_declareSymbolNull(ctx);
        // The stream goes to the state as it is, without a copy.
        if (efn_keepstreamowned(st, s.data, s.size)) {
            s.data = nullptr;
            s.size = 0;
        }
    }
    return rc;
}

}  // namespace

extern "C" int efn_readPackages(GCMP *ctx, CMPXML *x) {
    if (!ctx || !x) return 1;
    Stream s;
    std::string key;
    // The data set the packages come from: packages of one name in two
    // libraries are two packages.
    std::string origin = trimmed(cmpxml_getLibname(x) ? std::string_view(cmpxml_getLibname(x), 8) : "");
    int16_t dslen = 0;
    const char *ds = cmpxml_getDatasetName(x, &dslen);
    if (ds && dslen > 0) origin += "." + trimmed(std::string_view(ds, static_cast<size_t>(dslen)));
    int rc = 0, worst = 0;
    while ((rc = cmpxml_readRecord(x)) == 0) {
        const std::string k = trimmed(col(cmpxml_getDataKey(x)));
        if (k != key) {
            if (int r = one(ctx, origin, key, s)) worst = r;
            s.clear();
            key = k;
        }
        CMPXMLTEXT *v = cmpxml_getXmlData(x);
        const std::string type = trimmed(col(cmpxml_getType(x)));
        const std::string sub = trimmed(col(cmpxml_getSubtype(x)));
        const std::string name = trimmed(col(cmpxml_getName(x)));
        double nv = cmpxml_getValueData(x);
        if (efn_streamrecord(&s.data, &s.size, k.c_str(), type.c_str(), sub.c_str(), name.c_str(), nv,
                             v && v->text ? v->text : "", v ? v->length : 0))
            return 1016;
    }
    if (int r = one(ctx, origin, key, s)) worst = r;
    return rc == CMPDSX_END ? worst : 1;
}
