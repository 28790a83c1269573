// Small compiler entries of the QKCMP function table: the per-thread
// run-function descriptor, PUT suppression, the image-information words
// (which do nothing in this system) and a METHOD's obfuscation byte.
#include "front/cmpmeth.h"
#include "front/cmprun.h"
#include "front/qkcmpobj.h"

extern "C" {

// The run-function descriptor made for thread record t at generation, or
// null when the compiler has no program or t is none of its threads.
void *qkcmp_getafd(QKCMP *obj, CMPTHREAD *t) {
    if (!obj || !t) return nullptr;
    const int n = qkcmp_getnumthreads(obj);
    for (int k = 0; k < n; k++)
        if (qkcmp_getthread(obj, k) == t) return t->afd;
    return nullptr;
}

void qkcmp_putstmtdisable(QKCMP *obj, int flag) {
    GCMP *ctx = obj ? obj->gcmp : nullptr;
    if (ctx && ctx->cs) ctx->cs->putdisabled = static_cast<uint8_t>(flag);
}

int qkcmp_setimageinfo(QKCMP *) { return 0; }
void *qkcmp_getimageinfo(QKCMP *) { return nullptr; }

int qkcmp_setmethodobfuscate(QKCMP *, void *method, int flag) {
    if (!method) return 1;
    static_cast<CMPMETHOD *>(method)->obfuscate = static_cast<uint8_t>(flag);
    return 0;
}

}  // extern "C"
