// The compiler module's reader of stored-program records (cmpinxmlrec.h).
// The records are read by the library's reader, which keeps its checks (a
// record of another owner or type is damage, never skipped: the program
// would run without it); only the failures it would put in the journal
// are told here in the module's numbered messages, naming the data set as
// the step named it.  A library function's records can be kept in its
// entry's deferral list and handed to a later compile again without the
// data set (the replay).
#include "modules/morvane/library/cmpinxmlrec.h"

#include <cstring>
#include <string>
#include <string_view>

#include "dataset/cmpdsx.h"
#include "modules/morvane/library/cmplibentry.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/cmpcusmod.h"
#include "store/cmpoutx.h"
#include "store/cmpxmlval.h"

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

// Where a read hands its texts and keeps its records.
struct ReadTarget {
    std::string_view ds;
    CMPSESSION *tracker;
    CMPDEFERLIST *defer;
    GCMP *ctx;
};

int toTracker(void *arg, const char *text, int64_t len) {
    auto *t = static_cast<ReadTarget *>(arg);
    return cmpinsrc(nullptr, text, len, nullptr, nullptr, 0, 0, t->ctx, t->tracker, 0);
}

int keep(void *arg, const char *type, int64_t typelen, const char *subtype, int64_t subtypelen, const char *, int64_t,
         const char *value, int64_t valuelen, int isxml) {
    CMPDEFERLIST *list = static_cast<ReadTarget *>(arg)->defer;
    QKPool *pool = list ? list->pool : nullptr;
    if (!pool) return 1;
    auto *r = static_cast<CMPDEFERREC *>(pool->alloc(pool, sizeof(CMPDEFERREC), QK_ZEROFILL));
    if (!r || !(r->type = cmplib_copytext(pool, type, typelen)) ||
        !(r->subtype = cmplib_copytext(pool, subtype, subtypelen)) ||
        !(r->value = cmplib_copytext(pool, value, valuelen))) {
        mcn_log(MCN_ERROR, "Unable to allocate memory to keep the records of a stored function.");
        return 1;
    }
    r->typelen = typelen;
    r->subtypelen = subtypelen;
    r->valuelen = valuelen;
    r->isxml = isxml ? 1 : 0;
    (list->tail ? list->tail->next : list->head) = r;
    list->tail = r;
    list->count++;
    return 0;
}

void failedRead(void *arg, int kind, const char *member, int64_t memberlen, const char *key, int64_t keylen) {
    failed(const_cast<std::string_view *>(&static_cast<ReadTarget *>(arg)->ds), kind, member, memberlen, key, keylen);
}

// The kept records handed to the compile again, in order.
int replay(GCMP *ctx, CMPSESSION *tracker, const CMPDEFERLIST &list) {
    auto *parser = static_cast<MLPARSER *>(cmpxml_resetParser(ctx));
    if (!parser) return 1016;
    int rc = 0;
    for (const CMPDEFERREC *r = list.head; r && rc == 0; r = r->next) {
        const std::string_view type(r->type, static_cast<size_t>(r->typelen));
        maplist *ml = nullptr;
        if (r->isxml) {
            reset_xml_parser(parser);
            ml = r->valuelen > 0 ? xml2ml(r->value, r->valuelen, nullptr, parser) : nullptr;
            if (!ml) {
                if (std::string_view(r->subtype, static_cast<size_t>(r->subtypelen)) != "Comment") rc = 1;
                continue;
            }
        }
        if (type == "Symbol") {
            mlentry *first = ml_get_entry_by_index(ml, 0);
            maplist *sml = e_is_maplist(first) ? static_cast<maplist *>(e_get_value(first)) : nullptr;
            if (!sml || !cmpxml_extractSymbol(sml, ctx)) rc = 1;
        } else if (cmpinsrc(ml, r->value, r->valuelen, nullptr, nullptr, 0, 0, ctx, tracker, 0) != 0) {
            // Replayed statements are parsed again, never kept as nodes.
            rc = 1;
        }
    }
    reset_xml_parser(parser);
    return rc;
}

}  // namespace

extern "C" int cmpinxmlcat(GCMP *ctx, CMPXML *x, const char *dsname, int64_t dsnamelen, const char *key,
                           int64_t keylen, CMPSESSION *tracker, int announce, CMPDEFERLIST *defer) {
    if (!ctx || !ctx->cs) return 1;
    if (!x && defer && defer->count > 0) return replay(ctx, tracker, *defer);
    if (!dsname || dsnamelen <= 0) return 1;
    const std::string_view ds(dsname, static_cast<size_t>(dsnamelen));
    const std::string_view k(key ? key : "", key ? static_cast<size_t>(keylen) : 0);
    ReadTarget target{ds, tracker, defer, ctx};
    // Without a tracker the library's own hand-over keeps each text on the
    // line of the program it was stored from.
    const CMPINREPORT rep{failedRead, &target, tracker ? toTracker : nullptr, defer ? keep : nullptr};
    // A read that fails keeps nothing: a later replay must never hand over
    // part of a body (the nodes stay in the pool until the entry goes).
    const CMPDEFERLIST before = defer ? *defer : CMPDEFERLIST{};
    int rc = x ? cmpinxml_reported(ctx, x, 0, announce ? 0 : 1, &rep) : 1;
    if (rc == -1 || (!x && cmpdsx_exists(dsname, dsnamelen) == 0)) {
        const MCNTEXT args[2] = {text(ds), text(k)};
        mcn_msgtexts(kGroup, cmpdsx_exists(dsname, dsnamelen) ? kMsgNoRecords : kMsgNoDataSet, 2, args);
        return -1;
    }
    // A load that asks for it ends the program's text with RESET, which
    // completes what was read before anything that follows is parsed.
    const CMPSTMTREQS *r = cmpstmtreqs(ctx);
    if (rc == 0 && r && r->loading && cmpinsrc(nullptr, "RESET;", 6, nullptr, nullptr, 0, 0, ctx, tracker, 0) != 0)
        rc = 1;
    if (rc != 0 && defer) {
        *defer = before;
        if (defer->tail) defer->tail->next = nullptr;
    }
    if (announce) {
        const std::string_view shown = rc == 0 && k.size() > 2 && k.substr(0, 2) == "M." ? k.substr(2) : k;
        const MCNTEXT args[2] = {text(ds), text(shown)};
        mcn_msgtexts(kGroup, rc == 0 ? kMsgProgramRead : kMsgProgramNotRead, 2, args);
    }
    return rc;
}

extern "C" int cmpinxmlrec(GCMP *ctx, CMPXML *x, const char *dsname, int64_t dsnamelen, const char *key, int64_t keylen,
                           int announce) {
    return cmpinxmlcat(ctx, x, dsname, dsnamelen, key, keylen, nullptr, announce, nullptr);
}
