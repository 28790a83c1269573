// The requests a step's statements recorded (cmpcusmod.h), carried out when
// the step stores its functions: CONVERT writes the functions of a catalog
// package (166/674 when its source is none) as a data-set package; CMPINDEX
// writes the index of the libraries; SESSION needs a session on the
// analytic server, which this build does not have, and says so (the step's
// local work is done); a
// COPYFUNC request copies a function or a whole package through the
// package writer.
#include <algorithm>
#include <string>

#include "modules/morvane/step/cmpcusmod.h"
#include "modules/morvane/library/cmpindex.h"
#include "modules/morvane/library/cmplibcatpkg.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/mcnhost.h"
#include "store/cmplib.h"

namespace {
constexpr int kMsgGroup = 166;
constexpr int kMsgNotCatalogPackage = 674;
}  // namespace

extern "C" int cmpstep_requests(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    const auto *r = st ? static_cast<const CMPSTMTREQS *>(st->stmtreqs) : nullptr;
    if (!r) return 0;
    int rc = 0;
    if (r->convert.recorded && r->convert.package.text) {
        // The source must be a catalog package: LIB.CATALOG.PACKAGE whose
        // catalog holds the package's FUNDCL entry.
        const char *src = r->convert.package.text;
        const int64_t len = r->convert.package.len;
        if (!cmplib_catpkg_exists(src, len)) {
            mcn_msg(kMsgGroup, kMsgNotCatalogPackage, src, len);
            rc = 1;
        } else if (!r->convert.outlib.text ||
                   cmplib_convert(src, len, r->convert.outlib.text, r->convert.outlib.len, r->convert.func,
                                  r->convert.funclen, ctx) != 0) {
            rc = 1;
        }
    }
    if (r->cmpindex.recorded)
        cmplib_mkindex(r->cmpindex.file.text, r->cmpindex.file.len, r->cmpindex.libs, r->cmpindex.nlibs,
                       r->cmpindex.dstype, r->cmpindex.mode, ctx);
    if (r->session) {
        mcn_log(MCN_ERROR, "The SESSION statement needs a session on the analytic server, which this build cannot "
                           "open: no session is opened.");
        rc = 1;
    }
    if (r->copyfunc.recorded && r->copyfunc.target.text && r->copyfunc.source.text) {
        const std::string target(r->copyfunc.target.text, static_cast<size_t>(r->copyfunc.target.len));
        const std::string source(r->copyfunc.source.text, static_cast<size_t>(r->copyfunc.source.len));
        // The target package (LIB.DS.PKG, the function's level dropped) must
        // be one a package can be written into (166/682 when not).
        const std::string pkg = r->copyfunc.kind ? target : target.substr(0, target.rfind('.'));
        const bool threeLevels = std::count(pkg.begin(), pkg.end(), '.') == 2;
        if ((threeLevels && !cmplib_outpkg(pkg.data(), static_cast<int64_t>(pkg.size()), ctx, nullptr, 2, nullptr)) ||
            cmplib_copyfunc(target.c_str(), source.c_str(), r->copyfunc.kind, ctx) != 0)
            rc = 1;
    }
    return rc;
}
