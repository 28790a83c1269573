// The error-site table of a compiled program: every CMPERR call whose
// arguments are known when the code is written becomes a site number, and
// generated code calls CMPERRS(thread, sites, n).  The statement and
// operation addresses then live here, not as pointer literals in every
// guard of the text (about a third of a guarded statement's text and most
// of its call's machine code).
#include "codegen/cmpgen.h"

namespace {

constexpr int32_t kFirstRoom = 64;

}  // namespace

extern "C" int cmpqkg_errsite_add(CMPQKGPGM *pgm, QKStatus code, int voffset, CMPSTMT *st, CMPOP *op, int rslts,
                                  int missonly) {
    if (!pgm || !pgm->pool) return -1;
    CMPERRSITES &t = pgm->errsites;
    if (t.count == t.room) {
        if (t.room > INT32_MAX / 2) return -1;
        const int32_t room = t.room ? t.room * 2 : kFirstRoom;
        const size_t size = sizeof(CMPERRSITE) * static_cast<size_t>(room);
        void *block = t.sites ? pgm->pool->realloc(pgm->pool, t.sites, size, 0) : pgm->pool->alloc(pgm->pool, size, 0);
        if (!block) return -1;
        t.sites = static_cast<CMPERRSITE *>(block);
        t.room = room;
    }
    CMPERRSITE &e = t.sites[t.count];
    e = CMPERRSITE{};
    e.st = st;
    e.op = op;
    e.code = code;
    e.voffset = voffset;
    e.rslts = static_cast<int8_t>(rslts);
    e.missonly = static_cast<int8_t>(missonly);
    return t.count++;
}
