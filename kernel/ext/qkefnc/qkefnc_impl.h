/*
 * qkefnc_impl.h - what the families of the function library "qkefnc" share:
 * the value records of the calling library (X_STRING character values and
 * the FNCPAR parameter block, mirrored here so that the kernel does not
 * depend on the library's headers; a unit test pins both layouts to the
 * library's), the missing values, argument access and the family tables.
 */
#ifndef QKEFNC_IMPL_H
#define QKEFNC_IMPL_H

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>

#include "qkefnc.h"

namespace qkefnc {

// Character value of the calling library (56 bytes).
struct XStr {
    int64_t maxlen;
    int64_t curlen;
    char *data;
    void *pool;
    int64_t alloclen;
    int32_t cei;
    int32_t pad_;
    void *smh;
};
static_assert(sizeof(XStr) == 56);

// Argument slot and parameter block of the calling library.
struct Arg {
    char type;      // PAR_NUMERIC 1, PAR_CHARACTER 2, PAR_CONSTANT 4, PAR_VARCHAR 8
    char flags;
    char pad_[6];
    union {
        long argc;
        double *floc;
        XStr *tloc;
    } loc;
};
struct Par {
    void *reb;
    char access;
    char pad_[7];
    void *persist;
    Arg par[1];
};
static_assert(sizeof(Arg) == 16 && offsetof(Par, par) == 24);

enum : char { kParNum = 1, kParChar = 2, kParConst = 4, kParVarchar = 8 };

// The ordinary missing value "." (0xFFFFFE0000000000).
inline double missing() {
    const uint64_t bits = 0xFFFFFE0000000000ull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline bool ismiss(double v) { return std::isnan(v); }

// Largest magnitude up to which a double holds every whole number (2^53).
constexpr double kWholeMax = 9007199254740992.0;

// A count, position or length argument, checked as a double before any
// conversion to an integer type: its integer part, or false for an
// infinity or a magnitude beyond 2^53 (an invalid argument; a missing value
// is the caller's to test first).  Callers clamp the value to their own
// range before converting it, so no conversion can overflow.
inline bool wholearg(double v, double *out) {
    if (std::isnan(v) || std::isinf(v) || std::fabs(v) > kWholeMax) return false;
    *out = std::trunc(v);
    return true;
}

// Argument access of a parameter block (1-based; count from slot 0).
inline long argc(const Par *p) { return p ? p->par[0].loc.argc : 0; }
inline double num(const Par *p, long i) {
    const double *d = p->par[i].loc.floc;
    return d ? *d : missing();
}
inline std::string_view text(const Par *p, long i) {
    const XStr *x = p->par[i].loc.tloc;
    if (!x || !x->data || x->curlen <= 0) return {};
    return {x->data, static_cast<size_t>(x->curlen)};
}
inline std::string_view text(const XStr *x) {
    if (!x || !x->data || x->curlen <= 0) return {};
    return {x->data, static_cast<size_t>(x->curlen)};
}

// Room of a character result: its maximum length, bounded by its allocation.
inline int64_t room(const XStr *r) {
    if (!r || !r->data) return 0;
    int64_t n = r->maxlen;
    if (r->alloclen > 0 && r->alloclen < n) n = r->alloclen;
    return n < 0 ? 0 : n;
}
// Sets a character result to a text, cut to its room; 0.
QKStatus setresult(XStr *r, std::string_view s);
// Sets a character result empty and answers the status.
inline QKStatus failtext(XStr *r, QKStatus rc) {
    if (r) r->curlen = 0;
    return rc;
}
inline QKStatus failnum(double *r, QKStatus rc) {
    if (r) *r = missing();
    return rc;
}

// Keeps the caller's floating-point status flags as they were across an
// evaluation: Boost's iterations may raise a flag on the way to a finite,
// exact answer (an overflowing trial step it then discards; which steps do
// depends on the C++ compiler), and compiled code, which reads the flags
// after a call, would report that as the call's own overflow.  The entries
// that use it report their failures through their status instead.
class FlagsKept {
public:
    FlagsKept() { std::fegetexceptflag(&saved_, FE_ALL_EXCEPT); }
    ~FlagsKept() { std::fesetexceptflag(&saved_, FE_ALL_EXCEPT); }
    FlagsKept(const FlagsKept &) = delete;
    FlagsKept &operator=(const FlagsKept &) = delete;

private:
    std::fexcept_t saved_;
};

// What a function that an exception left answers: QKEFNC_RC_NOMEM when
// memory ran out (a result too long to hold is that too), the
// invalid-argument status for anything else.
inline QKStatus thrownStatus() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return QKEFNC_RC_NOMEM;
    } catch (const std::length_error &) {
        return QKEFNC_RC_NOMEM;
    } catch (...) {
        return QKEFNC_RC_INVARG;
    }
}

// Every function runs under a guard: its callers are compiled code and C,
// which no exception may reach.  One that throws leaves the missing value
// (or an empty text) as any failing function does, and its status.
template <QKEfncBlockCall *F> QKStatus guardedBlock(void *p, void *r, void *desc) noexcept {
    try {
        return F(p, r, desc);
    } catch (...) {
        const QKStatus rc = thrownStatus();
        const auto *d = static_cast<const QKEfncDescriptor *>(desc);
        if (!d || (d->flags & (QKEFNC_F_CALL | QKEFNC_F_VARYRESULT))) return rc;
        return (d->flags & QKEFNC_F_CHAR) ? failtext(static_cast<XStr *>(r), rc) : failnum(static_cast<double *>(r), rc);
    }
}
template <QKEfncPlainCall *F> QKStatus guardedPlain(double x, double *r) noexcept {
    try {
        return F(x, r);
    } catch (...) {
        return failnum(r, thrownStatus());
    }
}
template <QKEfncDirectCall *F> QKStatus guardedDirect(void *arg, void *r) noexcept {
    try {
        return F(arg, r);
    } catch (...) {
        return failtext(static_cast<XStr *>(r), thrownStatus());
    }
}

// The entry of a row, by the calling form its flags give it (qkefnc.h): the
// function's type is checked here, where the address loses it, so a
// function the library would call through another type does not build; the
// entry is the function under its guard.
template <QKEfncBlockCall *F> void *blockEntry() { return reinterpret_cast<void *>(&guardedBlock<F>); }
template <QKEfncPlainCall *F> void *plainEntry() { return reinterpret_cast<void *>(&guardedPlain<F>); }
template <QKEfncDirectCall *F> void *directEntry() { return reinterpret_cast<void *>(&guardedDirect<F>); }

// One function of a family table.
struct FnRow {
    const char *name;   // upper case, no suffix
    uint32_t flags;     // QKEFNC_F_*
    int16_t minargs;
    int16_t maxargs;    // 0 with minargs > 0: no upper bound
    const QKEfncArgDesc *argdesc;
    int32_t nargdesc;
    void *entry;
};

std::span<const FnRow> mathRows();
std::span<const FnRow> charRows();
std::span<const FnRow> concatRows();
std::span<const FnRow> statRows();
std::span<const FnRow> randRows();
std::span<const FnRow> probRows();
std::span<const FnRow> distRows();
std::span<const FnRow> statDerRows();
std::span<const FnRow> dateRows();
std::span<const FnRow> financeRows();
std::span<const FnRow> placeRows();
std::span<const FnRow> miscRows();
std::span<const FnRow> inputRows();
std::span<const FnRow> catEntryRows();
// Loads the function module of a catalog-entry routine's row on its first
// lookup; true for every other row, false when the module cannot serve it.
bool bindCatEntry(QKHandle *h, const FnRow *row);

// Argument descriptions shared by the tables.
extern const QKEfncArgDesc kNum1[1], kNum2[2], kNum3[3], kChar1[1], kChar2[2], kChar3[3], kCharNum[2],
    kCharNumChar[3], kNumNumNum[3];

}  // namespace qkefnc

#endif /* QKEFNC_IMPL_H */
