/*
 * zdist.h - what the variate routines of a RAND stream share: the uniform
 * draw through the stream's source, the missing value, and the one-value
 * routines that other distributions draw through (GAMMA, NORMAL, POISSON,
 * BETA).  The routines themselves are exported under their own names.
 */
#ifndef RANDOM_ZDIST_H
#define RANDOM_ZDIST_H

#include <cmath>
#include <cstring>

#include "base/cmpstop.h"
#include "random/zrng.h"

namespace zdist {

// One uniform draw of the stream.
inline double U(ZRAND *s) { return s->uniform_source(s->state); }

// The ordinary missing value (0xFFFFFE0000000000).
inline double missing() {
    const uint64_t b = 0xFFFFFE0000000000ull;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// A stream that cannot be drawn from gives the missing value.
inline bool unusable(ZRAND *s) { return zrand_check(s, 1) != 0; }

// The tries of a rejection loop, or the steps of a loop that runs as long
// as its parameters ask (HYPERGEOMETRIC's sampled items).  Every 4096th
// reads the host's stop request, so that a stop asked inside a long draw
// is seen; and a rejection loop gives up after kMaxTries, so that a stream
// whose numbers the method always rejects (a constant one: SUBKEY32 with
// key 0 on thread 0) ends the draw instead of looping for ever.  A loop
// that gives up returns the missing value, the stream's status saying why
// (ZRNG_ST_STOPPED, ZRNG_ST_NOVARIATE): the RAND front reports it.  The
// least likely acceptance of any method here is GEOMETRIC's, 0.001 a try:
// 2^26 failures in a row of a working stream have a chance of e^-67000.
class Tries {
public:
    static constexpr uint64_t kMaxTries = ZRNG_MAX_TRIES;
    static constexpr uint64_t kUnbounded = ~uint64_t{0};
    explicit Tries(ZRAND *s, uint64_t most = kMaxTries) : s_(s), most_(most) {}
    // True while the loop may take another try (counted).
    bool more() {
        if ((++n_ & 0xFFF) != 0) return true;
        if (cmpstop_requested()) return giveup(ZRNG_ST_STOPPED);
        if (n_ >= most_) return giveup(ZRNG_ST_NOVARIATE);
        return true;
    }
    bool gaveup() const { return gaveup_; }
    uint64_t count() const { return n_; }

private:
    bool giveup(QKStatus why) {
        s_->status = why;
        gaveup_ = true;
        return false;
    }
    ZRAND *s_;
    uint64_t most_, n_ = 0;
    bool gaveup_ = false;
};

// A draw that gave up (Tries): the stream's status says so.
inline bool gaveup(const ZRAND *s) { return s->status == ZRNG_ST_STOPPED || s->status == ZRNG_ST_NOVARIATE; }

// Fills the stream's buffer with n one-value calls; 1 without a buffer.  A
// draw that gives up ends the fill: the rest of the buffer is missing.
template <typename F> int fill(ZRAND *s, F one) {
    if (!s || !s->fill_buffer || s->fill_count < 1) return 1;
    for (int64_t i = 0; i < s->fill_count; i++) {
        s->fill_buffer[i] = one();
        if (std::isnan(s->fill_buffer[i]) && gaveup(s)) {
            for (int64_t j = i + 1; j < s->fill_count; j++) s->fill_buffer[j] = missing();
            break;
        }
    }
    return 0;
}

}  // namespace zdist

extern "C" {
double GetOneVariateBERNOULLI(ZRAND *s, double p);
double GetOneVariateBETA(ZRAND *s, double a, double b);
double GetOneVariateBINOMIAL(ZRAND *s, int64_t n, double p);
double GetOneVariateCAUCHY(ZRAND *s);
double GetOneVariateCHISQUARE(ZRAND *s, double df);
double GetOneVariateERLANG(ZRAND *s, int32_t k);
double GetOneVariateEXPONENTIAL(ZRAND *s);
double GetOneVariateF(ZRAND *s, double n, double d);
double GetOneVariateGAMMA(ZRAND *s, double a);
double GetOneVariateGEOMETRIC(ZRAND *s, double p);
double GetOneVariateHYPERGEOMETRIC(ZRAND *s, int64_t N, int64_t R, int64_t n);
double GetOneVariateLOGNORMAL(ZRAND *s);
double GetOneVariateNEGBINOMIAL(ZRAND *s, double p, double k);
double GetOneVariateNORMAL(ZRAND *s);
double GetOneVariatePOISSON(ZRAND *s, double mean);
double GetOneVariateTABLE(ZRAND *s, int64_t n, const double *p);
double GetOneVariateT(ZRAND *s, double df);
double GetOneVariateTRIANGLE(ZRAND *s, double h);
double GetOneVariateUNIFORM(ZRAND *s);
double GetOneVariateWEIBULL(ZRAND *s, double a, double b);
int FillTheBufferBERNOULLI(ZRAND *s, double p);
int FillTheBufferBETA(ZRAND *s, double a, double b);
int FillTheBufferBINOMIAL(ZRAND *s, int64_t n, double p);
int FillTheBufferCAUCHY(ZRAND *s);
int FillTheBufferCHISQUARE(ZRAND *s, double df);
int FillTheBufferERLANG(ZRAND *s, int32_t k);
int FillTheBufferEXPONENTIAL(ZRAND *s);
int FillTheBufferF(ZRAND *s, double n, double d);
int FillTheBufferGAMMA(ZRAND *s, double a);
int FillTheBufferGEOMETRIC(ZRAND *s, double p);
int FillTheBufferHYPERGEOMETRIC(ZRAND *s, int64_t N, int64_t R, int64_t n);
int FillTheBufferLOGNORMAL(ZRAND *s);
int FillTheBufferNEGBINOMIAL(ZRAND *s, double p, double k);
int FillTheBufferNORMAL(ZRAND *s);
int FillTheBufferPOISSON(ZRAND *s, double mean);
int FillTheBufferTABLE(ZRAND *s, int64_t n, const double *p);
int FillTheBufferT(ZRAND *s, double df);
int FillTheBufferTRIANGLE(ZRAND *s, double h);
int FillTheBufferUNIFORM(ZRAND *s);
int FillTheBufferWEIBULL(ZRAND *s, double a, double b);
}

#endif /* RANDOM_ZDIST_H */
