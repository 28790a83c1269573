// PDF, CDF, SDF, LOGPDF, LOGCDF, LOGSDF and QUANTILE of "qkefnc": a
// distribution named by its first argument (any case, trailing blanks
// ignored; the families and their keys are in distfamilies.cpp), the value
// (for QUANTILE the probability) second, the distribution's parameters
// after it.
//
// Statuses: an unknown name (or a first argument that is not character)
// is argument 1 invalid; a count of parameters the family does not take
// is an invalid argument; a missing value or parameter gives the missing
// value with the missing status; a parameter outside its domain is that
// argument invalid (its position counting the name as 1), a probability
// outside 0..1 argument 2.  A quantile that is infinite, and the logarithm
// of a probability or density of 0, are outside the domain (invalid
// argument); an infinite density is a result too large to store.
#include <cfloat>
#include <vector>

#include "distfamily.h"
#include "qkefnc_impl.h"

namespace {

using namespace qkefnc;

enum Kind { kPdf, kCdf, kSdf, kLogPdf, kLogCdf, kLogSdf, kQuantile };

bool ischar(const Par *p, long i) { return (p->par[i].type & (kParChar | kParVarchar)) != 0; }

QKStatus badarg(double *r, long i) { return failnum(r, i <= 10 ? QKEFNC_RC_ARG(i) : QKEFNC_RC_INVARG); }

// The logarithm of a value of the family: the value's own where it is a
// normal double, else the family's formula for the logarithm.
double logof(double plain, double (*logf)(double, const DistArgs &), double x, const DistArgs &a) {
    if (plain >= DBL_MIN && plain <= DBL_MAX) return std::log(plain);
    return logf ? logf(x, a) : std::log(plain);
}

QKStatus distcall(Kind kind, const Par *p, double *r) {
    const long n = argc(p);
    if (n < 2) return failnum(r, QKEFNC_RC_INVARG);
    if (!ischar(p, 1)) return badarg(r, 1);
    std::string_view name = text(p, 1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    char buf[16];
    if (name.empty() || name.size() > sizeof buf) return badarg(r, 1);
    for (size_t i = 0; i < name.size(); i++) {
        const char c = name[i];
        buf[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    const DistFamily *fam = findfamily(std::string_view(buf, name.size()));
    if (!fam) return badarg(r, 1);
    const long np = n - 2;
    if (np < fam->minparams || (fam->maxparams >= 0 && np > fam->maxparams)) return failnum(r, QKEFNC_RC_INVARG);
    for (long i = 2; i <= n; i++)
        if (ischar(p, i)) return badarg(r, i);
    const double x = num(p, 2);
    std::vector<double> params(static_cast<size_t>(np));
    bool miss = ismiss(x);
    for (long i = 0; i < np; i++) {
        params[static_cast<size_t>(i)] = num(p, 3 + i);
        miss = miss || ismiss(params[static_cast<size_t>(i)]);
    }
    if (miss) return failnum(r, QKEFNC_RC_MISSING);
    DistArgs a;
    a.given = params;
    for (size_t i = 0; i < params.size() && i < 4; i++) a.v[i] = params[i];
    if (fam->check) {
        const int bad = fam->check(a);
        if (bad < 0) return failnum(r, QKEFNC_RC_INVARG);
        if (bad > 0) return badarg(r, 2 + bad);
    }
    double v;
    switch (kind) {
    case kPdf: v = fam->pdf(x, a); break;
    case kCdf: v = fam->cdf(x, a); break;
    case kSdf: v = fam->sdf(x, a); break;
    case kLogPdf: v = logof(fam->pdf(x, a), fam->logpdf, x, a); break;
    // Near 1 the logarithm is taken of 1 minus the other side, whose
    // digits a probability rounded to 1 would have lost.
    case kLogCdf:
        v = fam->cdf(x, a);
        v = v > 0.5 ? std::log1p(-fam->sdf(x, a)) : logof(v, fam->logcdf, x, a);
        break;
    case kLogSdf:
        v = fam->sdf(x, a);
        v = v > 0.5 ? std::log1p(-fam->cdf(x, a)) : logof(v, fam->logsdf, x, a);
        break;
    case kQuantile:
        if (!(x >= 0 && x <= 1)) return badarg(r, 2);
        v = fam->quantile(x, a);
        break;
    }
    if (std::isnan(v) || v == -HUGE_VAL) return failnum(r, QKEFNC_RC_INVARG);
    if (v == HUGE_VAL) return failnum(r, kind == kQuantile ? QKEFNC_RC_INVARG : QKEFNC_RC_OVERFLOW);
    *r = v;
    return 0;
}

template <Kind K> QKStatus f_dist(void *pv, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    auto *p = static_cast<Par *>(pv);
    if (!p || !r) return failnum(r, QKEFNC_RC_INVARG);
    // Boost answers through its policy and never throws; the row's guard
    // keeps an exception of memory from compiled code all the same.
    const FlagsKept kept;
    return distcall(K, p, r);
}

#define ROW(N, K) {N, 0, 2, 0, kCharNum, 2, blockEntry<f_dist<K>>()}
const FnRow kRows[] = {
    ROW("PDF", kPdf),       ROW("CDF", kCdf),       ROW("SDF", kSdf),           ROW("LOGPDF", kLogPdf),
    ROW("LOGCDF", kLogCdf), ROW("LOGSDF", kLogSdf), ROW("QUANTILE", kQuantile),
};
#undef ROW

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::distRows() { return kRows; }
