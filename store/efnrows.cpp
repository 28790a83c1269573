// Prototype packages of a function library: the rows of owner PROTO of an
// XML record data set, one package per key, handed to the package reader as
// record streams and registered with the compiler: those whose key the
// caller's want answers non-zero for (the others' rows are skipped), or
// every one without a want (contract in efnrows.h).
#include "store/efnrows.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/client/qkclient.h"
#include "base/qkcmp.h"
#include "external/efnmodel.h"
#include "store/cmpxml.h"

namespace {

std::string_view col(CMPSTRD *d) { return d && d->text ? std::string_view(d->text, static_cast<size_t>(d->len)) : ""; }

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

void refused(GCMP *ctx, const std::string &origin, const std::string &key, bool nocodec) {
    if (!ctx || !ctx->errjnl) return;
    std::string name = origin + "." + key;
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char32_t kNoCodec[] =
        U"%1zThe prototype package %.*hs holds encoded records, which this build cannot read: it is not used.";
    static const char32_t kBad[] =
        U"%1zThe prototype package %.*hs holds an encoded record that cannot be decoded: it is not used.";
    const char32_t *fmt = nocodec ? kNoCodec : kBad;
    qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(fmt),
                    std::char_traits<char32_t>::length(fmt), static_cast<int64_t>(name.size()), name.data());
}

// Reads one package and, for a compiler's own state, registers it; the
// reader reports a damaged one.  The record stream of a package stored
// encoded is not kept for exports: it holds the decoded source.
int one(GCMP *ctx, EFNSTATE *st, const std::string &origin, const std::string &key, EFNBUILD &s, bool encoded,
        bool registered) {
    if (key.empty() || !st || !s.data || s.size == 0) return 0;
    std::u32string wide(key.begin(), key.end());
    EFNSTREAM stream{s.data, s.size, 0};
    const int rc = efnXmlItemFrom(ctx, st, origin.c_str(), reinterpret_cast<const QKChar *>(wide.data()),
                                  static_cast<int64_t>(wide.size()), &stream);
    if (rc == 0 && registered) {
        cmplib_registerCFuncs(st, ctx, 0);
        if (cmplib_registerStructs(st, ctx, 0) == 1) {
            std::string k(key);
            efn_structfailed(ctx, k.c_str());
        }
        if (st->funcs) cmplib_declareSymbolNull(ctx);
        // The stream stays where it was written; the stream of a package
        // stored encoded is not kept for exports: it holds the decoded
        // source.
        if (!encoded) efn_buildkeep(st, &s);
    }
    s = EFNBUILD{};
    return rc;
}

}  // namespace

extern "C" int efn_readPackages(GCMP *ctx, CMPXML *x, EFNROWSWANT want, void *arg) {
    if (!ctx) return 1;
    return efn_readPackagesInto(ctx, nullptr, x, want, arg);
}

extern "C" int efn_readPackagesInto(GCMP *ctx, EFNSTATE *into, CMPXML *x, EFNROWSWANT want, void *arg) {
    if ((!ctx && !into) || !x) return 1;
    // A state of the caller's own is filled, not registered with a compiler:
    // what it holds is the caller's to use.
    const bool registered = into == nullptr;
    EFNSTATE *st = into;  // else the compiler's, made with the first record
    EFNBUILD s{};
    std::string key;
    // The data set the packages come from: packages of one name in two
    // libraries are two packages.
    std::string origin = trimmed(cmpxml_getLibname(x) ? std::string_view(cmpxml_getLibname(x), 8) : "");
    int16_t dslen = 0;
    const char *ds = cmpxml_getDatasetName(x, &dslen);
    if (ds && dslen > 0) origin += "." + trimmed(std::string_view(ds, static_cast<size_t>(dslen)));
    int rc = 0, worst = 0;
    // A package with an encoded record (ENCRYPT or HIDE): decoded by the
    // compiler module's codec; one that cannot be decoded is not used.
    bool encoded = false, refusedkey = false;
    std::string plain;
    while ((rc = cmpxml_readRecord(x)) == 0) {
        const std::string k = trimmed(col(cmpxml_getDataKey(x)));
        // The packages the caller does not ask for are not read.
        if (want && !want(arg, k.data(), static_cast<int64_t>(k.size()))) continue;
        if (k != key) {
            if (!refusedkey)
                if (int r = one(ctx, st, origin, key, s, encoded, registered)) worst = r;
            s = EFNBUILD{};
            key = k;
            encoded = refusedkey = false;
        }
        if (refusedkey) continue;
        CMPXMLTEXT *v = cmpxml_getXmlData(x);
        std::string_view value = v && v->text ? std::string_view(v->text, static_cast<size_t>(v->length)) : "";
        if (cmpxml_getEncodingLength(x) > 0) {
            if (cmpxml_decodeRecord(x, &plain) != 0) {
                refused(ctx, origin, k, cmpxml_codec() == nullptr);
                refusedkey = true;
                worst = 1;
                continue;
            }
            encoded = true;
            value = plain;
        }
        const std::string type = trimmed(col(cmpxml_getType(x)));
        const std::string sub = trimmed(col(cmpxml_getSubtype(x)));
        const std::string name = trimmed(col(cmpxml_getName(x)));
        if (!st && !(st = efn_state(ctx, nullptr))) return 1016;
        if (efn_buildrecord(st, &s, k.c_str(), type.c_str(), sub.c_str(), name.c_str(), cmpxml_getValueData(x),
                            value.data(), static_cast<int64_t>(value.size())))
            return 1016;
    }
    if (!refusedkey)
        if (int r = one(ctx, st, origin, key, s, encoded, registered)) worst = r;
    return rc == CMPDSX_END ? worst : 1;
}
