// Derivative lookup, derivative names and splicing: the services every
// derivative rule uses.  derfind answers which symbol holds dX/dV for the
// current variable V; symd makes the derivative-store symbols (@X/@V,
// derivative temporaries) in the derivative hash table; chain splices a new
// operation behind the statement being differentiated, in V's block;
// insert1/insert2 build one operation, folding literal operands; dermake
// files the finished derivative of an operation's result.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmphash.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "deriv/cmpderwork.h"

namespace der {

namespace {


uint32_t bucket(CMPSYM *s) {
    const uint32_t n = s && s->kind == 't' ? kTempBuckets : kBuckets;
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(s) >> 4) % n);
}

// Entries come from "CMPDerTemp" in blocks of 32.
Entry *newentry(Work &w) {
    State *st = w.st;
    if (st->nfreeent == 0) {
        QKPool *p = st->temp;
        st->freeent = p ? static_cast<Entry *>(p->alloc(p, 32 * sizeof(Entry), 0)) : nullptr;
        if (!st->freeent) {
            setstatus(w.cs, CMP_ST_FAIL);
            return nullptr;
        }
        st->nfreeent = 32;
    }
    st->nfreeent--;
    Entry *e = st->freeent++;
    *e = Entry{};
    return e;
}

bool istemp(const CMPSYM *s) { return s && s->kind == 't'; }

}  // namespace

bool failed(const Work &w) { return !w.cs || !w.cs->status || *w.cs->status != 0; }

void setstatus(CMPSTATE *cs, int32_t st) {
    if (cs && cs->status && *cs->status == 0) *cs->status = st;
}

bool isnumlit(CMPSYM *s, double *v) {
    if (!s || s->kind != 'l' || s->type == 'c' || !s->value) return false;
    if (v) *v = *static_cast<double *>(s->value);
    return true;
}

bool iszero(Work &w, CMPSYM *s) { return s == w.cs->lit_0; }

CMPSYM *numlit(Work &w, double v) {
    if (v == 0) return w.cs->lit_0;
    if (v == 1) return w.cs->lit_1;
    CMPSYM *s = cmplitx(w.ctx, v);
    if (!s) setstatus(w.cs, CMP_ST_NOMEM);
    return s ? s : w.cs->lit_0;
}

CMPSYM *literal(Work &w, int slot) {
    static const struct {
        const char *text;
        double value;
    } kLits[] = {{"-1", -1},
                 {".5", 0.5},
                 {"-0.5", -0.5},
                 {".693147180559945309", 0.6931471805599453},
                 {"2.30258509299404590", 2.302585092994046},
                 {"1.128379167095512558", 1.1283791670955126},
                 {"-1.128379167095512558", -1.1283791670955126},
                 {".398942280401432678", 0.3989422804014327},
                 {"MACLOGBIG", 709.782712893384}};
    if (!w.lit[slot]) {
        w.lit[slot] = cmplit(kLits[slot].text, static_cast<int64_t>(std::strlen(kLits[slot].text)), w.ctx,
                             kLits[slot].value);
        if (!w.lit[slot]) setstatus(w.cs, CMP_ST_NOMEM);
    }
    return w.lit[slot] ? w.lit[slot] : w.cs->lit_0;
}

bool dependson(Work &w, CMPSYM *x, CMPSYM *v) {
    if (!x || !v) return false;
    if (x->dep == CMP_NODEP || v->dep == CMP_NODEP) return false;
    return cmpdfla_depends(w.cs, x, v) != 0;
}

Entry *findentry(Work &w, CMPSYM *y) {
    Wrt &r = w.wrt[static_cast<size_t>(w.cur)];
    Entry **tab = istemp(y) ? r.temps : r.table;
    for (Entry *e = tab[bucket(y)]; e; e = e->next)
        if (e->var == y) return e;
    return nullptr;
}

void clearmasks(Work &w) {
    for (Wrt &r : w.wrt)
        for (Entry *b : r.table)
            for (Entry *e = b; e; e = e->next) e->zmask = 0;
}

CMPARRAY *arraycopy(Work &w, const CMPARRAY *src) {
    CMPARRAY *desc = cmparay(w.cs);
    auto *elems = static_cast<CMPSYM **>(
        cmpalloc(w.cs, w.cs->mainpool, (src->n ? src->n : 1) * sizeof(CMPSYM *), QK_ZEROFILL, CMPMU_ARRAY));
    if (!desc || !elems) {
        setstatus(w.cs, CMP_ST_NOMEM);
        return nullptr;
    }
    *desc = *src;
    desc->symlist = elems;
    desc->epdvs = nullptr;
    desc->eoffsets = nullptr;
    return desc;
}

// The derivative-store symbol of that name: the one this request made or
// reused, one made by another request under a suffixed name, or a new one.
CMPSYM *symd(Work &w, const char *name, int kind, int64_t dep) {
    if (failed(w)) return nullptr;
    const size_t len = std::strlen(name);
    if (len > CMP_NAME_MAX) {
        cmpdfla_longname(w.ctx, "", name, static_cast<int>(len), "");
        return nullptr;
    }
    CMPSYM *s = cmpders(name, w.ctx);
    if (s && (s->kind == 'd' || s->kind == 't' || s->kind == 'a' || s->kind == 'm') && s->status2 != w.seq &&
        (s->flag3 & SYM_F3_DER)) {
        char alt[CMP_NAME_MAX + 16];
        int n = std::snprintf(alt, sizeof alt, "%s_%d", name, w.seq);
        if (n > CMP_NAME_MAX) {
            cmpdfla_longname(w.ctx, "", alt, n, "");
            return nullptr;
        }
        CMPSYM *t = cmpders(alt, w.ctx);
        if (t) s = t;
        else return symd(w, alt, kind, dep);  // a fresh symbol under the suffixed name
    }
    if (!s) {
        s = cmpsym(w.cs);
        char *nm = s ? cmpanam(static_cast<int64_t>(len) + 1, w.cs) : nullptr;
        if (!s || !nm) {
            setstatus(w.cs, CMP_ST_FAIL);
            return nullptr;
        }
        std::memcpy(nm, name, len + 1);
        s->name = nm;
        s->namelen = static_cast<uint16_t>(len);
        s->kind = static_cast<char>(kind);
        s->type = 'n';
        s->subtype = 1;
        s->size = 8;
        s->sclass = kind == 't' ? 'n' : 'l';
        s->dep = dep;
        s->flag3 |= SYM_F3_DER;
        CMPSTATE *cs = w.cs;
        uint32_t b = qkcmp_zhash(nm, static_cast<uint32_t>(cs->nderbuckets), static_cast<int>(len));
        s->hnext = cs->derhash[b];
        cs->derhash[b] = s;
        cmplst(&w.st->seg[w.segment], s, w.ctx);
        if (failed(w)) return nullptr;
    }
    s->status = static_cast<uint8_t>(w.set);
    s->status2 = static_cast<uint16_t>(w.seq);
    if (s->sclass == 'l' && w.lagdepth > s->maxlag) s->maxlag = static_cast<int16_t>(w.lagdepth);
    return s;
}

CMPSYM *dersym(Work &w, CMPSYM *x, CMPSYM *v) {
    // "@" x "/@" v, put together by hand: one of these per derivative.
    char name[2 * CMP_NAME_MAX + 8];
    char *at = name;
    *at++ = '@';
    std::memcpy(at, x->name, x->namelen);
    at += x->namelen;
    *at++ = '/';
    *at++ = '@';
    std::memcpy(at, v->name, v->namelen);
    at[v->namelen] = '\0';
    CMPSYM *d = symd(w, name, x->kind == 'm' ? 'm' : 'd', x->dep);
    if (!d) return nullptr;
    if (x->kind == 'm' && !d->value) d->value = x->value;  // the matrix descriptor of x's shape
    if (x->flag1 & SYM_F1_RET) d->flag1 |= SYM_F1_RET;
    return d;
}

CMPSYM *dertemp(Work &w) {
    if (w.temppos < w.temps.size()) {
        CMPSYM *t = w.temps[w.temppos++];
        t->status2 = static_cast<uint16_t>(w.seq);
        return t;
    }
    char name[48];
    std::snprintf(name, sizeof name, "%s%zu", w.prefix, w.temps.size() + 1);
    CMPSYM *t = symd(w, name, 't', CMP_NODEP);
    if (!t) return nullptr;
    t->flag3 |= SYM_F3_DER;
    w.temps.push_back(t);
    w.temppos++;
    return t;
}

Entry *puttable(Work &w, CMPSYM *d, CMPSYM *y) {
    if (failed(w)) return nullptr;
    Entry *e = findentry(w, y);
    if (!e) {
        if (d == w.cs->lit_0) return nullptr;  // a zero derivative is never stored
        e = newentry(w);
        if (!e) return nullptr;
        Wrt &r = w.wrt[static_cast<size_t>(w.cur)];
        Entry **tab = istemp(y) ? r.temps : r.table;
        e->var = y;
        e->wrt = w.V;
        e->next = tab[bucket(y)];
        tab[bucket(y)] = e;
        if (w.stmt) {
            e->snext = static_cast<Entry *>(CMPSTMT_DERENTS(w.stmt));
            CMPSTMT_DERENTS(w.stmt) = e;
        }
    }
    if (w.st->collect && d && d->kind == 'd') cmplst(&w.cs->derlist, d, w.ctx);
    e->der = d;
    if (d != w.cs->lit_0) e->nonzero = 1;
    return e;
}

CMPSYM *derfind(Work &w, CMPSYM *x) {
    CMPSYM *zero = w.cs->lit_0;
    if (failed(w) || !x) return zero;
    if (x == w.V) return w.cs->lit_1;
    if (x->kind == 'l' || x->kind == 's' || x->type != 'n') return zero;
    Entry *e = findentry(w, x);
    if (x->kind == 't') return e ? e->der : zero;
    if (!e) {
        // An array of variables has no derivative variable of its own: its
        // elements' derivatives are the derivative array's, made by the
        // element rules.
        if (!(x->flag2 & SYM_F2_COMPLEX) || x->kind == 'a') return zero;
        const bool open = (w.lagdepth != 0 && w.kind == 'p') || w.linkseen || w.outerloop != 0 || w.arraymode ||
                          w.partner || (x->flag1 & SYM_F1_RET);
        if (!open) return zero;
        if (x->kind != 'd' && !dependson(w, x, w.V)) return zero;
        CMPSYM *d = dersym(w, x, w.V);
        if (!d) return zero;
        e = newentry(w);
        if (!e) return zero;
        Wrt &r = w.wrt[static_cast<size_t>(w.cur)];
        d->flag2 |= SYM_F2_COMPLEX;
        e->var = x;
        e->wrt = w.V;
        e->der = d;
        e->next = r.table[bucket(x)];
        r.table[bucket(x)] = e;
    }
    if (e->zmask != 0 && w.lagdepth == 0 && (w.depth == 0 || (e->zmask & w.levelbit))) return zero;
    return e->der;
}

// Splices one operation behind the statement's code, in V's block.
void chain(Work &w, CMPOP *p) {
    if (!p || w.blockdone || failed(w)) return;
    CMPSTMT *owner = w.stmt;
    Wrt &r = w.wrt[static_cast<size_t>(w.cur)];
    auto link = [&](CMPOP *q) {
        q->next = w.insert->next;
        w.insert->next = q;
        if (owner->lastop == w.insert) owner->lastop = q;
        w.insert = q;
    };
    if (w.guard && !(w.insert->flags & kDerCodeMark)) {
        CMPOP *g = cmpop(2, w.cs);
        if (!g) {
            setstatus(w.cs, CMP_ST_NOMEM);
            return;
        }
        g->code = 18;
        g->nargs = 2;
        g->slot[0] = w.cs->lit_blank;
        g->slot[1] = g->slot[2] = w.cs->sym_der;
        g->srcpos = w.op ? w.op->srcpos : owner->srcpos;
        g->flags |= kDerCodeMark;
        link(g);
    }
    p->srcpos = w.op ? w.op->srcpos : owner->srcpos;
    p->flags |= kDerCodeMark;
    if (!r.block) {
        QKPool *pool = w.st->temp;
        auto *b = pool ? static_cast<Block *>(pool->alloc(pool, sizeof(Block), QK_ZEROFILL)) : nullptr;
        if (!b) {
            setstatus(w.cs, CMP_ST_FAIL);
            return;
        }
        b->owner = owner;
        b->var = w.V;
        b->seq = w.seq;
        b->set = w.set;
        b->first = p;
        Block **tail = w.chainhead;
        while (*tail) tail = &(*tail)->next;
        *tail = b;
        r.block = b;
    }
    r.block->latest = p;
    link(p);
    r.block->last = p;
    w.spliced = true;
    w.lastspliced = p;
    w.ninserted++;
    for (int i = 1; i <= p->nargs && i <= static_cast<int>(p->nslots); i++) {
        CMPSYM *s = p->slot[i];
        if (!s || s->kind == 'l' || s->kind == 't') continue;
        if (s->sclass == 'l' && w.lagdepth > s->maxlag) s->maxlag = static_cast<int16_t>(w.lagdepth);
        if (s->kind == 'v') s->flag3 |= SYM_F3_DER;
    }
}

namespace {

// The pair of a moving average of an expression runs its operations once
// per place of the window, and so does the pair copied into the derivative
// code; but the derivative code reads the expression's temporaries, which
// the value's loop left holding the newest place's values.  The operations
// between the pair are repeated inside the derivative's pair so that each
// place reads its own.  A pair holding another linked pair or a lag of its
// own is left alone.
void repeatwindow(Work &w) {
    constexpr uint8_t kLinked = 0x10;
    if (!(w.op->flags & kLinked)) return;
    CMPOP *end = nullptr;
    int depth = 1;
    for (CMPOP *o = w.op->next; o && !end; o = o->next) {
        if (o->code == 10) depth++;
        else if (o->code == 11 && --depth == 0) end = o;
    }
    if (!end || !end->next) return;
    const int after = end->next->code;
    if (after != 22 && after != 384 && after != 385) return;
    for (CMPOP *o = w.op->next; o != end; o = o->next) {
        const int c = o->code;
        if (((c == 10 || c == 11) && (o->flags & kLinked)) || (c >= 20 && c <= 22) || (c >= 383 && c <= 385) ||
            c == 69 || c < 0 || c >= 1000)
            return;
    }
    for (CMPOP *o = w.op->next; o != end && !failed(w); o = o->next) {
        CMPOP *q = cmpop(static_cast<int>(o->nslots), w.cs);
        if (!q) {
            setstatus(w.cs, CMP_ST_NOMEM);
            return;
        }
        std::memcpy(q, o, CMPOP_SIZE(o->nslots));
        q->next = nullptr;
        q->flags = static_cast<uint8_t>(o->flags & ~kDerCodeMark);
        chain(w, q);
    }
    w.spliced = false;
}

}  // namespace

// Splices a copy of the current BSHIFT or FSHIFT: the derivative code of
// the operations between them reads the same earlier values as they do.
// The copy keeps the generator's marks (a pair linked to the lag that
// follows it, zero filling, a shift relative to the enclosing one).
void insertshift(Work &w) {
    if (w.blockdone || failed(w)) return;
    CMPOP *p = cmpop(0, w.cs);
    if (!p) {
        setstatus(w.cs, CMP_ST_NOMEM);
        return;
    }
    p->code = w.op->code;
    p->shift = w.op->shift;
    p->flags = static_cast<uint8_t>(w.op->flags & ~kDerCodeMark);
    chain(w, p);
    w.spliced = false;
    if (p->code == 10) repeatwindow(w);
}

CMPSYM *evallit(Work &w, int code, CMPSYM *a, CMPSYM *b) {
    double p = 0, q = 0;
    const bool la = isnumlit(a, &p), lb = isnumlit(b, &q);
    if ((la && std::isnan(p)) || (lb && std::isnan(q))) return nullptr;
    CMPSYM *zero = w.cs->lit_0, *one = w.cs->lit_1;
    if (la && lb) {
        double v;
        switch (code) {
        case 15: case 16: case 33: v = p - q; break;
        case 30: v = p * q; break;
        case 31:
            if (std::fabs(q) < 1 && std::fabs(p) >= std::fabs(q) * 1.7976931348623157e308) return nullptr;
            v = p / q;
            break;
        case 32: v = p + q; break;
        default: return nullptr;
        }
        return numlit(w, v);
    }
    if (la) {
        if (p == 0 && code == 32) return b;
        if (p == 0 && code == 30) return zero;
        if (p == 1 && code == 30) return b;
        return nullptr;
    }
    if (lb) {
        if (q == 0 && code == 23) return one;
        if (q == 0 && code == 30) return zero;
        if (q == 0 && (code == 32 || code == 33)) return a;
        if (q == 1 && (code == 23 || code == 30 || code == 31)) return a;
        return nullptr;
    }
    if (a == b && code == 31) return one;
    if (a == b && code == 33) return zero;
    return nullptr;
}

CMPSYM *insertop(Work &w, int code, std::span<CMPSYM *const> args) {
    if (failed(w)) return w.cs->lit_0;
    w.spliced = false;
    CMPOP *p = cmpop(static_cast<int>(args.size()), w.cs);
    CMPSYM *t = p ? dertemp(w) : nullptr;
    if (!p || !t) {
        setstatus(w.cs, CMP_ST_NOMEM);
        return w.cs->lit_0;
    }
    p->code = static_cast<int16_t>(code);
    p->nargs = static_cast<uint16_t>(args.size());
    p->slot[0] = t;
    for (size_t i = 0; i < args.size(); i++) p->slot[i + 1] = args[i];
    chain(w, p);
    return failed(w) ? w.cs->lit_0 : t;
}

CMPSYM *insert1(Work &w, int code, CMPSYM *x) {
    double a;
    if (isnumlit(x, &a)) {
        if (std::isnan(a)) return x;
        if (code == 12 || code == 14) return x;
        if (code == 24) return a == 0 ? w.cs->lit_0 : a == 1 ? literal(w, kLitMinus1) : numlit(w, -a);
        if (code == 106 && a > 0) return a == 1 ? w.cs->lit_0 : numlit(w, std::log(a));  // only a > 0 folds
    }
    return insertop(w, code, {x});
}

CMPSYM *insert2(Work &w, int code, CMPSYM *a, CMPSYM *b) {
    if (CMPSYM *f = evallit(w, code, a, b)) return f;
    return insertop(w, code, {a, b});
}

CMPSYM *insertcond(Work &w, CMPSYM *c, CMPSYM *a, CMPSYM *b) { return insertop(w, 62, {c, a, b}); }

int setObjectKind(Work &w) {
    CMPSYM *y = w.y;
    switch (y->kind) {
    case 'a':
        w.cls = 'c';
        return 0;
    case 'd':
        if (y->status2 != w.seq) return 1;
        [[fallthrough]];
    case 'm':
    case 'v':
        w.cls = (y->flag2 & SYM_F2_COMPLEX) ? 'c' : 's';
        return 0;
    case 't':
        w.cls = 't';
        return y->status2 != 0 && y->status2 != w.seq && (y->flag3 & SYM_F3_DER) ? 1 : 0;
    default:
        return 0;
    }
}

void dermake(Work &w, CMPSYM *d) {
    w.lastder = d;
    if (failed(w) || !d) return;
    CMPSYM *y = w.y, *zero = w.cs->lit_0;
    auto redirect = [&](CMPSYM *dv) {
        CMPSYM *old = w.lastspliced->slot[0];
        w.lastspliced->slot[0] = dv;
        for (CMPSYM *&s : w.shared)
            if (s == old) s = dv;
    };
    auto assign = [&](CMPSYM *dv, CMPSYM *val) {
        // A with-respect-to variable's derivative by itself is the literal
        // one, which no assignment may change.
        if (val == dv || dv->kind == 'l' || w.blockdone || failed(w)) return;
        w.spliced = false;
        CMPOP *p = cmpop(1, w.cs);
        if (!p) {
            setstatus(w.cs, CMP_ST_NOMEM);
            return;
        }
        p->code = 1;
        p->nargs = 1;
        p->slot[0] = dv;
        p->slot[1] = val;
        chain(w, p);
        w.spliced = false;
    };
    if (w.cls == 't') {
        puttable(w, d, y);
        return;
    }
    if (w.cls == 's') {
        if (d == zero) return;
        if (w.spliced && w.lastspliced && w.lastspliced->slot[0] == d && d->kind == 't') {
            CMPSYM *dv = dersym(w, y, w.V);
            if (!dv) return;
            puttable(w, dv, y);
            if (y->flag2 & SYM_F2_COMPLEX) dv->flag2 |= SYM_F2_COMPLEX;
            redirect(dv);
            w.lastder = dv;
            return;
        }
        // A wanted derivative gets its own @y/@x whatever it is, so that the
        // result and GETDER name it.
        const bool wanted = std::find(w.of.begin(), w.of.end(), y) != w.of.end();
        if (wanted || d->kind == 't' || (d->flag2 & SYM_F2_COMPLEX) || ((d->flag1 & SYM_F1_DEF) && d->kind != 'd')) {
            CMPSYM *dv = dersym(w, y, w.V);
            if (!dv) return;
            puttable(w, dv, y);
            if (y->flag2 & SYM_F2_COMPLEX) dv->flag2 |= SYM_F2_COMPLEX;
            w.lastder = dv;
            assign(dv, d);
            return;
        }
        puttable(w, d, y);
        return;
    }
    if (w.cls != 'c') return;
    Entry *e = findentry(w, y);
    if (!e) {
        CMPSYM *dv = y->kind == 'a' ? nullptr : dersym(w, y, w.V);
        if (!dv) return;
        e = newentry(w);
        if (!e) return;
        Wrt &r = w.wrt[static_cast<size_t>(w.cur)];
        dv->flag2 |= SYM_F2_COMPLEX;
        e->var = y;
        e->wrt = w.V;
        e->der = dv;
        if (d == zero && !w.linkseen && w.outerloop == 0 && !w.arraymode && !w.partner && !(y->flag1 & SYM_F1_RET))
            e->zmask = 0xFFFF;
        e->next = r.table[bucket(y)];
        r.table[bucket(y)] = e;
        // A later request finds it where it finds the statement's other
        // derivatives: the third derivative reads the second derivative of
        // a first derivative that the second set recorded here.
        if (w.stmt) {
            e->snext = static_cast<Entry *>(CMPSTMT_DERENTS(w.stmt));
            CMPSTMT_DERENTS(w.stmt) = e;
        }
        if (w.st->collect) cmplst(&w.cs->derlist, dv, w.ctx);
    }
    CMPSYM *dv = e->der;
    w.lastder = dv;
    // A zero written by code does not make dv known to hold zero: the
    // statement's value code may fail at run time, skipping the write, and
    // its error path leaves the derivative missing (or as it was).
    bool zerowritten = false;
    if (dv->kind == 'l') {
        // The with-respect-to variable's own entry: neither an assignment
        // nor a redirected result may write the literal one, whose cell
        // every use of the constant reads.
    } else if (w.spliced && w.lastspliced && w.lastspliced->slot[0] == d && d->kind == 't') {
        redirect(dv);
    } else if (d == zero && e->zmask != 0 && w.lagdepth == 0 && (w.depth == 0 || (e->zmask & w.levelbit))) {
        // dv already holds zero
    } else {
        assign(dv, d);
        zerowritten = d == zero;
    }
    if (d != zero) {
        e->zmask = 0;
        e->nonzero = 1;
    } else if (!zerowritten && !w.branchhead && w.outerloop == 0) {
        if (w.depth == 0) {
            e->zmask = 0xFFFF;
        } else {
            w.masksinuse = true;
            e->zmask |= w.levelmask;
        }
    }
}

}  // namespace der
