// The random-number family of "qkefnc": RAND, STREAMINIT and the RAN
// functions (RANUNI/UNIFORM, RANNOR/NORMAL, RANEXP, RANGAM, RANPOI, RANBIN,
// RANCAU, RANTBL, RANTRI).  They are called only through the library's
// RAND entry, which hands each call a call record (qkrand.h) with the
// calling thread's RAND stream, the program's shared RANUNI stream, its
// lock, and the library's stream operations; this front decides what a
// call means and draws through the streams' distribution tables.
//
//  - STREAMINIT([method,] seed [, key]) seeds the thread's RAND stream; a
//    seed of 0 or less, or missing, takes a fresh one; without a method the
//    selected one stays.  With no argument it is the implicit STREAMINIT
//    before a program's first RAND: it seeds with the compiler's default
//    seed, once per thread.  A refused key (negative, fractional, beyond the
//    family's range) is an invalid key argument, a run error; another
//    stream status other than 0 is a warning.
//  - RAND('name' [, parameters]) draws one value of the named distribution
//    (any case); a literal name is resolved once per call site.
//  - The RAN functions draw through the one RANUNI stream of the program,
//    seeded by its first call; their CALL forms keep the state in the seed
//    variable and set the last argument.  RANQ(seed, x1, ..., xn) draws from
//    the distribution whose quantiles x1 <= ... <= xn are evenly spaced
//    (n of 2 or more; between two of them uniform): x at position u (n - 1)
//    of the list, by straight line between neighbours.  The XRAN forms
//    (XRANBIN, XRANCAU, XRANEXP, XRANGAM, XRANNOR, XRANPOI, XRANQ, XRANTBL,
//    XRANTRI, XRANUNI) draw as their RAN counterparts do.
//
// Families without key and thread bits would give every worker the same
// numbers: for them the thread number (after the first worker) is folded
// into the seed.
//
// A missing parameter gives the missing value with the missing status; a
// parameter outside its domain, a wrong count or an unknown name the
// missing value with the invalid-argument status.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "qkefnc_impl.h"
#include "qkrand.h"

namespace {

using namespace qkefnc;

const QKRandCall *callrec(const Par *p) {
    if (!p || p->access != QKRAND_ACCESS || !p->reb) return nullptr;
    const auto *c = static_cast<const QKRandCall *>(p->reb);
    return c->tag == QKRAND_CALL_TAG && c->ops && c->stream ? c : nullptr;
}

std::string upper(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    std::string u(s);
    for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

void warn(ZRAND *s, QKStatus st) {
    if (st == 0 || !s->journal || !s->journal->statusToJnl) return;
    va_list none{};
    s->journal->statusToJnl(s->journal, QK_LVL_WARNING, st, none);
}

bool whole(double x) { return x == std::floor(x) && std::fabs(x) < 9.0e15; }
// BINOMIAL's trials: a whole number the stream's 64-bit count holds, the
// range PDF, CDF and QUANTILE of the distribution take short of 2^63 itself.
bool trials(double x) { return x >= 0 && x < 9223372036854775808.0 && x == std::floor(x); }

// Seeds a stream: method (bytes) or null to keep the selected one, seed and
// key as numbers, thread number.  Families without key and thread bits
// get the thread number folded into the seed after the first worker.
QKStatus seedstream(const QKRandCall *c, ZRANDRNG *r, const char *method, size_t mlen, double seed, double key,
                    int32_t threadn) {
    ZRAND *s = &r->s;
    char name[24];
    if (method) {
        const size_t n = mlen < sizeof name - 1 ? mlen : sizeof name - 1;
        std::memcpy(name, method, n);
        name[n] = 0;
        s->requested_method = name;
        s->stream_flags &= ~uint64_t{ZRAND_F_WIDE};
    } else if (s->check_word != ZRAND_CHECK_WORD) {
        s->requested_method = nullptr;
    }
    s->seed = 0;
    s->double_seed = ismiss(seed) || seed <= 0 ? 0 : seed;
    s->key = 0;
    s->double_key = ismiss(key) ? 0 : key;
    s->thread = static_cast<uint64_t>(threadn);
    c->ops->prepare(s);
    const ZRNGDESC *d = s->descriptor;
    if (threadn > 0 && d && !(d->capability_flags & (ZRNG_KEY_32 | ZRNG_KEY_64 | ZRNG_THREAD_32 | ZRNG_THREAD_64))) {
        // A seed equal to the thread number would fold to 0, which asks for
        // a fresh seed: it takes the finaliser of the thread number alone.
        uint64_t folded = c->ops->fmix64(s->init_seed ^ static_cast<uint64_t>(threadn));
        if (folded == 0) folded = c->ops->fmix64(static_cast<uint64_t>(threadn) + 0x9E3779B97F4A7C15ull);
        if (d->word_width <= 32) folded = static_cast<uint32_t>(folded ^ (folded >> 32));
        if (folded == 0) folded = 1;
        const QKStatus first = s->status;
        s->seed = folded;
        s->double_seed = 0;
        c->ops->prepare(s);
        if (first) s->status = first;
    }
    return s->status;
}

bool ready(const ZRAND *s) { return s->check_word == ZRAND_CHECK_WORD && s->ready; }

// The outcome of a draw whose rejection loop gave up (its status says why,
// qkrand.h), or 0 for any other draw.  A stop asked during the draw gives
// the missing value and the stopped status, on which the call's
// return-code test ends the run at the statement, as STOP does, with no
// message.  A stream that cannot produce the variate gives it with an ERROR
// naming the distribution and the generator.  The stream gets back the
// status it had.
QKStatus gaveup(const QKRandCall *c, ZRAND *s, const char *dist, QKStatus before, double *res) {
    const QKStatus why = s->status;
    if (why != ZRNG_ST_STOPPED && why != ZRNG_ST_NOVARIATE) return 0;
    s->status = before;
    if (why == ZRNG_ST_STOPPED) return failnum(res, QKEFNC_RC_STOPPED);
    char gen[sizeof s->descriptor->name + 1] = {};
    if (s->descriptor) std::memcpy(gen, s->descriptor->name, sizeof s->descriptor->name);
    c->ops->message(4, ZRNG_ST_NOVARIATE, dist, static_cast<unsigned long long>(ZRNG_MAX_TRIES), gen);
    failnum(res, QKEFNC_RC_MISSING);
    return QKEFNC_RC_REPORTED;
}

// The family's functions have the library's calling type (QKEfncBlockCall):
// the random-number entry of the library calls them through it.

// STREAMINIT, CALL routine.
QKStatus f_streaminit(void *pv, void *, void *) {
    auto *p = static_cast<Par *>(pv);
    const QKRandCall *c = callrec(p);
    if (!c) return QKEFNC_RC_INVARG;
    ZRANDRNG *r = c->stream;
    const long n = argc(p);
    if (n == 0) { // the implicit one: once per thread
        if (ready(&r->s)) return 0;
        warn(&r->s, seedstream(c, r, nullptr, 0, c->defseed, 0, c->threadn));
        return 0;
    }
    const char *method = nullptr;
    size_t mlen = 0;
    long i = 1;
    if (p->par[1].type & (kParChar | kParVarchar)) {
        const std::string_view m = text(p, 1);
        method = m.data() ? m.data() : "";
        mlen = m.size();
        i = 2;
    }
    const double seed = i <= n ? num(p, i) : 0;
    const double key = i + 1 <= n ? num(p, i + 1) : 0;
    if (n > i + 1) return QKEFNC_RC_INVARG;
    const QKStatus st = seedstream(c, r, method, mlen, seed, key, c->threadn);
    // A refused key has had its error from the stream; the stream runs
    // unkeyed, which is not what the program asked for: a run error.
    if (st == ZRNG_ST_BADKEY) return QKEFNC_RC_ARG(i + 1);
    warn(&r->s, st);
    return 0;
}

// RAND: the distributions by name, with the number of parameters each takes.
struct Dist {
    const char *name;
    int index;
    int minp, maxp; // parameters after the name; maxp -1: any number
};
constexpr Dist kDists[] = {
    {"BERNOULLI", ZDIST_BERNOULLI, 1, 1}, {"BETA", ZDIST_BETA, 2, 2},
    {"BINOMIAL", ZDIST_BINOMIAL, 2, 2},   {"CAUCHY", ZDIST_CAUCHY, 0, 0},
    {"CHISQUARE", ZDIST_CHISQUARE, 1, 1}, {"ERLANG", ZDIST_ERLANG, 1, 1},
    {"EXPONENTIAL", ZDIST_EXPONENTIAL, 0, 1}, {"F", ZDIST_F, 2, 2},
    {"GAMMA", ZDIST_GAMMA, 1, 1},         {"GEOMETRIC", ZDIST_GEOMETRIC, 1, 1},
    {"HYPERGEOMETRIC", ZDIST_HYPERGEOMETRIC, 3, 3}, {"LOGNORMAL", ZDIST_LOGNORMAL, 0, 0},
    {"NEGBINOMIAL", ZDIST_NEGBINOMIAL, 2, 2}, {"NORMAL", ZDIST_NORMAL, 0, 2},
    {"POISSON", ZDIST_POISSON, 1, 1},     {"TABLE", ZDIST_TABLE, 1, -1},
    {"T", ZDIST_T, 1, 1},                 {"TRIANGLE", ZDIST_TRIANGLE, 1, 1},
    {"UNIFORM", ZDIST_UNIFORM, 0, 2},     {"WEIBULL", ZDIST_WEIBULL, 2, 2},
};

const Dist *finddist(std::string_view name) {
    const std::string u = upper(name);
    for (const Dist &d : kDists)
        if (u == d.name) return &d;
    return nullptr;
}

// Parameters of a draw: numbers, a missing one or a count that is no whole
// number answer before any draw.
struct Params {
    double v[8];
    int n;
};

double drawdist(ZRANDRNG *r, const Dist &d, const double *v, int n, const Par *p, long first) {
    ZRAND *s = &r->s;
    const ZDISTTABLE &t = r->t;
    switch (d.index) {
    case ZDIST_BERNOULLI: return t.one_bernoulli(s, v[0]);
    case ZDIST_BETA: return t.one_beta(s, v[0], v[1]);
    // RAND('BINOMIAL', p, n), in the order of the other functions of the
    // distribution (PDF, CDF, QUANTILE); n = 0 trials draws 0.
    case ZDIST_BINOMIAL: return trials(v[1]) ? t.one_binomial(s, static_cast<int64_t>(v[1]), v[0]) : missing();
    case ZDIST_CAUCHY: return t.one_cauchy(s);
    case ZDIST_CHISQUARE: return t.one_chisquare(s, v[0]);
    case ZDIST_ERLANG:
        return whole(v[0]) && v[0] >= 1 && v[0] <= 2147483647.0 ? t.one_erlang(s, static_cast<int32_t>(v[0])) : missing();
    case ZDIST_EXPONENTIAL: {
        if (n == 1 && !(v[0] > 0)) return missing();
        const double e = t.one_exponential(s);
        return n == 1 ? v[0] * e : e;
    }
    case ZDIST_F: return t.one_f(s, v[0], v[1]);
    case ZDIST_GAMMA: return t.one_gamma(s, v[0]);
    case ZDIST_GEOMETRIC: return t.one_geometric(s, v[0]);
    case ZDIST_HYPERGEOMETRIC:
        if (!whole(v[0]) || !whole(v[1]) || !whole(v[2]) || v[2] < 0) return missing();
        return t.one_hypergeometric(s, static_cast<int64_t>(v[0]), static_cast<int64_t>(v[1]), static_cast<int64_t>(v[2]));
    case ZDIST_LOGNORMAL: return t.one_lognormal(s);
    case ZDIST_NEGBINOMIAL: return t.one_negbinomial(s, v[0], v[1]);
    case ZDIST_NORMAL: {
        if (n == 2 && !(v[1] >= 0)) return missing();
        const double z = t.one_normal(s);
        if (n == 0) return z;
        return n == 1 ? v[0] + z : v[0] + v[1] * z;
    }
    case ZDIST_POISSON: return t.one_poisson(s, v[0]);
    case ZDIST_TABLE: {
        const long m = argc(p) - first + 1;
        double probs[256];
        if (m > 256) return missing();
        for (long i = 0; i < m; i++) {
            probs[i] = num(p, first + i);
            if (ismiss(probs[i]) || probs[i] < 0) return missing();
        }
        return t.one_table(s, m, probs);
    }
    case ZDIST_T: return t.one_t(s, v[0]);
    case ZDIST_TRIANGLE: return t.one_triangle(s, v[0]);
    case ZDIST_UNIFORM: {
        const double u = t.one_uniform(s);
        if (n == 0) return u;
        if (n == 1) return v[0] * u;
        return v[0] + (v[1] - v[0]) * u;
    }
    case ZDIST_WEIBULL: return t.one_weibull(s, v[0], v[1]);
    }
    return missing();
}

QKStatus f_rand(void *pv, void *rv, void *) {
    auto *p = static_cast<Par *>(pv);
    auto *res = static_cast<double *>(rv);
    const QKRandCall *c = callrec(p);
    if (!c || !res) return QKEFNC_RC_INVARG;
    const long n = argc(p);
    if (n < 1 || !(p->par[1].type & (kParChar | kParVarchar))) return failnum(res, QKEFNC_RC_ARG(1));
    // A literal name is looked up once per call site and thread: its index
    // is kept in the call site's persistent cell.
    const bool literal = (p->par[1].type & kParConst) != 0;
    const Dist *d = nullptr;
    const auto cached = reinterpret_cast<uintptr_t>(p->persist);
    if (literal && cached > 0 && cached <= std::size(kDists)) d = &kDists[cached - 1];
    if (!d) {
        d = finddist(text(p, 1));
        if (!d) return failnum(res, QKEFNC_RC_ARG(1));
        if (literal) p->persist = reinterpret_cast<void *>(static_cast<uintptr_t>(d - kDists) + 1);
    }
    const long np = n - 1;
    if (np < d->minp || (d->maxp >= 0 && np > d->maxp)) return failnum(res, QKEFNC_RC_INVARG);
    double v[3] = {0, 0, 0};
    for (long i = 0; i < np && i < 3; i++) {
        v[i] = num(p, i + 2);
        if (ismiss(v[i])) return failnum(res, QKEFNC_RC_MISSING);
    }
    ZRANDRNG *r = c->stream;
    if (!ready(&r->s)) warn(&r->s, seedstream(c, r, nullptr, 0, c->defseed, 0, c->threadn));
    const QKStatus before = r->s.status;
    const double x = drawdist(r, *d, v, static_cast<int>(np), p, 2);
    if (ismiss(x)) {
        const QKStatus st = gaveup(c, &r->s, d->name, before, res);
        return st ? st : failnum(res, QKEFNC_RC_INVARG);
    }
    *res = x;
    return 0;
}

// RANQ's draw, which no distribution table has.
constexpr int kQuantiles = -1;

// The RAN functions: the distribution each draws and the parameters after
// the seed.
struct Ran {
    const char *name;
    int index;
    int params; // -1: any number (RANTBL)
};
constexpr Ran kRans[] = {
    {"RANUNI", ZDIST_UNIFORM, 0}, {"UNIFORM", ZDIST_UNIFORM, 0}, {"RANNOR", ZDIST_NORMAL, 0},
    {"NORMAL", ZDIST_NORMAL, 0},  {"RANEXP", ZDIST_EXPONENTIAL, 0}, {"RANGAM", ZDIST_GAMMA, 1},
    {"RANPOI", ZDIST_POISSON, 1}, {"RANBIN", ZDIST_BINOMIAL, 2}, {"RANCAU", ZDIST_CAUCHY, 0},
    {"RANTBL", ZDIST_TABLE, -1},  {"RANTRI", ZDIST_TRIANGLE, 1}, {"RANQ", kQuantiles, -1},
};

// A RANUNI stream from a seed: 0 or less (or missing) takes the clock, or
// the task's start-up seed when the program has one (QKRandCall.fixedseed).
void seedranuni(const QKRandCall *c, ZRANDRNG *r, double seed) {
    ZRAND *s = &r->s;
    if ((ismiss(seed) || seed <= 0) && c->fixedseed) seed = c->defseed;
    s->requested_method = "RANUNI";
    s->stream_flags &= ~uint64_t{ZRAND_F_WIDE};
    s->seed = 0;
    s->key = 0;
    s->double_key = 0;
    s->double_seed = ismiss(seed) || seed <= 0 ? 0 : std::floor(seed);
    s->thread = 0;
    c->ops->prepare(s);
}

double randraw(const QKRandCall *c, ZRANDRNG *r, const Ran &ran, const Par *p, long first, long count, QKStatus *rc) {
    double v[2] = {0, 0};
    const int np = ran.params < 0 ? 0 : ran.params;
    if (ran.params >= 0 && count != np) {
        *rc = QKEFNC_RC_INVARG;
        return missing();
    }
    for (int i = 0; i < np; i++) {
        v[i] = num(p, first + i);
        if (ismiss(v[i])) {
            *rc = QKEFNC_RC_MISSING;
            return missing();
        }
    }
    if (ran.index == kQuantiles) {
        // The quantiles, in order; the uniform position between them.
        if (count < 2) {
            *rc = QKEFNC_RC_INVARG;
            return missing();
        }
        double prev = -HUGE_VAL;
        for (long i = 0; i < count; i++) {
            const double q = num(p, first + i);
            if (ismiss(q)) {
                *rc = QKEFNC_RC_MISSING;
                return missing();
            }
            if (!(q >= prev) || std::isinf(q)) {
                *rc = QKEFNC_RC_INVARG;
                return missing();
            }
            prev = q;
        }
        const double at = r->t.one_uniform(&r->s) * static_cast<double>(count - 1);
        const long k = std::min(static_cast<long>(at), count - 2);
        const double lo = num(p, first + k), hi = num(p, first + k + 1);
        return lo + (hi - lo) * (at - static_cast<double>(k));
    }
    const Dist *d = nullptr;
    for (const Dist &x : kDists)
        if (x.index == ran.index) d = &x;
    double x;
    const QKStatus before = r->s.status;
    if (ran.index == ZDIST_BINOMIAL) {
        // RANBIN takes n, p.
        x = whole(v[0]) ? r->t.one_binomial(&r->s, static_cast<int64_t>(v[0]), v[1]) : missing();
    } else {
        x = drawdist(r, *d, v, np, p, first);
    }
    if (ismiss(x)) {
        double ignored;
        const QKStatus st = gaveup(c, &r->s, d->name, before, &ignored);
        *rc = st ? st : QKEFNC_RC_INVARG;
    }
    return x;
}

template <int I> QKStatus f_ran(void *pv, void *rv, void *) {
    auto *p = static_cast<Par *>(pv);
    auto *res = static_cast<double *>(rv);
    const Ran &ran = kRans[I];
    const QKRandCall *c = callrec(p);
    if (!c || !c->ranuni || !c->lock) return QKEFNC_RC_INVARG;
    const long n = argc(p);
    if (n < 1) return QKEFNC_RC_INVARG;
    QKStatus rc = 0;
    if (c->callform) {
        // CALL RANxxx(seed, parameters..., x): the state lives in seed.
        if (n < 2) return QKEFNC_RC_INVARG;
        double *seedvar = p->par[1].loc.floc;
        double *out = p->par[n].loc.floc;
        if (!seedvar || !out || (p->par[1].type & kParConst)) return QKEFNC_RC_ARG(1);
        ZRANDRNG local{};
        local.s.journal = c->stream->s.journal;
        seedranuni(c, &local, *seedvar);
        const double x = randraw(c, &local, ran, p, 2, n - 2, &rc);
        *out = x;
        *seedvar = static_cast<double>(static_cast<uint32_t>(local.s.state_area[0]));
        return rc;
    }
    if (!res) return QKEFNC_RC_INVARG;
    const double seed = num(p, 1);
    c->lock->acquire(c->lock);
    ZRANDRNG *r = c->ranuni;
    if (!ready(&r->s)) {
        r->s.journal = c->stream->s.journal;
        seedranuni(c, r, seed);
    }
    const double x = randraw(c, r, ran, p, 2, n - 1, &rc);
    c->lock->release(c->lock);
    *res = x;
    return rc;
}

const QKEfncArgDesc kRandArgs[10] = {{QKEFNC_A_CHAR, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0},
                                     {QKEFNC_A_NUM, 0},  {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0},
                                     {QKEFNC_A_NUM, 0},  {QKEFNC_A_NUM, 0}};
const QKEfncArgDesc kInitArgs[3] = {{QKEFNC_A_NUM | QKEFNC_A_CHAR, 0}, {QKEFNC_A_NUM, 0}, {QKEFNC_A_NUM, 0}};
const QKEfncArgDesc kRanArgs[1] = {{QKEFNC_A_NUM | QKEFNC_A_UPPER, 0}};

template <int I> FnRow ranrow(const char *name = kRans[I].name) {
    return {name, 0, 1, 0, kRanArgs, 1, blockEntry<f_ran<I>>()};
}

const FnRow kRows[] = {
    {"RAND", 0, 1, 0, kRandArgs, 10, blockEntry<f_rand>()},
    {"STREAMINIT", QKEFNC_F_CALL, 0, 3, kInitArgs, 3, blockEntry<f_streaminit>()},
    ranrow<0>(), ranrow<1>(), ranrow<2>(), ranrow<3>(), ranrow<4>(), ranrow<5>(),
    ranrow<6>(), ranrow<7>(), ranrow<8>(), ranrow<9>(), ranrow<10>(), ranrow<11>(),
    ranrow<7>("XRANBIN"), ranrow<8>("XRANCAU"), ranrow<4>("XRANEXP"), ranrow<5>("XRANGAM"),
    ranrow<2>("XRANNOR"), ranrow<6>("XRANPOI"), ranrow<11>("XRANQ"), ranrow<9>("XRANTBL"),
    ranrow<10>("XRANTRI"), ranrow<0>("XRANUNI"),
};

}  // namespace

namespace qkefnc {
std::span<const FnRow> randRows() { return kRows; }
}  // namespace qkefnc
