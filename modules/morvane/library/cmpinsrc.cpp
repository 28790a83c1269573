// One statement text of a stored program handed to the compile
// (cmpinxmlrec.h): kept as a statement node when it is a declaration or a
// comment the compile takes as it stands, else given to the parser, through
// a client session's source tracker or onto the compile's own text.
#include <string>
#include <string_view>

#include "front/cmptoken.h"
#include "modules/morvane/library/cmpinxmlrec.h"
#include "modules/morvane/step/mcnstep.h"
#include "store/cmpoutx.h"

namespace {

bool is(const char *s, std::string_view what) { return s && std::string_view(s) == what; }

}  // namespace

extern "C" int cmpinsrc(maplist *parsed, const char *text, int64_t len, const char *subtype, const char *name,
                        int64_t namelen, double kind, GCMP *ctx, CMPSESSION *tracker, int declarative) {
    if (!ctx || !ctx->cs || len < 0) return 1;
    std::string_view t(text ? text : "", text ? static_cast<size_t>(len) : 0);
    if (parsed) {
        const char *code = nullptr;
        mlread_string(parsed, "Code", &code, nullptr);
        t = code ? code : "";
    }
    // The routing of a record: what the compile keeps as it stands, and
    // what it parses again.
    const bool node = subtype && !is(subtype, "Executable") && (!is(subtype, "Declarative") || declarative);
    if (node)
        return cmpin_statementNode(ctx, name, namelen, kind, t.data(), static_cast<int64_t>(t.size()));
    if (tracker) {
        // The tracker answers 1 or more for an error, negative for a text
        // it keeps until the program is complete.
        const std::string piece(t);
        return cmpsrc_track(tracker, piece.c_str(), nullptr, nullptr, nullptr) >= 1 ? 1 : 0;
    }
    QKCMP *obj = mcn_qkcmp(ctx);
    if (!obj || t.size() >= INT32_MAX) return 1;
    return qkcmp_push(obj, t.data(), static_cast<int>(t.size())) == 0 ? 0 : 1;
}
