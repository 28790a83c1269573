// The compiler module's writer of program records (cmpoutxpkg.h).  The
// records themselves are the library's (store/cmpoutx.h), so that a
// program or function stored by a step and one stored by `qk store` are
// read back alike; this layer adds the module's messages.
#include "modules/morvane/library/cmpoutxpkg.h"

#include <string>

#include "modules/morvane/mcnhost.h"
#include "store/cmpoutx.h"

namespace {

constexpr int kGroup = 166, kMsgProgramSaved = 321;

// A statement whose text or value buffer could not be had (result 1).
int told(int rc) {
    if (rc == 1) mcn_log(MCN_ERROR, "Unable to allocate memory to write ZUR program.");
    return rc;
}

// LIB.MEMBER of the data set x writes into.
std::string datasetName(CMPXML *x) {
    std::string name;
    if (const char *lib = cmpxml_getLibname(x)) {
        name.assign(lib, 8);
        name.erase(name.find_last_not_of(' ') + 1);
    }
    int16_t len = 0;
    const char *member = cmpxml_getDatasetName(x, &len);
    if (member && len > 0) {
        if (!name.empty()) name += '.';
        name.append(member, static_cast<size_t>(len));
    }
    return name;
}

}  // namespace

extern "C" {

int cmpoutxstmt(GCMP *ctx, CMPXML *x) { return told(cmpoutx_statements(ctx, x)); }

int cmpoutxsym(GCMP *ctx, CMPXML *x, int full) { return cmpoutx_symbols(ctx, x, full); }

int cmpoutxpkg(GCMP *ctx, CMPXML *x, const char *subtype, const char *label, const char *package, const char *group,
               int full, void *cbarg, CMPXMLHDRFN cb) {
    if (!x) return 1;
    // The header's failure is the row's, not memory's: told by the caller.
    int rc = cmpxml_writeHeader(x, subtype, label, package, group, ctx ? cmpoutx_encoded(ctx->cs) : 0, nullptr, cbarg,
                                cb);
    if (rc != 0) return rc;
    rc = cmpoutxstmt(ctx, x);
    // The symbols follow a failed statement too, as in the library's
    // writer: a failed write keeps none of the handle's rows either way.
    const int symbols = cmpoutxsym(ctx, x, full);
    if (rc == 0) rc = symbols;
    if (rc == 0 && full) {
        const std::string name = datasetName(x);
        mcn_msg(kGroup, kMsgProgramSaved, name.data(), static_cast<int64_t>(name.size()));
    }
    return rc;
}

}  // extern "C"
