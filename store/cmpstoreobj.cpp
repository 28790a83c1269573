// cmpstoreobj.cpp - declared objects a stored program cannot carry
// (contract in cmpstoreobj.h).
#include "store/cmpstoreobj.h"

#include <string>

#include "base/client/qkclient.h"

namespace {

// Object subtypes of the symbol table: DICTIONARY 256 is stored with the
// program; HASH 512, HITER 1024 and generic objects 2048 are not.
const char *unstorable(const CMPSYM *s) {
    if (!s || s->type != 'o') return nullptr;
    switch (s->subtype) {
    case 512: return "HASH";
    case 1024: return "HITER";
    case 2048: return "OBJECT";
    default: return nullptr;
    }
}

}  // namespace

extern "C" int cmpstore_objectscheck(GCMP *ctx) {
    if (!ctx) return 0;
    for (CMPOBJINST *n = ctx->objhead; n; n = n->next) {
        const char *kind = unstorable(n->sym);
        if (!kind || !n->sym->name) continue;
        if (ctx->errjnl) {
            static const char32_t kFmt[] =
                U"%1zThe %hs %.*hS cannot be stored with the program: a stored program does not carry the "
                U"declarations of hash objects, hash iterators or objects of a registered type.  The program is not "
                U"stored.";
            qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(kFmt),
                            std::char_traits<char32_t>::length(kFmt), kind, static_cast<int64_t>(n->sym->namelen),
                            n->sym->name);
        }
        return 1;
    }
    return 0;
}
