// QKCMP words of the program store: a symbol defined from the XML of its
// stored record, and the members of a stored array.
#include <cstring>

#include "base/client/qkclient.h"
#include "base/mlxml.h"
#include "front/qkcmpobj.h"
#include "store/cmpxmlval.h"

namespace {

// The value of a record: its text read into a maplist, the list of its first
// entry; null after a report.
maplist *readValue(GCMP *ctx, const char *text, int64_t len) {
    auto *p = static_cast<MLPARSER *>(cmpxml_resetParser(ctx));
    if (!p) return nullptr;
    maplist *ml = xml2ml(text, len, nullptr, p);
    mlentry *e = ml ? ml_get_entry_by_index(ml, 0) : nullptr;
    if (!e_is_maplist(e)) {
        if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_SYM_ITEM_BAD, len, text);
        return nullptr;
    }
    return static_cast<maplist *>(e_get_value(e));
}

}  // namespace

extern "C" {

CMPSYM *qkcmp_extsymxml(QKCMP *obj, const char *text, int64_t len, int flag) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || !text || len <= 0) return nullptr;
    maplist *ml = readValue(ctx, text, len);
    CMPSYM *sym = ml ? cmpxml_extractSymbol(ml, ctx) : nullptr;
    if (sym && flag && !sym->info && sym->ninit > 0) sym->ninit = 0;
    return sym;
}

int qkcmp_extarrmemsxml(QKCMP *obj, CMPSYM *arr, const char *text, int64_t len) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || !arr || !text || len <= 0) return 1;
    maplist *ml = readValue(ctx, text, len);
    return ml ? cmpxml_extractSymbolArray(ctx, ml, arr) : 1;
}

}  // extern "C"
