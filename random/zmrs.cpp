// RAND streams: zmrsrnd prepares a stream followed by its distribution
// table (initialise, then bind the forty variate routines); zmrsReset32
// rewinds from another seed; zmrsCloneState32 copies seed, key and state
// between two streams of one family.  zrand_ops hands the stream
// operations to the host's RAND front.
#include <cstring>

#include "random/zdist.h"

namespace {

const ZDISTTABLE kTable = {
    GetOneVariateBERNOULLI, GetOneVariateBETA,     GetOneVariateBINOMIAL,  GetOneVariateCAUCHY,
    GetOneVariateCHISQUARE, GetOneVariateERLANG,   GetOneVariateEXPONENTIAL, GetOneVariateF,
    GetOneVariateGAMMA,     GetOneVariateGEOMETRIC, GetOneVariateHYPERGEOMETRIC, GetOneVariateLOGNORMAL,
    GetOneVariateNEGBINOMIAL, GetOneVariateNORMAL, GetOneVariatePOISSON,   GetOneVariateTABLE,
    GetOneVariateT,         GetOneVariateTRIANGLE, GetOneVariateUNIFORM,   GetOneVariateWEIBULL,
    FillTheBufferBERNOULLI, FillTheBufferBETA,     FillTheBufferBINOMIAL,  FillTheBufferCAUCHY,
    FillTheBufferCHISQUARE, FillTheBufferERLANG,   FillTheBufferEXPONENTIAL, FillTheBufferF,
    FillTheBufferGAMMA,     FillTheBufferGEOMETRIC, FillTheBufferHYPERGEOMETRIC, FillTheBufferLOGNORMAL,
    FillTheBufferNEGBINOMIAL, FillTheBufferNORMAL, FillTheBufferPOISSON,   FillTheBufferTABLE,
    FillTheBufferT,         FillTheBufferTRIANGLE, FillTheBufferUNIFORM,   FillTheBufferWEIBULL,
};

// The family a stream is bound to: the filler's name in its descriptor.
bool samefamily(const ZRAND *a, const ZRAND *b) {
    return a->descriptor && b->descriptor && std::strncmp(a->descriptor->name, b->descriptor->name, 16) == 0;
}

const QKRandOps kOps = {sizeof(QKRandOps), 0, zmrsrnd, zrand_rewind, zrand_crude, zranuni, zfmix64, zrngmsg,
                        zrng_setjournal};

}  // namespace

extern "C" int zmrsrnd(ZRAND *s) {
    if (!s) return 1;
    s->descriptor = &s->descriptor_copy;
    s->state = s->state_aux1 = s->state_aux2 = s->state_area;
    s->clone_tag = 0;
    zrand_init(s);
    reinterpret_cast<ZRANDRNG *>(s)->t = kTable;
    return s->ready ? 0 : 1;
}

extern "C" int zmrsetp(int, ZRAND *) { return 0; }

extern "C" QKStatus zmrsReset32(uint64_t seed, ZRAND *s) {
    if (!s) return QK_E_NOMEM;
    s->seed = seed;
    s->double_seed = static_cast<double>(seed);
    return zrand_rewind(s);
}

extern "C" QKStatus zmrsCloneState32(ZRAND *src, ZRAND *dst) {
    if (!src || !dst) return QK_E_NOMEM;
    if (src->clone_tag == ZRAND_LIGHT_CLONE || dst->clone_tag == ZRAND_LIGHT_CLONE) return ZRNG_ST_CLONE;
    if (!samefamily(src, dst)) return ZRNG_ST_SAMEFAMILY;
    dst->double_seed = src->double_seed;
    dst->double_key = src->double_key;
    dst->seed = src->seed;
    dst->key = src->key;
    std::memcpy(dst->state_area, src->state_area, 2504);
    return 0;
}

extern "C" const QKRandOps *zrand_ops(void) { return &kOps; }
