// The QKCMP words of dictionaries (qkcmpdnaryw.h).
#include "front/qkcmpdnaryw.h"

extern "C" {

CMPSYM *qkcmp_creatednary(QKCMP *obj, const char *name, int32_t len) {
    if (!obj || !obj->gcmp) return nullptr;
    // The request lives on the stack, so it is valid only for the length of the call below.
    const CMPDNARYREQ req{obj->gcmp, name, len, 0};
    return cmpdnary_request(&req);
}

// The object is not used: the dictionary symbol and thread number alone choose the store. The same
// holds for the words that follow.
int qkcmp_dnaryins(QKCMP *, CMPSYM *dict, long thread, const CMPDKEYLIST *keys, CMPSYM *value) {
    return cmpdnaryins(dict, thread, keys, value, nullptr);
}

int qkcmp_dnaryinv(QKCMP *, CMPSYM *dict, long thread, const CMPDKEYLIST *keys, void *value,
                   const CMPDVALINFO *info) {
    return cmpdnaryinv(dict, thread, keys, value, info);
}

int qkcmp_dnaryfind(QKCMP *, CMPSYM *dict, long thread, const CMPDKEYLIST *keys, CMPDVALINFO *info,
                    void **result) {
    return cmpdnaryfind(dict, thread, keys, info, result, nullptr);
}

int qkcmp_dnaryrem(QKCMP *, CMPSYM *dict, long thread, const CMPDKEYLIST *keys) {
    return cmpdnaryrem(dict, thread, keys);
}

// The clearing routine's outcome is not passed on, so the answer is 0 in every case.
int qkcmp_dnaryclr(QKCMP *, CMPSYM *dict, long thread) {
    cmpdnaryclear(dict, thread);
    return 0;
}

// Hands back the iterator's own pointer unchanged, null included.
void *qkcmp_dnaryiter(QKCMP *, CMPSYM *dict, long thread, CMPDVALINFO *info, int flags) {
    return cmpdnaryiter(dict, thread, info, flags);
}

}  // extern "C"
