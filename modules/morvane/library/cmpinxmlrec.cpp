// The compiler module's reader of stored-program records (cmpinxmlrec.h).
// The records are read by the library's reader, which keeps its checks (a
// record of another owner or type is damage, never skipped: the program
// would run without it); only the failures it would put in the journal
// are told here in the module's numbered messages, naming the data set as
// the step named it.
#include "modules/morvane/library/cmpinxmlrec.h"

#include <string>
#include <string_view>

#include "dataset/cmpdsx.h"
#include "modules/morvane/mcnhost.h"
#include "store/cmpoutx.h"

namespace {

constexpr int kGroup = 166;
constexpr int kMsgLine = 276, kMsgNoRecords = 323, kMsgSymbol = 326, kMsgStatement = 327, kMsgProgramRead = 328,
              kMsgProgramNotRead = 329, kMsgNoDataSet = 640, kMsgArray = 646, kMsgStatementNoKey = 693;
constexpr int kMaxSubmitLine = 255;

MCNTEXT text(std::string_view s) { return {s.data(), static_cast<int64_t>(s.size())}; }

void failed(void *arg, int kind, const char *, int64_t, const char *key, int64_t keylen) {
    const std::string_view ds = *static_cast<const std::string_view *>(arg);
    const std::string_view k(key ? key : "", key ? static_cast<size_t>(keylen) : 0);
    switch (kind) {
    case CMPIN_FAIL_SYMBOL: {
        const MCNTEXT args[2] = {text(ds), text(k)};
        mcn_msgtexts(kGroup, kMsgSymbol, 2, args);
        break;
    }
    case CMPIN_FAIL_STATEMENT: {
        // The key's second part names the program or package (M.MODEL,
        // F.PKG.FUNC); a key of one part names nothing more.
        const size_t dot = k.find('.');
        if (dot == std::string_view::npos) {
            mcn_msg(kGroup, kMsgStatementNoKey, ds.data(), static_cast<int64_t>(ds.size()));
        } else {
            std::string_view second = k.substr(dot + 1);
            second = second.substr(0, second.find('.'));
            const MCNTEXT args[2] = {text(ds), text(second)};
            mcn_msgtexts(kGroup, kMsgStatement, 2, args);
        }
        break;
    }
    case CMPIN_FAIL_LINE: mcn_msgnum(kGroup, kMsgLine, kMaxSubmitLine); break;
    case CMPIN_FAIL_ARRAY: {
        const MCNTEXT args[2] = {text(ds), text(k)};
        mcn_msgtexts(kGroup, kMsgArray, 2, args);
        break;
    }
    default: break;
    }
}

}  // namespace

extern "C" int cmpinxmlrec(GCMP *ctx, CMPXML *x, const char *dsname, int64_t dsnamelen, const char *key, int64_t keylen,
                           int announce) {
    if (!ctx || !dsname || dsnamelen <= 0) return 1;
    const std::string_view ds(dsname, static_cast<size_t>(dsnamelen));
    const std::string_view k(key ? key : "", key ? static_cast<size_t>(keylen) : 0);
    const CMPINREPORT rep{failed, const_cast<std::string_view *>(&ds)};
    const int rc = x ? cmpinxml_reported(ctx, x, 0, 0, &rep) : 1;
    if (rc == -1 || (!x && cmpdsx_exists(dsname, dsnamelen) == 0)) {
        const MCNTEXT args[2] = {text(ds), text(k)};
        mcn_msgtexts(kGroup, cmpdsx_exists(dsname, dsnamelen) ? kMsgNoRecords : kMsgNoDataSet, 2, args);
        return -1;
    }
    if (announce) {
        const std::string_view shown = rc == 0 && k.size() > 2 && k.substr(0, 2) == "M." ? k.substr(2) : k;
        const MCNTEXT args[2] = {text(ds), text(shown)};
        mcn_msgtexts(kGroup, rc == 0 ? kMsgProgramRead : kMsgProgramNotRead, 2, args);
    }
    return rc;
}
