// The QKCMP words of dictionaries (158-164): a client makes a dictionary
// of the compile and stores, finds, removes and walks its entries on a
// worker thread's store, as the run-time routines of programs do.
#pragma once

#include "front/qkcmpobj.h"
#include "objects/cmpdnary.h"

#ifdef __cplusplus
extern "C" {
#endif

CMPSYM *qkcmp_creatednary(QKCMP *obj, const char *name, int32_t len);
int qkcmp_dnaryins(QKCMP *obj, CMPSYM *dict, long thread, const CMPDKEYLIST *keys, CMPSYM *value);
int qkcmp_dnaryinv(QKCMP *obj, CMPSYM *dict, long thread, const CMPDKEYLIST *keys, void *value,
                   const CMPDVALINFO *info);
int qkcmp_dnaryfind(QKCMP *obj, CMPSYM *dict, long thread, const CMPDKEYLIST *keys, CMPDVALINFO *info,
                    void **result);
int qkcmp_dnaryrem(QKCMP *obj, CMPSYM *dict, long thread, const CMPDKEYLIST *keys);
int qkcmp_dnaryclr(QKCMP *obj, CMPSYM *dict, long thread);
void *qkcmp_dnaryiter(QKCMP *obj, CMPSYM *dict, long thread, CMPDVALINFO *info, int flags);

#ifdef __cplusplus
}
#endif
