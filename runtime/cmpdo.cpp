// The iterative DO routine (cmpqkxs, bound as CMPDO and CMPUSEREXIT): walks
// the item list of a DO statement (DO i = a TO b BY c, d, e TO f ...) for
// one worker thread, and reports a SELECT that ended without a matching WHEN.
//
// Each thread has its own DO control record (st->dorecs[threadn]); the item
// in use is kept in the record's first further word.  A fresh DO entry puts
// the cursor at the head (kAtHead), so that the first step takes the first
// item; a record never entered has no cursor, and its END ends the loop.
#include <cmath>
#include <cstring>

#include "base/cmpdorec.h"
#include "runtime/cmperr.h"

extern "C" {
char *cmp_pdvaddr(CMPSYM *sym, CMPTHREAD *t, int voffset) __attribute__((weak));
char *cmppdv_sync(CMPSYM *sym, CMPTHREAD *t, double *value, int direction) __attribute__((weak));
}

namespace {

constexpr QKStatus kStartMissing = 0x80FFC81Au;  // An initial value is missing in the DO statement
constexpr QKStatus kToMissing = 0x80FFC81Bu;     // A TO value is missing in the DO statement
constexpr QKStatus kByZero = 0x80FFC81Cu;        // A BY value is zero in the DO statement
constexpr QKStatus kByMissing = 0x80FFC81Du;     // A BY value is missing in the DO statement
constexpr QKStatus kNoWhen = 0x80FFC81Eu;        // No WHEN or OTHERWISE statement was executed ...

constexpr uint16_t kDo = 3, kEnd = 10, kSelect = 15;

// TO of an item without TO: a huge bound, so the loop runs until the body
// leaves it (bits 0x5FF0000000000087).
double noto() {
    const uint64_t b = 0x5FF0000000000087ull;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}
// Fuzz added to TO (times BY) so that BY steps that do not add up exactly
// still reach the bound: sqrt(2) * 2^-27 (bits 0x3E46A09E667F3BCE).
constexpr double kToFuzz = 1.053671212772351e-8;
// Magnitude above which an item's values are not stepped (0x7FDFFFFFFFFFFFFE).
constexpr double kHuge = 8.988465674311578e307;

// Sentinel cursor: "at the head of the list" (distinct from every item).
CMPDOITER *athead() {
    static CMPDOITER head;
    return &head;
}

CMPDOITER *&cursor(CMPDOREC *r) { return *reinterpret_cast<CMPDOITER **>(&r->further[0]); }

CMPDOREC *threadrec(CMPSTMT *st, CMPTHREAD *t) {
    auto *recs = static_cast<CMPDOREC *>(st ? st->dorecs : nullptr);
    if (!recs || !t || t->threadn < 0) return nullptr;
    return &recs[t->threadn];
}

double *addr(CMPSYM *s, CMPTHREAD *t, int lag) {
    if (!s || !cmp_pdvaddr) return nullptr;
    return reinterpret_cast<double *>(cmp_pdvaddr(s, t, lag));
}

double value(CMPSYM *s, CMPTHREAD *t, int lag) {
    double *p = addr(s, t, lag);
    return p ? *p : std::nan("");
}

bool bad(double v) { return std::isnan(v) || std::fabs(v) > kHuge; }

int fail(CMPTHREAD *t, QKStatus code, int lag, CMPSTMT *st) {
    cmpqkg_err(t, code, lag, st, st ? st->firstop : nullptr, RSLTS_NONE, 0);
    if (t && t->m) cmprt_exec(t)->rc = 5;
    return 2;
}

// Stores v into the index variable (and its C structure for a member).
void setindex(CMPSYM *index, CMPTHREAD *t, int lag, double v) {
    double *p = addr(index, t, lag);
    if (!p) return;
    *p = v;
    if ((index->flag3 & SYM_F3_STRUCT) && cmppdv_sync) cmppdv_sync(index, t, p, 1);
}

// Takes the next item: 0 run the body with its start value, 1 no item left.
int step(CMPDOREC *r, CMPTHREAD *t, int lag) {
    for (;;) {
        CMPDOITER *c = cursor(r);
        CMPDOITER *next = c == athead() ? r->iters : (c ? c->next : nullptr);
        cursor(r) = next;
        if (!next) return 1;
        const double start = next->loopval[0], to = next->loopval[1], by = next->loopval[2];
        setindex(r->index, t, lag, start);
        if (!next->to && !next->by) return 0;
        if (bad(start) || bad(to) || bad(by)) continue;
        if ((by > 0 && start > to) || (by < 0 && start < to)) continue;
        return 0;
    }
}

// DO entry: evaluates every item, then takes the first.
int doentry(CMPSTMT *st, CMPTHREAD *t, int lag) {
    CMPDOREC *r = threadrec(st, t);
    if (!r) return 0;
    cursor(r) = athead();
    for (CMPDOITER *it = r->iters; it; it = it->next) {
        double start = value(it->start, t, lag);
        it->loopval[0] = start;
        if ((it->to || it->by) && std::isnan(start)) return fail(t, kStartMissing, lag, st);
        double to = noto();
        if (it->to) {
            to = value(it->to, t, lag);
            if (std::isnan(to)) return fail(t, kToMissing, lag, st);
        }
        double by = 1;
        if (it->by) {
            by = value(it->by, t, lag);
            if (std::isnan(by)) return fail(t, kByMissing, lag, st);
            if (by == 0) return fail(t, kByZero, lag, st);
        }
        to = std::fma(by, kToFuzz, to);
        it->loopval[1] = to;
        it->loopval[2] = by;
    }
    if (!r->index) return 0;
    return step(r, t, lag);
}

// END of a DO (or SELECT).
int doend(CMPSTMT *st, CMPTHREAD *t, int lag) {
    CMPSTMT *d = st->control;
    if (!d) return 0;
    CMPDOREC *r = threadrec(d, t);
    if (!r) {
        if (d->kind == kSelect && t && t->s && t->s->selectpend) {
            t->s->selectpend = 0;
            // The report names the SELECT: its value is what matched nothing.
            return fail(t, kNoWhen, lag, d);
        }
        return 0;
    }
    CMPDOITER *c = cursor(r);
    if (!c) return 1;
    if (!r->index) return 0;
    if (c == athead() || (!c->to && !c->by)) return step(r, t, lag);
    double *p = addr(r->index, t, lag);
    if (!p || std::isnan(*p)) return step(r, t, lag);
    const double by = c->loopval[2], to = c->loopval[1];
    setindex(r->index, t, lag, *p + by);
    const double v = *p;
    if ((by > 0 && v > to) || (by < 0 && v < to)) return step(r, t, lag);
    return 0;
}

}  // namespace

extern "C" int cmpqkxs(CMPSTMT *st, CMPTHREAD *t, int lag) {
    if (!st || !t) return 0;
    switch (st->kind) {
    case kDo: return doentry(st, t, lag);
    case kEnd: return doend(st, t, lag);
    default: return 0;
    }
}
