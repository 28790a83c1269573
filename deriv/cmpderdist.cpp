// Derivatives of the distribution functions PDF, CDF, SDF, LOGPDF, LOGCDF,
// LOGSDF and QUANTILE called with a quoted distribution name: the chain
// rule over the value and the parameters, each partial derivative built in
// closed form, and the sum set to zero outside the distribution's support.
// The derivative of a CDF with respect to its value is the PDF of the same
// arguments whatever the distribution (SDF and the logarithms follow);
// the other partial derivatives come from the formulas of nine continuous
// families.  A call no formula covers is left to finite differences.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpsym.h"
#include "deriv/cmpderwork.h"
#include "front/cmpcust.h"
#include "front/cmpexpr.h"
#include "runtime/cmpfunc.h"

namespace der {

// Resolves a library function by name and splices one operation that calls it, with the result in
// a fresh derivative temporary. A name that cannot be resolved gives null, which the rules answer
// by leaving the call to finite differences. An allocation failure gives the literal zero and sets
// the status instead, so a non-null result is meaningful only while failed(w) is false.
CMPSYM *libcall(Work &w, const char *fname, const std::vector<CMPSYM *> &args, size_t nargs) {
    CMPFRAME fr{};
    if (cmpflib(fname, 0, static_cast<int64_t>(std::strlen(fname)), &fr, w.ctx) != 0 || fr.code == 0) return nullptr;
    CMPOP *p = cmpop(static_cast<int>(nargs) + 1, w.cs);
    CMPSYM *t = p ? dertemp(w) : nullptr;
    if (!p || !t) {
        setstatus(w.cs, CMP_ST_NOMEM);
        return w.cs->lit_0;
    }
    p->code = fr.code;
    p->nargs = static_cast<uint16_t>(nargs);
    p->srcpos = w.op ? w.op->srcpos : 0;
    p->slot[0] = t;
    // Slot 0 holds the result, so argument i goes to slot i + 1. The double bound keeps the copy
    // inside args even when nargs is larger.
    for (size_t i = 0; i < nargs && i < args.size(); i++) p->slot[i + 1] = args[i];
    w.spliced = false;
    chain(w, p);
    return failed(w) ? w.cs->lit_0 : t;
}

namespace {

constexpr QKStatus kMixCount = 0x80FFC94Du;  // Derivatives of the '%.*hS' function using the '%.*hS' distribution ...

enum Kind { kNone = 0, kPdf = 1, kCdf = 2, kSdf = 3, kLogPdf = 4, kLogCdf = 5, kLogSdf = 6, kQuantile = 7 };

// Matches by prefix and without regard to case, so QUANTILE is found through QUANT. Table order
// does not matter, because no word is a prefix of another: LOGPDF does not begin with PDF.
Kind kindof(const std::string &name) {
    static const struct {
        const char *word;
        Kind kind;
    } kWords[] = {{"PDF", kPdf},       {"CDF", kCdf},       {"SDF", kSdf},           {"LOGPDF", kLogPdf},
                  {"LOGCDF", kLogCdf}, {"LOGSDF", kLogSdf}, {"QUANT", kQuantile}};
    for (const auto &k : kWords)
        if (strncasecmp(name.c_str(), k.word, std::strlen(k.word)) == 0) return k.kind;
    return kNone;
}

// The operands of the call being differentiated: 0 the distribution name,
// 1 the value (the probability of QUANTILE), 2 and up the parameters.
struct Call {
    Work &w;
    std::vector<CMPSYM *> a;
    // An omitted trailing argument and a null slot are treated alike. Builders pass the default of
    // an optional parameter as absent, or null for a required one, and then give up on null.
    CMPSYM *arg(size_t i, CMPSYM *absent) const { return i < a.size() && a[i] ? a[i] : absent; }
};

// Builders of the partial derivatives: one operation per operator.
struct Ops {
    Work &w;
    // These go through insert2, which folds literals: adding to zero or multiplying by one returns
    // the other operand and splices nothing. The formulas below can therefore be written out in
    // full without costing operations for defaulted parameters.
    CMPSYM *add(CMPSYM *a, CMPSYM *b) { return insert2(w, 32, a, b); }
    CMPSYM *sub(CMPSYM *a, CMPSYM *b) { return insert2(w, 33, a, b); }
    CMPSYM *mul(CMPSYM *a, CMPSYM *b) { return insert2(w, 30, a, b); }
    CMPSYM *div(CMPSYM *a, CMPSYM *b) { return insert2(w, 31, a, b); }
    CMPSYM *pow(CMPSYM *a, CMPSYM *b) { return insert2(w, 23, a, b); }
    CMPSYM *neg(CMPSYM *a) { return insert1(w, 24, a); }
    CMPSYM *exp(CMPSYM *a) { return insert1(w, 103, a); }
    CMPSYM *log(CMPSYM *a) { return insert1(w, 106, a); }
    CMPSYM *sqrt(CMPSYM *a) { return insert1(w, 84, a); }
    CMPSYM *gamma(CMPSYM *a) { return insert1(w, 104, a); }
    CMPSYM *lgamma(CMPSYM *a) { return insert1(w, 105, a); }
    CMPSYM *digamma(CMPSYM *a) { return insert1(w, 100, a); }
    CMPSYM *num(double v) { return numlit(w, v); }
    CMPSYM *bits(uint64_t b) { return numlit(w, std::bit_cast<double>(b)); }
    // This is the shared literal itself, not a new one. Tests for a zero derivative here and in
    // dermake compare pointers, so a zero held in another symbol would not be recognised.
    CMPSYM *zero() { return w.cs->lit_0; }
    CMPSYM *one() { return w.cs->lit_1; }
    CMPSYM *two() { return num(2); }
    CMPSYM *sqrt2pi() { return bits(0x40040D931FF62706ull); }
    CMPSYM *twopi() { return bits(0x401921FB54442D18ull); }
    CMPSYM *tdsqrtpi() { return bits(0x3FF20DD750429B6Dull); }
    CMPSYM *sqrt2() { return bits(0x3FF6A09E667F3BCDull); }
};

// A builder: the partial derivative of PDF (kind 1) or CDF (kind 2) with
// respect to argument i, the value replaced by xs when given; null when
// the family has no formula for it.
using Builder = CMPSYM *(*)(Call &c, int kind, int i, CMPSYM *xs);

// With E = exp(-x/s), the density is E/s and the CDF is 1 - E. For x = 2 and s = 1 the partials of
// the density are -0.1353 for x and 0.1353 for s. The CDF's partial for x is absent because
// chainrule takes it from the density.
CMPSYM *exponential(Call &c, int kind, int i, CMPSYM *xs) {
    Ops o{c.w};
    CMPSYM *x = xs ? xs : c.arg(1, nullptr), *s = c.arg(2, o.one());
    auto E = [&] { return o.exp(o.div(o.neg(x), s)); };
    if (kind == 1 && i == 1) return o.div(o.neg(E()), o.mul(s, s));
    if (kind == 1 && i == 2) {
        CMPSYM *e = E();
        return o.div(o.mul(e, o.sub(x, s)), o.mul(o.mul(s, s), s));
    }
    if (kind == 2 && i == 2) {
        CMPSYM *e = E();
        return o.neg(o.div(o.mul(e, x), o.mul(s, s)));
    }
    return nullptr;
}

CMPSYM *normal(Call &c, int kind, int i, CMPSYM *xs) {
    Ops o{c.w};
    CMPSYM *x = xs ? xs : c.arg(1, nullptr), *mu = c.arg(2, o.zero()), *s = c.arg(3, o.one());
    CMPSYM *rho = o.sqrt2pi();
    if (kind == 1 && (i == 1 || i == 2)) {
        CMPSYM *cc = o.div(o.div(o.one(), s), rho);
        CMPSYM *z = o.sub(x, mu);
        CMPSYM *S = o.mul(s, s);
        // The density depends on x and mu only through z = x - mu, so the two partials differ just
        // in the sign of z.
        CMPSYM *lead = o.div(o.mul(cc, i == 1 ? o.neg(z) : z), S);
        return o.mul(lead, o.exp(o.div(o.div(o.neg(o.mul(z, z)), o.two()), S)));
    }
    if (kind == 1 && i == 3) {
        CMPSYM *z = o.sub(x, mu);
        CMPSYM *S = o.mul(s, s);
        CMPSYM *Z = o.mul(z, z);
        CMPSYM *e = o.div(o.exp(o.div(o.div(o.neg(Z), o.two()), S)), S);
        // This is the density times (z*z/S - 1)/s, with the factor 1/rho multiplied in; it changes
        // sign where |z| equals s.
        return o.mul(e, o.sub(o.div(o.div(Z, rho), S), o.div(o.one(), rho)));
    }
    if (kind == 2 && (i == 2 || i == 3)) {
        // The constant reduces to 1/sqrt(2 pi): 1.41421 * 1.12838 / 4 = 0.39894. Dividing by s
        // gives the factor for mu; the partial for s needs one more division by s and the factor
        // z.
        CMPSYM *K = o.div(o.div(o.div(o.mul(o.sqrt2(), o.tdsqrtpi()), o.two()), o.two()), s);
        if (i == 3) K = o.div(K, s);
        CMPSYM *z = o.sub(x, mu);
        CMPSYM *e = o.exp(o.neg(o.div(
            o.div(o.div(o.div(o.mul(o.mul(z, z), o.two()), o.two()), o.two()), s), s)));
        return o.neg(o.mul(K, i == 2 ? e : o.mul(z, e)));
    }
    return nullptr;
}

CMPSYM *dgamma(Call &c, int kind, int i, CMPSYM *xs) {
    Ops o{c.w};
    CMPSYM *x = xs ? xs : c.arg(1, nullptr), *a = c.arg(2, nullptr), *l = c.arg(3, o.one());
    // The shape has no default, unlike the scale, so a call without it has no formula.
    if (!a) return nullptr;
    if (kind == 1 && i == 1) {
        CMPSYM *V = o.pow(l, o.sub(o.neg(a), o.one()));
        CMPSYM *P = o.mul(o.pow(x, o.sub(a, o.two())), V);
        CMPSYM *E = o.exp(o.div(o.neg(x), l));
        CMPSYM *Q = o.mul(E, P);
        // K is l - a*l + x, the negated numerator of (a - 1)/x - 1/l over the common denominator
        // x*l. That denominator is why the powers of x and l are each one lower than in the
        // density.
        CMPSYM *K = o.add(o.add(o.mul(o.neg(l), a), l), x);
        return o.neg(o.div(o.mul(K, Q), o.gamma(a)));
    }
    if (kind == 1 && i == 2) {
        CMPSYM *V = o.pow(l, o.neg(a));
        CMPSYM *P = o.mul(o.pow(x, o.sub(a, o.one())), V);
        CMPSYM *E = o.exp(o.div(o.neg(x), l));
        CMPSYM *Q = o.mul(E, P);
        CMPSYM *D = o.sub(o.log(l), o.log(x));
        return o.neg(o.div(o.mul(Q, o.add(o.digamma(a), D)), o.gamma(a)));
    }
    if (kind == 1 && i == 3) {
        CMPSYM *V = o.pow(l, o.sub(o.neg(a), o.two()));
        CMPSYM *P = o.mul(V, o.pow(x, o.sub(a, o.one())));
        CMPSYM *E = o.exp(o.div(o.neg(x), l));
        CMPSYM *Q = o.mul(E, P);
        CMPSYM *K = o.add(o.mul(o.neg(a), l), x);
        return o.div(o.mul(K, Q), o.gamma(a));
    }
    if (kind == 2 && i == 3) {
        // The partial for the scale equals -x/l times the density. It is summed as logarithms and
        // exponentiated once, so that a large power and a large gamma value need not be formed
        // separately. The CDF's partial for the shape has no formula and falls through to null.
        CMPSYM *t = o.sub(o.sub(o.mul(o.log(x), a), o.div(x, l)), o.mul(o.log(l), o.add(a, o.one())));
        return o.neg(o.exp(o.sub(t, o.lgamma(a))));
    }
    return nullptr;
}

// The inverse Gaussian of mean 1 and shape lambda.
CMPSYM *inverse_gaussian(Call &c, int kind, int i, CMPSYM *xs) {
    Ops o{c.w};
    CMPSYM *x = xs ? xs : c.arg(1, nullptr), *l = c.arg(2, nullptr);
    if (!l) return nullptr;
    CMPSYM *three = o.num(3);
    if (kind == 1 && i == 1) {
        CMPSYM *A = o.mul(o.pow(x, three), o.twopi());
        CMPSYM *R = o.sqrt(o.div(l, A));
        CMPSYM *H = o.div(l, o.two());
        // The exponent -l(x - 1)^2 / (2x) is expanded as l - H*x - H/x, with H = l/2.
        CMPSYM *E = o.exp(o.sub(o.sub(l, o.mul(H, x)), o.div(H, x)));
        // Product rule over R * E: f1 differentiates the square root, whose derivative is that of
        // l/A divided by 2R, and f2 differentiates the exponent.
        CMPSYM *f1 = o.mul(o.div(o.div(o.div(o.neg(o.div(o.mul(three, l), x)), A), o.two()), R), E);
        CMPSYM *f2 = o.mul(o.mul(R, o.sub(o.div(H, o.mul(x, x)), H)), E);
        return o.add(f1, f2);
    }
    if (kind == 1 && i == 2) {
        CMPSYM *A = o.mul(o.pow(x, three), o.twopi());
        CMPSYM *R = o.sqrt(o.div(l, A));
        CMPSYM *E = o.exp(o.sub(o.sub(l, o.mul(o.div(l, o.two()), x)), o.div(l, o.mul(o.two(), x))));
        CMPSYM *U = o.div(o.div(o.div(o.one(), o.two()), R), A);
        CMPSYM *W = o.sub(o.sub(o.one(), o.div(x, o.two())), o.div(o.one(), o.mul(o.two(), x)));
        return o.mul(E, o.add(U, o.mul(R, W)));
    }
    if (kind == 2 && i == 2) {
        CMPSYM *P = o.add(x, o.one());
        CMPSYM *M = o.sub(x, o.one());
        CMPSYM *Q = o.sqrt(o.div(l, x));
        CMPSYM *lit = cmplitc("'NORMAL'", 8, "NORMAL", 6, c.w.ctx);
        if (!lit) return nullptr;
        // The CDF is Phi(M*Q) + exp(2l) * Phi(-P*Q), where Phi is the standard normal CDF. Its
        // partial for l still contains the second Phi, which has no closed form here and is
        // obtained by a library call with default mean and deviation.
        CMPSYM *N = libcall(c.w, "CDF", {lit, o.neg(o.mul(P, Q))}, 2);
        if (!N) return nullptr;
        CMPSYM *F1 = o.add(
            o.mul(o.div(o.div(o.div(o.div(M, o.two()), Q), x), o.sqrt2pi()),
                  o.exp(o.neg(o.div(o.div(o.mul(o.mul(M, M), l), x), o.two())))),
            o.mul(o.mul(o.two(), o.exp(o.mul(o.two(), l))), N));
        // F1 holds the derivative of the first Phi and of the factor exp(2l); F2 is the derivative
        // of the second Phi, subtracted because its argument falls as l grows.
        CMPSYM *F2 = o.mul(o.exp(o.neg(o.div(o.div(o.mul(o.mul(P, P), l), x), o.two()))),
                           o.div(o.div(o.div(o.div(o.mul(o.exp(o.mul(o.two(), l)), P), o.two()), Q), x), o.sqrt2pi()));
        return o.sub(F1, F2);
    }
    return nullptr;
}

CMPSYM *pareto(Call &c, int kind, int i, CMPSYM *xs) {
    Ops o{c.w};
    CMPSYM *x = xs ? xs : c.arg(1, nullptr), *a = c.arg(2, nullptr), *k = c.arg(3, o.one());
    if (!a) return nullptr;
    if (kind == 1 && i >= 1 && i <= 3) {
        // With G = k/x, the density is (a/k) * G^(a+1) and the CDF is 1 - G^a. For a = 2, k = 1
        // and x = 2, the CDF's partial for k is -(2 * 0.5)/2 = -0.5.
        CMPSYM *F = o.div(a, k);
        CMPSYM *G = o.div(k, x);
        if (i == 1) return o.mul(o.mul(o.div(o.mul(F, o.neg(G)), x), o.add(a, o.one())), o.pow(G, a));
        CMPSYM *a1 = o.add(a, o.one());
        CMPSYM *Ga1 = o.pow(G, a1);
        if (i == 2) return o.add(o.div(Ga1, k), o.mul(o.mul(F, o.log(G)), Ga1));
        return o.add(o.neg(o.mul(o.div(F, k), Ga1)), o.div(o.mul(o.mul(F, a1), o.pow(G, a)), x));
    }
    if (kind == 2 && (i == 2 || i == 3)) {
        CMPSYM *G = o.div(k, x);
        if (i == 2) return o.neg(o.mul(o.log(G), o.pow(G, a)));
        return o.neg(o.div(o.mul(a, o.pow(G, o.sub(a, o.one()))), x));
    }
    return nullptr;
}

CMPSYM *weibull(Call &c, int kind, int i, CMPSYM *xs) {
    Ops o{c.w};
    CMPSYM *x = xs ? xs : c.arg(1, nullptr), *cc = c.arg(2, nullptr), *l = c.arg(3, o.one());
    if (!cc) return nullptr;
    CMPSYM *t = o.div(x, l);
    if (kind == 1 && i == 1) {
        CMPSYM *cm1 = o.sub(cc, o.one());
        CMPSYM *U = o.pow(t, cm1);
        // The density is (c/l) * t^(c-1) * exp(-t^c), with cc for c. K is the derivative for t of
        // the last two factors, with the exponential taken out; the extra 1/l in the factor below
        // comes from dt/dx.
        CMPSYM *K = o.sub(o.mul(o.pow(t, o.sub(cc, o.two())), cm1), o.mul(cc, o.mul(U, U)));
        CMPSYM *E = o.exp(o.neg(o.pow(t, cc)));
        return o.mul(o.mul(E, o.div(cc, o.mul(l, l))), K);
    }
    if (kind == 1 && i == 2) {
        CMPSYM *L = o.log(t);
        CMPSYM *P = o.pow(t, cc);
        CMPSYM *cl = o.div(cc, l);
        CMPSYM *K = o.add(o.add(o.mul(o.mul(o.neg(L), P), cl), o.div(o.one(), l)), o.mul(cl, L));
        CMPSYM *E = o.exp(o.neg(P));
        return o.mul(K, o.mul(E, o.pow(t, o.sub(cc, o.one()))));
    }
    if (kind == 1 && i == 3) {
        CMPSYM *E = o.exp(o.neg(o.pow(t, cc)));
        CMPSYM *cm1 = o.sub(cc, o.one());
        CMPSYM *U = o.pow(t, cm1);
        CMPSYM *cl = o.div(cc, l);
        // The scale appears both in the leading c/l and in t. F1 collects the change of c/l and of
        // the exponential, and F2 that of t^(c-1).
        CMPSYM *F1 = o.mul(o.div(o.mul(o.mul(o.sub(o.mul(o.mul(U, x), cl), o.one()), U), cl), l), E);
        CMPSYM *F2 = o.div(
            o.div(o.div(o.mul(o.mul(o.mul(o.mul(o.pow(t, o.sub(cc, o.two())), cm1), x), cc), E), l), l), l);
        return o.sub(F1, F2);
    }
    if (kind == 2 && i == 2) {
        CMPSYM *P = o.pow(t, cc);
        return o.mul(o.mul(o.exp(o.neg(P)), P), o.log(t));
    }
    if (kind == 2 && i == 3) {
        CMPSYM *e = o.mul(o.mul(o.mul(o.exp(o.neg(o.pow(t, cc))), o.pow(t, o.sub(cc, o.one()))), cc), x);
        return o.neg(o.div(o.div(e, l), l));
    }
    return nullptr;
}

CMPSYM *lognormal(Call &c, int kind, int i, CMPSYM *xs) {
    Ops o{c.w};
    CMPSYM *x = xs ? xs : c.arg(1, nullptr), *mu = c.arg(2, o.zero()), *s = c.arg(3, o.one());
    // Tested before anything is built, so an unsupported combination splices no operations.
    if (!((kind == 1 && i >= 1 && i <= 3) || (kind == 2 && (i == 2 || i == 3)))) return nullptr;
    CMPSYM *L = o.log(x);
    CMPSYM *D = o.sub(L, mu);
    CMPSYM *S = o.mul(s, s);
    CMPSYM *rho = o.sqrt2pi();
    auto E = [&] { return o.exp(o.div(o.div(o.neg(o.mul(D, D)), o.two()), S)); };
    if (kind == 1 && i == 1)
        return o.mul(o.div(o.div(o.div(o.sub(o.sub(mu, S), L), rho), o.mul(x, x)), o.mul(S, s)), E());
    if (kind == 1 && i == 2) return o.mul(o.div(o.div(o.div(D, x), rho), o.mul(S, s)), E());
    if (kind == 1) {
        CMPSYM *Q = o.div(o.mul(D, D), S);
        // Q is the squared standardised logarithm, so the exponent is -Q/2 and the partial for s
        // vanishes at Q = 1.
        return o.mul(o.div(o.div(o.div(o.sub(Q, o.one()), x), S), rho), o.exp(o.neg(o.div(Q, o.two()))));
    }
    if (i == 2) return o.mul(o.neg(o.div(o.div(o.one(), s), rho)), E());
    return o.mul(o.neg(o.div(o.div(D, S), rho)), E());
}

// The four-parameter beta (shapes a, b on l..r): PDF only.
CMPSYM *dbeta(Call &c, int kind, int i, CMPSYM *xs) {
    if (kind != 1 || i < 1 || i > 5) return nullptr;
    Ops o{c.w};
    CMPSYM *x = xs ? xs : c.arg(1, nullptr), *a = c.arg(2, nullptr), *b = c.arg(3, nullptr);
    CMPSYM *l = c.arg(4, o.zero()), *r = c.arg(5, o.one());
    if (!a || !b) return nullptr;
    CMPSYM *X = o.sub(x, l), *Y = o.sub(r, x), *W = o.sub(r, l), *N = o.add(a, b);
    // Multiplies by gamma(a+b) / (gamma(a) * gamma(b)). The remaining factor of the density, (r -
    // l)^(a+b-1) in the denominator, comes from Wn.
    auto norm = [&](CMPSYM *V) { return o.div(o.div(o.mul(V, o.gamma(N)), o.gamma(a)), o.gamma(b)); };
    auto Wn = [&] { return o.pow(W, o.sub(N, o.one())); };
    switch (i) {
    case 1: {
        // One power of X and of Y is taken out of the sum of the two product-rule terms. For a = b
        // = 2 on 0..1 and x = 0.25 this gives 0.75 - 0.25 = 0.5, times gamma(4) = 6, which is 3,
        // the slope of 6x(1 - x).
        CMPSYM *V = o.mul(o.mul(o.sub(o.mul(o.sub(a, o.one()), Y), o.mul(o.sub(b, o.one()), X)),
                                o.pow(Y, o.sub(b, o.two()))),
                          o.pow(X, o.sub(a, o.two())));
        return o.div(norm(V), Wn());
    }
    case 2:
    case 3: {
        // The density is symmetric under exchanging a with b and X with Y, so one formula serves
        // both shapes.
        CMPSYM *own = i == 2 ? X : Y, *other = i == 2 ? Y : X, *p = i == 2 ? a : b, *q = i == 2 ? b : a;
        CMPSYM *K = o.add(o.log(own), o.sub(o.sub(o.digamma(N), o.digamma(p)), o.log(W)));
        CMPSYM *V = o.div(o.mul(K, o.pow(own, o.sub(p, o.one()))), Wn());
        return o.mul(norm(V), o.pow(other, o.sub(q, o.one())));
    }
    case 4: {
        // Moving an end point changes both the distance to x and the width W. Q is the width's
        // share, brought over the same power of X; the upper end point mirrors this with Y and the
        // opposite signs.
        CMPSYM *Q = o.div(o.mul(o.sub(N, o.one()), X), W);
        CMPSYM *V = o.mul(o.div(o.sub(Q, o.sub(a, o.one())), Wn()), o.pow(X, o.sub(a, o.two())));
        return o.mul(norm(V), o.pow(Y, o.sub(b, o.one())));
    }
    default: {
        CMPSYM *Q = o.div(o.mul(o.sub(N, o.one()), Y), W);
        CMPSYM *V = o.mul(o.div(o.sub(o.sub(b, o.one()), Q), Wn()), o.pow(Y, o.sub(b, o.two())));
        return o.mul(norm(V), o.pow(X, o.sub(a, o.one())));
    }
    }
}

// Where the derivative is zero, v the value (the quantile for QUANTILE):
// 0 never, 1 v <= 0, 2 v < 0, 3 v < argument 3, 4 outside argument 4..5.
struct Rule {
    const char *key;
    Builder build;
    int support;
    // Both count the value and the parameters but not the distribution name, which makes them
    // comparable with n in chainrule.
    int minargs, maxargs;
};

const Rule kRules[] = {
    {"EXPO", exponential, 2, 1, 2}, {"GAMM", dgamma, 1, 2, 3},    {"IGAU", inverse_gaussian, 1, 2, 2},
    {"WALD", inverse_gaussian, 1, 2, 2}, {"PARE", pareto, 3, 2, 3}, {"NORM", normal, 0, 1, 3},
    {"WEIB", weibull, 2, 2, 3},      {"LOGN", lognormal, 1, 1, 3}, {"BETA", dbeta, 4, 3, 5},
};

const char *const kDiscrete[] = {"BERN", "BINOM", "GEOM", "HYPER", "NEGB", "POIS"};

// Gives an empty string for anything but a character literal with data, so a distribution named by
// a variable is never matched to a family.
std::string littext(const CMPSYM *s) {
    if (!s || s->kind != 'l' || s->type != 'c' || !s->value) return {};
    auto *x = static_cast<const X_STRING *>(s->value);
    return x->data && x->curlen > 0 ? std::string(x->data, static_cast<size_t>(x->curlen)) : std::string();
}

// The chain rule over the value and the parameters: 2 when the derivative
// was recorded, 1 when the call is left to finite differences.
int chainrule(Call &c, Kind kind, const Rule *rule, bool density) {
    Work &w = c.w;
    Ops o{w};
    int n = static_cast<int>(c.a.size()) - 1;
    if (rule) {
        // Too few arguments leave the call to finite differences; surplus ones are not
        // differentiated, though library calls still receive the full list.
        if (n < rule->minargs) return 1;
        n = std::min(n, rule->maxargs);
    }
    std::vector<CMPSYM *> own = c.a;
    auto withvalue = [&](CMPSYM *v) {
        std::vector<CMPSYM *> r = own;
        if (r.size() > 1) r[1] = v;
        return r;
    };
    const size_t nargs = c.a.size();
    CMPSYM *A = o.zero();
    w.spliced = false;
    for (int i = 1; i <= n && !failed(w); i++) {
        CMPSYM *d = derfind(w, c.a[static_cast<size_t>(i)]);
        // Skipped terms need no formula. A gamma CDF whose shape does not depend on the variable
        // is thus still handled in closed form.
        if (d == o.zero()) continue;
        CMPSYM *g = nullptr;
        if (i == 1 && density) {
            CMPSYM *pdf = libcall(w, "PDF", own, nargs);
            if (!pdf) return 1;
            switch (kind) {
            case kCdf: g = pdf; break;
            case kSdf: g = o.neg(pdf); break;
            case kLogCdf: {
                CMPSYM *cdf = libcall(w, "CDF", own, nargs);
                if (!cdf) return 1;
                g = o.div(pdf, cdf);
                break;
            }
            case kLogSdf: {
                CMPSYM *sdf = libcall(w, "SDF", own, nargs);
                if (!sdf) return 1;
                g = o.neg(o.div(pdf, sdf));
                break;
            }
            default: return 1;
            }
        } else {
            // Without a family only the value can be differentiated, through the density; a
            // parameter that depends on the variable sends the whole call to finite differences.
            if (!rule) return 1;
            CMPSYM *b = nullptr, *den = nullptr;
            switch (kind) {
            case kPdf: g = rule->build(c, 1, i, nullptr); break;
            case kCdf: g = rule->build(c, 2, i, nullptr); break;
            case kSdf:
                if (i == 1) return 1;
                // The survival function is 1 - CDF, so each parameter's partial only changes sign.
                if ((b = rule->build(c, 2, i, nullptr))) g = o.neg(b);
                break;
            case kLogPdf:
                if (!(b = rule->build(c, 1, i, nullptr)) || !(den = libcall(w, "PDF", own, nargs))) return 1;
                g = o.div(b, den);
                break;
            case kLogCdf:
                if (i == 1) return 1;
                if (!(b = rule->build(c, 2, i, nullptr)) || !(den = libcall(w, "CDF", own, nargs))) return 1;
                g = o.div(b, den);
                break;
            case kLogSdf:
                if (i == 1) return 1;
                if (!(b = rule->build(c, 2, i, nullptr)) || !(den = libcall(w, "SDF", own, nargs))) return 1;
                g = o.neg(o.div(b, den));
                break;
            // Differentiating CDF(Q, parameters) = p gives 1/PDF(Q) for the probability and
            // -(CDF's partial at Q)/PDF(Q) for a parameter. For an exponential with p = 0.5 and s
            // = 2, Q is 1.3863, the density 0.25 and the CDF's partial -0.1733, so the result is
            // 0.6931, which is ln 2.
            case kQuantile: {
                CMPSYM *Q = libcall(w, "QUANTILE", own, nargs);
                // Argument 1 is a probability here, so the density and the builder must both be
                // given Q in its place.
                CMPSYM *P = Q ? libcall(w, "PDF", withvalue(Q), nargs) : nullptr;
                if (!P) return 1;
                if (i == 1) {
                    g = o.div(o.one(), P);
                } else if ((b = rule->build(c, 2, i, Q))) {
                    g = o.div(o.neg(b), P);
                }
                break;
            }
            default: return 1;
            }
            if (!g) return 1;
        }
        // The first product replaces the literal zero by folding, so a single term costs no
        // addition.
        A = o.add(A, o.mul(d, g));
        // The condition wraps the running sum after each term, so the last one applied covers the
        // complete sum.
        if (rule && rule->support != 0) {
            CMPSYM *v = c.a[1];
            // The support concerns the variate, which for QUANTILE is the result and not the
            // probability passed in.
            if (kind == kQuantile && !(v = libcall(w, "QUANTILE", own, nargs))) return 1;
            CMPSYM *cond = nullptr;
            switch (rule->support) {
            case 1: cond = insert2(w, 37, v, o.zero()); break;
            // A strict comparison keeps zero itself inside the support, whereas rule 1 excludes it
            // for families whose formulas divide by x or take its logarithm.
            case 2: cond = insert2(w, 36, v, o.zero()); break;
            // The defaults used here and for rule 4 must agree with those in pareto and dbeta, or
            // the cutoff would not match the formula.
            case 3: cond = insert2(w, 36, v, c.arg(3, o.one())); break;
            default: {
                CMPSYM *lo = insert2(w, 36, v, c.arg(4, o.zero()));
                CMPSYM *hi = insert2(w, 40, v, c.arg(5, o.one()));
                cond = insert2(w, 61, lo, hi);
                break;
            }
            }
            A = insertcond(w, cond, o.zero(), A);
        }
    }
    // The status already carries the error, so the answer is 2: finite differences should not be
    // tried after a failure.
    if (failed(w)) return 2;
    dermake(w, A);
    return 2;
}

}  // namespace

// Tells whether a normal mixture has a proportion that depends on the current variable. On true,
// first and last bound the proportions, counted with the distribution name as argument 0; argument
// i sits in slot i + 1.
bool distribution_mixed(Work &w, const std::string &name, int &first, int &last) {
    if (name.empty() || kindof(name) == kNone || w.op->nargs < 3) return false;
    CMPSYM *family = w.op->slot[1];
    const std::string text = littext(family);
    if (text.size() <= 6 || strncasecmp(text.c_str(), "NORMALM", 7) != 0) return false;
    CMPSYM *count = w.op->slot[3];
    if (!count || count->kind != 'l') {
        // The proportions' places are known only from a literal count.
        if (count && w.ctx->errjnl)
            qklStatusToJnl(w.ctx->errjnl, QK_LVL_WARNING, kMixCount, static_cast<int>(name.size()), name.c_str(),
                           static_cast<int>(text.size()), text.c_str(), static_cast<int>(count->namelen),
                           count->name);
        return false;
    }
    double n = 0;
    // Written as a negated range so that a NaN count is rejected as well.
    if (!isnumlit(count, &n) || !(n >= 1 && n <= 9007199254740992.0)) return false;
    first = 3;
    // With a count of 2 the proportions are arguments 3 and 4, in slots 4 and 5. The clamp to the
    // arguments present is done in double, before the cast, so a huge count cannot overflow int.
    last = static_cast<int>(std::min<double>(n + 2, w.op->nargs - 1));
    for (int i = first; i <= last; i++) {
        CMPSYM *p = w.op->slot[i + 1];
        if (p && p->type == 'n' && derfind(w, p) != w.cs->lit_0) return true;
    }
    return false;
}

// Returns 2 when the derivative was recorded and 1 when the call goes to finite differences. The
// family must come from a literal name.
int distribution_deriv(Work &w, const std::string &name) {
    if (name.empty()) return 1;
    const Kind kind = kindof(name);
    if (kind == kNone) return 1;
    Call c{w, {}};
    for (int i = 1; i <= w.op->nargs && i <= static_cast<int>(w.op->nslots); i++) c.a.push_back(w.op->slot[i]);
    const std::string text = c.a.empty() ? std::string() : littext(c.a[0]);
    if (text.empty()) return 1;
    const Rule *rule = nullptr;
    for (const Rule &r : kRules) {
        if (text.size() < 4 || strncasecmp(text.c_str(), r.key, 4) != 0) continue;
        // NORMAL has six letters, so a longer name such as a normal mixture is kept away from the
        // plain normal formulas.
        if (std::strcmp(r.key, "NORM") == 0 && text.size() > 6) continue;
        rule = &r;
        break;
    }
    // This has to come before the density shortcut below: a discrete CDF is a step function, and
    // its derivative for the value is not the probability function.
    for (const char *k : kDiscrete)
        if (text.size() >= std::strlen(k) && strncasecmp(text.c_str(), k, std::strlen(k)) == 0)
            return rule ? chainrule(c, kind, rule, false) : 1;
    CMPSYM *dx = c.a.size() > 1 ? derfind(w, c.a[1]) : w.cs->lit_0;
    // The shortcut works even when rule is null, so a continuous family outside the table is still
    // differentiated by its value. PDF, LOGPDF and QUANTILE always need a table entry.
    if (dx != w.cs->lit_0 && (kind == kCdf || kind == kSdf || kind == kLogCdf || kind == kLogSdf))
        return chainrule(c, kind, rule, true);
    return rule ? chainrule(c, kind, rule, false) : 1;
}

}  // namespace der
