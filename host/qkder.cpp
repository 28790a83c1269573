// Derivative requests of qk run: --derivatives "OF... / WRT..." asks, after
// the parse, for dataflow analysis and the first derivatives of every OF
// variable with respect to every WRT variable (set 1, lags live, code run
// only when _DER_ is nonzero); --order 2 and 3 add the second and third
// derivatives (each pair of variables once, in list order).  Inside the
// program GETDER(y, a) reads @y/@a and GETDER(y, a, b) reads @@y/@a/@b.
// Everything goes through the QKCMP words, as any client would.
#include "host/qkder.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "dataflow/cmpdfla.h"
#include "deriv/cmpder.h"
#include "host/qksession.h"

namespace {

typedef int (*DflaFn)(QKCMP *, const CMPDFLAREQ *);
typedef int (*DerFn)(QKCMP *, CMPDERREQ *, int);
typedef int (*Der2Fn)(QKCMP *, CMPDER2REQ *);
typedef int (*Der3Fn)(QKCMP *, CMPDER3REQ *);
typedef void (*DerfFn)(QKCMP *, CMPDERRES *);
typedef void (*Der2fFn)(QKCMP *, CMPDER2LIST *);
typedef void (*Der3fFn)(QKCMP *, CMPDER3LIST *);
typedef CMPSYM *(*FindFn)(QKCMP *, const char *, int64_t, int);

std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// A list the library reads: the caller owns the item array.
struct SymList {
    std::vector<void *> items;
    CMPLIST list{};
    CMPLIST *get() {
        list.count = list.capacity = static_cast<int64_t>(items.size());
        list.items = items.data();
        list.pool = nullptr;
        return &list;
    }
};

}  // namespace

bool qk_derivatives_parse(const char *text, QkDerivatives &out) {
    const std::string s = text ? text : "";
    const size_t slash = s.find('/');
    if (slash == std::string::npos || s.find('/', slash + 1) != std::string::npos) return false;
    out.of = words(s.substr(0, slash));
    out.wrt = words(s.substr(slash + 1));
    return !out.of.empty() && !out.wrt.empty();
}

bool qk_derivatives_request(QKCMP *obj, const QkDerivatives &d,
                            const std::function<void(const std::vector<CMPDERREQ *> &)> &answered,
                            const char *cmd) {
    auto find = qk_word<FindFn>(obj, QKCMPW_qkcmp_symfind);
    SymList of, wrt;
    for (int side = 0; side < 2; side++)
        for (const std::string &n : side == 0 ? d.of : d.wrt) {
            CMPSYM *s = find(obj, n.c_str(), static_cast<int64_t>(n.size()), 0);
            if (!s || s->kind != 'v' || s->type != 'n') {
                std::fprintf(stderr, "qk: %s: --derivatives: '%s' is not a numeric variable of the program\n",
                             cmd, n.c_str());
                return false;
            }
            (side == 0 ? of : wrt).items.push_back(s);
        }
    CMPDFLAREQ dreq{};
    dreq.modelfix = d.modelfix;
    if (qk_word<DflaFn>(obj, QKCMPW_qkcmp_dfla)(obj, &dreq) != 0) return false;
    if (d.of.empty()) return true;
    auto der = qk_word<DerFn>(obj, QKCMPW_qkcmp_der);
    CMPDERREQ r1{};
    r1.ofvars = of.get();
    r1.wrtvars = wrt.get();
    r1.set = 1;
    r1.kind = 'p';
    r1.guard = 1;
    bool ok = der(obj, &r1, 0) == 0;
    CMPDERREQ r2{}, r3{};
    CMPDER2REQ l2{};
    CMPDER3REQ l3{};
    if (ok && d.order >= 2) {
        r2.ofvars = &r1.result.dersyms;
        r2.wrtvars = wrt.get();
        r2.set = 2;
        r2.kind = 'p';
        r2.guard = 1;
        ok = der(obj, &r2, 1) == 0;
        l2.first = &r1.result;
        l2.second = &r2.result;
        ok = ok && qk_word<Der2Fn>(obj, QKCMPW_qkcmp_der2)(obj, &l2) == 0;
    }
    if (ok && d.order >= 3) {
        r3.ofvars = &l2.list.ders;
        r3.wrtvars = wrt.get();
        r3.set = 3;
        r3.kind = 'p';
        r3.guard = 1;
        ok = der(obj, &r3, 1) == 0;
        l3.second = &l2.list;
        l3.third = &r3.result;
        ok = ok && qk_word<Der3Fn>(obj, QKCMPW_qkcmp_der3)(obj, &l3) == 0;
    }
    if (ok && answered) {
        std::vector<CMPDERREQ *> made{&r1};
        if (d.order >= 2) made.push_back(&r2);
        if (d.order >= 3) made.push_back(&r3);
        answered(made);
    }
    auto derf = qk_word<DerfFn>(obj, QKCMPW_qkcmp_derf);
    qk_word<Der3fFn>(obj, QKCMPW_qkcmp_der3f)(obj, &l3.list);
    qk_word<Der2fFn>(obj, QKCMPW_qkcmp_der2f)(obj, &l2.list);
    derf(obj, &r3.result);
    derf(obj, &r2.result);
    derf(obj, &r1.result);
    return ok;
}
