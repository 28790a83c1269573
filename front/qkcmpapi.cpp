// The QKCMP function table: the 196 function words in contract order, with
// stand-ins for the words whose subsystem is not linked into this build.
//
// Each function is referenced weakly, so that this file builds before and
// after its subsystem lands: a function that is linked in fills its word, one
// that is not leaves the stand-in of its result kind.  This file includes no
// header that declares these functions with their own types.
#include "front/qkcmpobj.h"

extern "C" {
#define QKCMP_WORD(word, name, kind) void name(void) __attribute__((weak));
#include "front/qkcmpapi.def"
#undef QKCMP_WORD
}

namespace {

// Stand-ins by result kind.  Under the platform's calling convention a
// caller may pass them any arguments; they read none.
QKStatus na_status(void) { return QKCMP_E_NOTAVAIL; }
void *na_pointer(void) { return nullptr; }
void na_none(void) {}

inline QKCMPFN standin(char kind) {
    return kind == 'P' ? reinterpret_cast<QKCMPFN>(na_pointer)
         : kind == 'V' ? reinterpret_cast<QKCMPFN>(na_none)
                       : reinterpret_cast<QKCMPFN>(na_status);
}

struct Word {
    int word;
    QKCMPFN fn;     // null when the function is not linked in
    QKCMPFN stand;  // the stand-in of its result kind
};

const Word kWords[] = {
#define QKCMP_WORD(word, name, kind) {word, name, standin(#kind[0])},
#include "front/qkcmpapi.def"
#undef QKCMP_WORD
};
static_assert(sizeof kWords / sizeof kWords[0] == QKCMP_NFUNCS, "196 function words");

constexpr bool contract_order() {
    int w = QKCMP_W_API;
#define QKCMP_WORD(word, name, kind) if (word != w++) return false;
#include "front/qkcmpapi.def"
#undef QKCMP_WORD
    return w == QKCMP_NWORDS;
}
static_assert(contract_order(), "function words are numbered 5-200 without gaps");

}  // namespace

extern "C" {

void qkcmp_fillapi(QKCMP *obj) {
    if (!obj) return;
    for (const Word &w : kWords) obj->api[w.word - QKCMP_W_API] = w.fn ? w.fn : w.stand;
}

int qkcmp_wordavailable(const QKCMP *obj, int word) {
    if (!obj || word < QKCMP_W_API || word >= QKCMP_NWORDS) return 0;
    const Word &w = kWords[word - QKCMP_W_API];
    QKCMPFN held = obj->api[word - QKCMP_W_API];
    return held && held != w.stand ? 1 : 0;
}

}  // extern "C"
