// The statement actions only the compiler module handles (cmpcusmod.h):
// the output flag, the name lists of INLIB= and CMPINDEX, the data-set list
// and access bits, the input data set's variables and the CMPINDEX,
// CONVERT and COPYFUNC requests.  A handler records what a statement asks
// for in the step's record; a rejected statement records nothing and sets
// the parse status (2000; 1016 when memory runs out), which stops the parse.
#include "modules/morvane/step/cmpcusmod.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/client/qkclient.h"
#include "base/cmppare.h"
#include "base/cmpsym.h"
#include "front/cmpcust.h"
#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/proto/cmpprotodoc.h"
#include "modules/morvane/zund/cmpzeb.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/step/mcnstep.h"
#include "dataset/cmpdsx.h"
#include "store/cmplib.h"

extern "C" void qkcusparm(QKParseGrammar *ctl, const int16_t *shorts, QKCMP *obj);
extern "C" int cmpincat(const char *name, GCMP *ctx);

namespace {

constexpr int kMsgGroup = 166;
constexpr int kMsgNotLoaded = 63, kMsgDupConvert = 352, kMsgDupIndex = 353, kMsgNoMemConvert = 354,
              kMsgNoMemIndex = 355, kMsgNoList = 280, kMsgNoMemList = 281, kMsgModelName = 363, kMsgStmt = 690,
              kMsgLevels = 666;
// A function library name of more than three levels stops the step.
constexpr int kLevelsStatus = 3000;
constexpr size_t kNameMax = sizeof(CMPNAMENODE::name) - 1;

using ActionHook = int (*)(QKParseGrammar *, QKToken *, const int16_t *);

// The step's own second hook, for the codes the module does not take.  One
// step is parsed on one thread at a time.
thread_local ActionHook tSecond = nullptr;

int argcount(const int16_t *shorts) { return shorts && shorts[1] > 0 ? shorts[1] : 0; }
// Value k of an action (an absent value counts as 0).
int value(const int16_t *shorts, int k) { return k < argcount(shorts) ? shorts[2 + k] : 0; }

void parsestatus(GCMP *ctx, int st) {
    if (CMPPARSEREC *pr = ctx && ctx->cs ? cmpparserec(ctx->cs) : nullptr) pr->actstatus = static_cast<int16_t>(st);
}

CMPACTREC *currentToken(GCMP *ctx) {
    CMPACTST *as = ctx && ctx->cs ? static_cast<CMPACTST *>(ctx->cs->actext) : nullptr;
    return as ? as->curtok : nullptr;
}

std::string_view tokenText(GCMP *ctx) {
    CMPACTREC *rec = currentToken(ctx);
    return rec && rec->source ? std::string_view(rec->source, rec->len) : std::string_view();
}

std::string_view fieldText(GCMP *ctx, int i) {
    int32_t len = 0;
    char *p = getFieldEffectPtr(ctx, i, &len);
    return p && len > 0 ? std::string_view(p, static_cast<size_t>(len)) : std::string_view();
}

// A copy of a request's text from the compile state's pool; false when it
// cannot be had (the text is then empty).
bool copyText(GCMP *ctx, std::string_view text, CMPREQTEXT &out) {
    out = CMPREQTEXT{};
    QKPool *pool = ctx->cs->mainpool;
    char *p = pool ? static_cast<char *>(pool->alloc(pool, text.size() + 1, QK_ZEROFILL)) : nullptr;
    if (!p) return false;
    std::memcpy(p, text.data(), text.size());
    out.size = out.len = static_cast<int64_t>(text.size());
    out.text = p;
    return true;
}

void freeText(GCMP *ctx, CMPREQTEXT &t) {
    QKPool *pool = ctx->cs->mainpool;
    if (t.text && pool) pool->free(pool, const_cast<char *>(t.text));
    t = CMPREQTEXT{};
}

// ---- name lists (56:0, 56:1, 56:5) -----------------------------------------

CMPNAMENODE *newNode(GCMP *ctx, CMPSTMTREQS *r) {
    CMPNAMENODE *n = r->freenodes;
    if (n) {
        r->freenodes = n->next;
    } else {
        QKPool *pool = ctx->cs->mainpool;
        n = pool ? static_cast<CMPNAMENODE *>(pool->alloc(pool, sizeof(CMPNAMENODE), 0)) : nullptr;
        if (!n) return nullptr;
    }
    std::memset(n, 0, sizeof *n);
    return n;
}

bool append(GCMP *ctx, CMPSTMTREQS *r, CMPNAMELIST &list, std::string_view name) {
    CMPNAMENODE *n = newNode(ctx, r);
    if (!n) return false;
    const size_t len = name.size() < kNameMax ? name.size() : kNameMax;
    std::memcpy(n->name, name.data(), len);
    if (list.tail) list.tail->next = n;
    else list.head = n;
    list.tail = n;
    list.count++;
    return true;
}

void release(CMPSTMTREQS *r, CMPNAMELIST &list) {
    while (CMPNAMENODE *n = list.head) {
        list.head = n->next;
        n->next = r->freenodes;
        r->freenodes = n;
    }
    list = CMPNAMELIST{};
}

struct RangeTarget {
    GCMP *ctx;
    CMPSTMTREQS *r;
    CMPNAMELIST *list;
};

void collect(GCMP *ctx, CMPSTMTREQS *r, const int16_t *shorts) {
    CMPNAMELIST &list = value(shorts, 2) == 0 ? r->lista : r->listb;
    const std::string_view first(r->namebuf, static_cast<size_t>(r->namelen));
    if (value(shorts, 1) == 1) {
        if (!append(ctx, r, list, first)) parsestatus(ctx, CMP_ST_NOMEM);
        return;
    }
    if (value(shorts, 1) != 2) return;
    // A numbered range: the first name read and the current token, expanded
    // as CMPLIB= ranges are.
    const std::string_view second = tokenText(ctx);
    const std::string whole = std::string(first) + "-" + std::string(second);
    RangeTarget target{ctx, r, &list};
    auto each = [](void *arg, const char *name, int64_t len) {
        auto *t = static_cast<RangeTarget *>(arg);
        return append(t->ctx, t->r, *t->list, std::string_view(name, static_cast<size_t>(len))) ? 0 : CMP_ST_NOMEM;
    };
    const int st = cmplib_range(first.data(), static_cast<int64_t>(first.size()), second.data(),
                                static_cast<int64_t>(second.size()), whole.data(), static_cast<int64_t>(whole.size()),
                                each, &target);
    if (st == CMP_ST_NOMEM) parsestatus(ctx, CMP_ST_NOMEM);
    else if (st != 0) parsestatus(ctx, CMP_ST_SEMANTIC);
}

// List A names stored programs (MODEL=) to load into the compilation, in
// order: each comes before the step's own statements, read into the
// program graph or handed over as text (cmpincat); a failed load stops the
// parse.
void loadNames(GCMP *ctx, CMPSTMTREQS *r, const int16_t *shorts) {
    r->loading = value(shorts, 2) == 1;
    for (CMPNAMENODE *n = r->lista.head; n; n = n->next) {
        const CMPACTREC *tok = currentToken(ctx);
        if (ctx->cs->semstatus || (ctx->cs->status && *ctx->cs->status) || ctx->status) {
            char line[16];
            const int k = std::snprintf(line, sizeof line, "%d", tok ? tok->pos.line : 0);
            const MCNTEXT args[2] = {{n->name, static_cast<int64_t>(std::strlen(n->name))}, {line, k}};
            mcn_msgtexts(kMsgGroup, kMsgNotLoaded, 2, args);
            parsestatus(ctx, CMP_ST_SEMANTIC);
        } else {
            const int64_t before = ctx->cs->stcounter;
            // Statements a stored program hands over as text are parsed
            // before the step's own, as a binary entry's program is read
            // into the graph before them.
            QKCMP *obj = mcn_qkcmp(ctx);
            if (obj) qkcmp_pushahead(obj, 1);
            const int loaded = cmpincat(n->name, ctx);
            if (obj) qkcmp_pushahead(obj, 0);
            if (loaded != 0) parsestatus(ctx, CMP_ST_SEMANTIC);
            r->loadedstmts += ctx->cs->stcounter - before;
        }
    }
    release(r, r->lista);
    r->loading = 0;
}

// INLIB= names function libraries: those that exist are read into the
// compiler as CMPLIB= libraries are, another name must be a prototype
// catalog (a warning otherwise), whose packages are read; the names go back
// to the free list.
void openLibraries(GCMP *ctx, CMPSTMTREQS *r) {
    CMPLIBDESC descs[CMPLIB_RANGE_MAX];
    CMPLIBDESC *ptrs[CMPLIB_RANGE_MAX];
    int64_t n = 0;
    for (CMPNAMENODE *e = r->listb.head; e && n < CMPLIB_RANGE_MAX; e = e->next) {
        const int64_t len = static_cast<int64_t>(std::strlen(e->name));
        // LIB.DS.PKG at most, as in CMPLIB=: a longer name is no library.
        if (std::count(e->name, e->name + len, '.') > 2) {
            mcn_msg(kMsgGroup, kMsgLevels, e->name, len);
            ctx->cs->semstatus = kLevelsStatus;
            continue;
        }
        if (!cmpdsx_exists(e->name, len)) {
            // A prototype catalog: its packages of the older form are read,
            // unless the step read them already (CMPLIB= named it): then the
            // catalog is not looked into again.
            if (cmpproto_isloaded(ctx, e->name, len)) continue;
            if (cmplib_dova32(e->name, len) == 0) {
                CMPLIBDESC d{len, len, e->name};
                CMPLIBDESC *p = &d;
                cmpproto_loadlegacy(&p, 1, ctx);
            }
            continue;
        }
        descs[n] = {len, len, e->name};
        ptrs[n] = &descs[n];
        n++;
    }
    if (n > 0 && !rsxlib(ptrs, n, ctx) && ctx->cs->status) *ctx->cs->status = CMP_ST_FAIL;
    release(r, r->listb);
}

// ---- name items, statements, data-set list (56:2-4, 19-21) ------------------

void nameItem(GCMP *ctx) {
    const std::string_view text = tokenText(ctx);
    if (cmpcus_levels(text.data(), static_cast<int64_t>(text.size())) == 3) {
        // A three-level model name: its first level must be a libref.
        const std::string_view lib = text.substr(0, text.find('.'));
        if (!lib.empty() && lib.size() > CMPDSX_MAX_LIBREF) {
            const MCNTEXT args[3] = {{"MODEL", 5}, {text.data(), static_cast<int64_t>(text.size())}, {"MODEL", 5}};
            mcn_msgtexts(kMsgGroup, kMsgModelName, 3, args);
            parsestatus(ctx, CMP_ST_ERROR);
            return;
        }
    }
    CMPFIELD *f = getField(ctx, 1);
    QKPool *pool = ctx->cs->mainpool;
    char *copy = pool ? static_cast<char *>(pool->alloc(pool, text.size() + 1, QK_ZEROFILL)) : nullptr;
    if (!copy) {
        if (ctx->cs->status) *ctx->cs->status = CMP_ST_FAIL;
        return;
    }
    std::memcpy(copy, text.data(), text.size());
    if (!f) return;
    f->text = copy;
    f->v.s.len = static_cast<int32_t>(text.size());
    f->v.s.cap = static_cast<int32_t>(text.size() + 1);
}

// The scoring options (trace, timing) of the metadata scoring; any other
// value loads every scoring function of the repository.
void accessBits(GCMP *ctx, CMPSTMTREQS *r, int what) {
    switch (what) {
    case 1: r->dsbits |= 0x3; break;
    case 2: r->dsbits |= 0x1; break;
    case 3: r->dsbits |= 0x2; break;
    case 4: r->dsbits |= 0x4; break;
    default: cmpzeb_loadall(ctx, nullptr, static_cast<int>(r->dsbits & 0xFF), nullptr, 0); break;
    }
}

void dataSetList(GCMP *ctx, CMPSTMTREQS *r, int what) {
    QKPool *pool = ctx->cs->mainpool;
    const std::string_view text = tokenText(ctx);
    auto copy = [&](std::string_view t, CMPTEXTREC &out) {
        char *p = pool ? static_cast<char *>(pool->alloc(pool, t.size() + 1, QK_ZEROFILL)) : nullptr;
        if (!p) return false;
        std::memcpy(p, t.data(), t.size());
        out = {static_cast<int64_t>(t.size() + 1), static_cast<int64_t>(t.size()), p};
        return true;
    };
    switch (what) {
    case 0: r->dslist = nullptr; return;
    case 2: {
        CMPDSLNODE *last = r->dslist;
        while (last && last->next) last = last->next;
        if (!last) {
            mcn_msg(kMsgGroup, kMsgNoList, nullptr, 0);
            parsestatus(ctx, CMP_ST_SEMANTIC);
            return;
        }
        if (!copy(text, last->second)) {
            mcn_msg(kMsgGroup, kMsgNoMemList, nullptr, 0);
            parsestatus(ctx, CMP_ST_NOMEM);
        }
        return;
    }
    case 10: cmpzeb_connectlist(ctx, r->dslist, static_cast<int>(r->dsbits & 0xFF)); return;
    default: {
        // The entry is the token without its quotes: a token of fewer than
        // two characters has none to take off and names no entry.
        if (text.size() < 2) {
            mcn_log(MCN_ERROR, "The data set entry %.*s is not a quoted name.", static_cast<int>(text.size()),
                    text.data());
            parsestatus(ctx, CMP_ST_SEMANTIC);
            return;
        }
        auto *n = pool ? static_cast<CMPDSLNODE *>(pool->alloc(pool, sizeof(CMPDSLNODE), QK_ZEROFILL)) : nullptr;
        if (!n || !copy(text.substr(1, text.size() - 2), n->entry)) {
            mcn_msg(kMsgGroup, kMsgNoMemList, nullptr, 0);
            parsestatus(ctx, CMP_ST_NOMEM);
            return;
        }
        CMPDSLNODE **link = &r->dslist;
        while (*link) link = &(*link)->next;
        *link = n;
        return;
    }
    }
}

// ---- the input data set's variables (57) -------------------------------------

// Defines variable i (from 1) of the data set as a symbol whose type the
// program settles; with a type filter only a column of that type.
void defineVariable(GCMP *ctx, CMPDSX *dsx, int i, int filter) {
    CMPDSXCOL *cols = cmpdsx_getRecInfo(dsx);
    if (!cols || i < 1 || i > cmpdsx_getRecInfoL(dsx)) return;
    const CMPDSXCOL &c = cols[i - 1];
    const int type = c.type == CMPDSX_CHAR ? 2 : 1;
    if (filter != 0 && filter != type) return;
    if (!c.name) return;
    cmpsymd(c.name, static_cast<int64_t>(std::strlen(c.name)), 'v', ' ', ctx);
}

CMPDSX *openInput(GCMP *ctx, std::string_view name) {
    CMPDSX desc{};
    desc.libname = desc.libbuf;
    desc.libnamelen = 8;
    desc.keycol = -1;
    desc.fromdata = 1;
    desc.jnl = ctx->errjnl;
    if (name.empty() || cmpdsx_setDSName(&desc, name.data(), static_cast<int64_t>(name.size())) != 0) return nullptr;
    int st = 0;
    return cmpdsx_openReadOnly(&desc, &st, nullptr);
}

// ---- requests (60:22-25, 27) ------------------------------------------------------

bool copyRequestTexts(GCMP *ctx, CMPSTMTREQS *r, std::string_view target, std::string_view source, int kind) {
    if (!copyText(ctx, target, r->copyfunc.target) || !copyText(ctx, source, r->copyfunc.source)) {
        freeText(ctx, r->copyfunc.target);
        freeText(ctx, r->copyfunc.source);
        mcn_log(MCN_ERROR, "Unable to allocate memory for COPYFUNCTION statement.");
        return false;
    }
    r->copyfunc.kind = kind;
    r->copyfunc.recorded = 1;
    return true;
}

void copyfunc(GCMP *ctx, CMPSTMTREQS *r, int code) {
    if (r->copyfunc.recorded) {
        mcn_log(MCN_WARNING,
                "Only one COPYFUNCTION statement supported per proc run. Ignoring all subsequent COPYFUNCTION "
                "statements.");
        return;
    }
    const std::string_view target = fieldText(ctx, 1), source = fieldText(ctx, 2);
    auto levels = [](std::string_view t) { return cmpcus_levels(t.data(), static_cast<int64_t>(t.size())); };
    const int want = code == 24 ? 4 : 3;
    if (levels(target) != want) {
        mcn_log(MCN_ERROR, code == 24 ? "The OUTFUNCTION option of the COPYFUNCTION statement must be a 4 part name: "
                                        "libname.dataset.package.funcname"
                                      : "The OUTPACKAGE option of the COPYFUNCTION statement must be a 3 part name: "
                                        "libname.dataset.package.");
        parsestatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    if (levels(source) != want) {
        mcn_log(MCN_ERROR, code == 24 ? "The FUNCTION option of the COPYFUNCTION statement must be a 4 part name: "
                                        "libname.dataset.package.function"
                                      : "The PACKAGE option of the COPYFUNCTION statement must be a 3 part name: "
                                        "libname.dataset.package.");
        parsestatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    copyRequestTexts(ctx, r, target, source, code == 24 ? 0 : 1);
}

void convert(GCMP *ctx, CMPSTMTREQS *r) {
    if (r->convert.recorded) {
        mcn_msg(kMsgGroup, kMsgDupConvert, nullptr, 0);
        return;
    }
    const std::string_view outlib = fieldText(ctx, 1), package = fieldText(ctx, 2);
    if (cmpcus_levels(outlib.data(), static_cast<int64_t>(outlib.size())) != 3) {
        mcn_log(MCN_ERROR,
                "The OUTLIB option of the CONVERT statement must be a 3 part name: libname.dataset.package.");
        parsestatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    const int plevels = cmpcus_levels(package.data(), static_cast<int64_t>(package.size()));
    if (plevels < 3 || plevels > 4) {
        mcn_log(MCN_ERROR, "The PACKAGE option of the CONVERT statement must be at least a 3 part name: "
                           "libname.dataset.package or libname.dataset.package.function.");
        parsestatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    if (!copyText(ctx, outlib, r->convert.outlib)) mcn_msg(kMsgGroup, kMsgNoMemConvert, nullptr, 0);
    if (!copyText(ctx, package, r->convert.package)) mcn_msg(kMsgGroup, kMsgNoMemConvert, nullptr, 0);
    if (plevels == 4 && r->convert.package.text) {
        const size_t dot = package.rfind('.');
        r->convert.funclen = static_cast<int64_t>(package.size() - dot - 1);
        r->convert.func = r->convert.package.text + dot + 1;
        r->convert.package.len = r->convert.package.size = static_cast<int64_t>(dot);
    }
    r->convert.recorded = 1;
}

// SESSION asks for a session on the analytic server: recorded, and
// answered when the step ends (cmpstep_requests).
void session(CMPSTMTREQS *r) { r->session = 1; }

void cmpindex(GCMP *ctx, CMPSTMTREQS *r) {
    if (r->cmpindex.recorded) {
        mcn_msg(kMsgGroup, kMsgDupIndex, nullptr, 0);
        return;
    }
    if (!copyText(ctx, fieldText(ctx, 1), r->cmpindex.file)) {
        mcn_msg(kMsgGroup, kMsgNoMemIndex, nullptr, 0);
        release(r, r->listb);
        return;
    }
    // The LIBS= names were collected on list B.
    if (r->listb.count > 0) {
        QKPool *pool = ctx->cs->mainpool;
        auto *libs = pool ? static_cast<char *>(pool->alloc(pool, static_cast<size_t>(r->listb.count) * 8, 0)) : nullptr;
        if (!libs) {
            mcn_msg(kMsgGroup, kMsgNoMemIndex, nullptr, 0);
            freeText(ctx, r->cmpindex.file);
            release(r, r->listb);
            return;
        }
        std::memset(libs, ' ', static_cast<size_t>(r->listb.count) * 8);
        int k = 0;
        for (CMPNAMENODE *n = r->listb.head; n; n = n->next, k++)
            std::memcpy(libs + k * 8, n->name, std::min<size_t>(std::strlen(n->name), 8));
        r->cmpindex.libs = libs;
        r->cmpindex.nlibs = r->listb.count;
    }
    release(r, r->listb);
    const std::string_view dstype = fieldText(ctx, 3);
    std::memset(r->cmpindex.dstype, ' ', 8);
    if (dstype.empty()) std::memcpy(r->cmpindex.dstype, "YAVMODEL", 8);
    else std::memcpy(r->cmpindex.dstype, dstype.data(), std::min<size_t>(dstype.size(), 8));
    const CMPFIELD *model = getField(ctx, 4);
    const double m = model && model->kind == 2 ? model->v.num : 0;
    r->cmpindex.mode = m == 1 ? 1 : m == 2 ? 2 : 3;
    r->cmpindex.recorded = 1;
}

// Option code 0, at the start of every procedure statement (ZUND and its
// RESET): the statements parsed so far are completed as a program of their
// own (1: labels matched and the statements merged, functions left to the
// end of the parse) or given up (3); the statements after it are a new
// group of the same parse.  A group that fails to complete is given up and
// the failure stays in the compile state, so the parse fails at its end
// as it would have without the statement.  Values 2 and 4 (completing with
// function resolution, resetting the step's program) belong to statements
// of other procedures and do nothing here.
void endProgram(GCMP *ctx, int how) {
    switch (how) {
    case 1: cmppare(0, ctx->cs, ctx); break;
    case 3: cmpparf(ctx); break;
    default: break;
    }
}

}  // namespace

extern "C" {

int cmpcus_levels(const char *text, int64_t len) {
    if (!text || len <= 0) return 0;
    int n = 1;
    for (int64_t i = 0; i < len; i++) n += text[i] == '.';
    return n;
}

CMPSTMTREQS *cmpstmtreqs(GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    if (!st || !ctx->cs || !ctx->cs->mainpool) return nullptr;
    if (!st->stmtreqs) {
        QKPool *pool = ctx->cs->mainpool;
        st->stmtreqs = pool->alloc(pool, sizeof(CMPSTMTREQS), QK_ZEROFILL);
    }
    return static_cast<CMPSTMTREQS *>(st->stmtreqs);
}

void cmpcusflag(const int16_t *, GCMP *ctx) {
    if (CMPSTMTREQS *r = cmpstmtreqs(ctx)) r->outputflag = 1;
}

void cmpcusmodel(const int16_t *shorts, const int16_t *, GCMP *ctx) {
    CMPSTMTREQS *r = cmpstmtreqs(ctx);
    if (!r) {
        parsestatus(ctx, CMP_ST_NOMEM);
        return;
    }
    switch (value(shorts, 0)) {
    case 0: collect(ctx, r, shorts); break;
    case 1: loadNames(ctx, r, shorts); break;
    case 2: nameItem(ctx); break;
    case 4: {
        const std::string_view t = tokenText(ctx);
        const CMPACTREC *tok = currentToken(ctx);
        char line[16];
        const int k = std::snprintf(line, sizeof line, "%d", tok ? tok->pos.line : 0);
        const MCNTEXT args[2] = {{t.data(), static_cast<int64_t>(t.size())}, {line, k}};
        mcn_msgtexts(kMsgGroup, kMsgStmt, 2, args);
        parsestatus(ctx, CMP_ST_SEMANTIC);
        break;
    }
    case 5: openLibraries(ctx, r); break;
    case 19:
        if (CMPSTEP *st = cmpstep_of(ctx); st && st->procopts) st->procopts->last = 1;
        break;
    case 20: accessBits(ctx, r, value(shorts, 1)); break;
    case 21: dataSetList(ctx, r, value(shorts, 1)); break;
    default: break;  // 3 (statement selection) and 6-18 do nothing here
    }
}

void cmpcusdsv(const int16_t *shorts, const int16_t *, GCMP *ctx) {
    const int what = value(shorts, 0);
    if (what != 2) return;  // binding alone keeps nothing in this build
    CMPDSX *dsx = openInput(ctx, fieldText(ctx, 1));
    if (!dsx) {
        parsestatus(ctx, CMP_ST_SEMANTIC);
        return;
    }
    const int n = cmpdsx_getRecInfoL(dsx);
    for (int i = 1; i <= n; i++) defineVariable(ctx, dsx, i, value(shorts, 2));
    cmpdsx_close(dsx);
}

void cmpcuscopy(const int16_t *shorts, const int16_t *, void *, GCMP *ctx) {
    if (value(shorts, 0) == 0) {
        endProgram(ctx, value(shorts, 1));
        return;
    }
    CMPSTMTREQS *r = cmpstmtreqs(ctx);
    if (!r) {
        parsestatus(ctx, CMP_ST_NOMEM);
        return;
    }
    switch (value(shorts, 0)) {
    case 22: cmpindex(ctx, r); break;
    case 23: convert(ctx, r); break;
    case 24:
    case 25: copyfunc(ctx, r, value(shorts, 0)); break;
    case 27: session(r); break;
    default: break;
    }
}

void cmpcus_sethook(void *second) { tSecond = reinterpret_cast<ActionHook>(second); }

int cmpcus_actionhook(QKParseGrammar *ctl, QKToken *token, const int16_t *shorts) {
    auto *obj = ctl ? static_cast<QKCMP *>(ctl->client) : nullptr;
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (!ctx || !ctx->cs || !shorts) return 0;
    switch (shorts[0]) {
    case 26: {
        CMPSTMTREQS *r = cmpstmtreqs(ctx);
        if (!r) return 0;
        const std::string_view t = tokenText(ctx);
        const size_t n = t.size() < sizeof r->namebuf - 1 ? t.size() : sizeof r->namebuf - 1;
        std::memcpy(r->namebuf, t.data(), n);
        r->namebuf[n] = 0;
        r->namelen = static_cast<int32_t>(n);
        return 0;
    }
    case 33: qkcusparm(ctl, shorts, obj); return 0;
    case 46: cmpcusflag(shorts + 2, ctx); return 0;
    case 56: cmpcusmodel(shorts, shorts + 2, ctx); return 0;
    case 57: cmpcusdsv(shorts, shorts + 2, ctx); return 0;
    case 60: cmpcuscopy(shorts, shorts + 2, token, ctx); return 0;
    default: return tSecond ? tSecond(ctl, token, shorts) : 0;
    }
}

}  // extern "C"
