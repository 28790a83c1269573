// DECLARE HASH and HITER (72), DECLARE OBJECT (74) and DECLARE DICTIONARY (75).
//
#include "front/cmpcust.h"
#include "base/client/qkclient.h"
#include "base/cmpsym.h"
#include "cstruct/cmpstrtaken.h"
#include "front/cmplit.h"
#include "objects/cmpdnary.h"
#include "objects/cmphash.h"
#include "objects/cmpobj.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {

namespace {

// The declaration being read (one at a time per compiler context).
CMPHASHDECL &hashdecl() {
    static thread_local CMPHASHDECL d{};
    return d;
}

// The text of the token an action stands before, without quotes.
std::string tokentext(GCMP *ctx, bool unquote) {
    CMPACTST *as = cmpactst(ctx->cs);
    CMPACTREC *rec = as ? as->curtok : nullptr;
    std::string t = rec && rec->text ? rec->text : (rec && rec->source ? rec->source : "");
    if (unquote && t.size() >= 2 && (t[0] == '\'' || t[0] == '"') && t.back() == t[0]) t = t.substr(1, t.size() - 2);
    return t;
}

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void setstatus(GCMP *ctx, int st) {
    if (CMPPARSEREC *pr = cmpparserec(ctx->cs)) pr->actstatus = static_cast<int16_t>(st);
}

// A structure or an array of structures keeps its name: an object
// declared over it is refused by what it is, as a structure declared over
// an object is (a C variable's clash is one of types, which the symbol
// table reports).  True when refused.
bool cdatanamed(GCMP *ctx, const char *name, int64_t len, const char *asked) {
    const CMPSYM *old = name && len > 0 ? cmpsyms(name, len, ctx) : nullptr;
    const CMPSTRCDATA c = old ? cmpstr_cdata(old) : CMPSTR_NOTCDATA;
    if (c != CMPSTR_STRUCTVAR && c != CMPSTR_STRUCTARRAY) return false;
    setstatus(ctx, cmpstr_refuse(ctx, old, asked));
    return true;
}

}  // namespace

// DECLARE HASH name(options) and DECLARE HITER name('hash').
int cmpcushash(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    if (!ctx || !ctx->cs || !shorts || !args || shorts[1] < 1) return 0;
    CMPHASHDECL &d = hashdecl();
    CMPACTST *as = cmpactst(ctx->cs);
    const int sub = args[0];
    const int arg = shorts[1] >= 2 ? args[1] : 0;
    switch (sub) {
    case 2:
        d = CMPHASHDECL{};
        d.kind = arg == 1 ? 1 : 2;
        break;
    case 10: d.hashexp = static_cast<int32_t>(std::strtol(tokentext(ctx, false).c_str(), nullptr, 10)); break;
    case 11: {
        std::string v = tokentext(ctx, true);
        v = v.substr(0, v.find('('));
        if (v.size() <= 256) std::snprintf(d.dataset, sizeof d.dataset, "%s", v.c_str());
        break;
    }
    case 12: {
        const std::string v = upper(tokentext(ctx, true));
        if (v == "A" || v == "Y" || v == "ASCENDING" || v == "YES") d.ordering = 1;
        else if (v == "N" || v == "NO") d.ordering = 0;
        else if (v == "D" || v == "DESCENDING") d.ordering = -1;
        break;
    }
    case 13: {
        const std::string v = upper(tokentext(ctx, true));
        if (v == "R" || v == "REPLACE") d.dup = 1;
        else if (v == "E" || v == "ERROR") d.dup = 255;
        break;
    }
    case 14: {
        const std::string v = upper(tokentext(ctx, true));
        if (v.size() <= 256) std::snprintf(d.hashname, sizeof d.hashname, "%s", v.c_str());
        break;
    }
    case 0: {
        if (!as || as->pnamelen <= 0) break;
        if (cdatanamed(ctx, as->pname, as->pnamelen, d.kind == 1 ? "a hash object" : "a hash iterator")) {
            d = CMPHASHDECL{};
            return CMP_ST_SEMANTIC;
        }
        int rc;
        if (d.kind == 1) {
            rc = hashobj_create(ctx, as->pname, as->pnamelen, &d);
        } else {
            const int64_t hl = static_cast<int64_t>(std::strlen(d.hashname));
            CMPSYM *h = hl > 0 ? cmpsyms(d.hashname, hl, ctx) : nullptr;
            if (!h || h->type != 'o' || h->subtype != 512) {
                if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, 0x80FFC931u, hl, d.hashname);
                rc = 3000;
            } else {
                rc = hashiter_create(ctx, as->pname, as->pnamelen, h);
            }
        }
        d = CMPHASHDECL{};
        if (rc) {
            setstatus(ctx, rc == 1016 ? CMP_ST_NOMEM : CMP_ST_SEMANTIC);
            return rc;
        }
        break;
    }
    default: break;
    }
    return 0;
}

// DECLARE OBJECT name(type): sub-code 1 takes the variable's name, 2 the
// type's, 0 makes the variable; 3 ends a source block given to an object.
int cmpcusobj(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    if (!ctx || !ctx->cs || !shorts || !args || shorts[1] < 1) return 0;
    static thread_local std::string objname, typname;
    CMPACTST *as = cmpactst(ctx->cs);
    switch (args[0]) {
    case 1:
    case 2: {
        std::string n = as && as->pnamelen > 0 ? std::string(as->pname, static_cast<size_t>(as->pnamelen))
                                               : tokentext(ctx, false);
        (args[0] == 1 ? objname : typname) = n;
        break;
    }
    case 0: {
        // The construction arguments (constants after the type name) are
        // the literals the declaration put on the argument list.
        std::vector<CMPSYM *> ctorargs;
        for (CMPARG *a = as ? as->arghead : nullptr; a; a = a->next)
            if (a->sym) ctorargs.push_back(a->sym);
        CMPOBJPARMS parms{};
        parms.qkcmp = ctx->owner;
        parms.nargs = static_cast<int32_t>(ctorargs.size());
        parms.args = ctorargs.data();
        CMPSTRDESC on{0, static_cast<int64_t>(objname.size()), objname.data()};
        CMPSTRDESC tn{0, static_cast<int64_t>(typname.size()), typname.data()};
        CMPSYM *s = objname.empty() || cdatanamed(ctx, objname.data(), static_cast<int64_t>(objname.size()), "an object")
                        ? nullptr
                        : cmpobj_create(ctx, &on, &tn, ctorargs.empty() ? nullptr : &parms);
        if (as && as->arghead) cmpargd(nullptr, 0, ctx->cs);
        objname.clear();
        typname.clear();
        if (!s) {
            CMPSTATE *cs = ctx->outer ? ctx->outer : ctx->cs;
            const int st = cs->status && *cs->status ? *cs->status : CMP_ST_SEMANTIC;
            setstatus(ctx, st == 1016 ? CMP_ST_NOMEM : CMP_ST_SEMANTIC);
            return st;
        }
        break;
    }
    case 3: cmpcusm(shorts, args, ctx); break;
    default: break;
    }
    return 0;
}

// DECLARE DICTIONARY name: sub-code 0 makes the pending name a dictionary.
int cmpcusd(const int16_t *shorts, const int16_t *args, GCMP *ctx) {
    (void)shorts;
    if (!ctx || !ctx->cs || !args || args[0] != 0) return 0;
    CMPACTST *as = cmpactst(ctx->cs);
    if (!as || as->pnamelen <= 0) return 0;
    if (cdatanamed(ctx, as->pname, as->pnamelen, "a dictionary")) return CMP_ST_SEMANTIC;
    if (!cmpdnary(ctx, as->pname, as->pnamelen, 0)) {
        setstatus(ctx, CMP_ST_NOMEM);
        return CMP_ST_NOMEM;
    }
    return 0;
}

}  // extern "C"
