/*
 * cmpfree.h - releasing a program's generated code (cmpfree: derivative
 * temporaries, PDV definitions, the compiled unit, every function's entry
 * point and the generator's marks; cleargen also clears the symbols' address
 * and status marks; answers the number of statement lists) and freeing the
 * statements of one statement list (cmpsgfr; 0).
 */
#ifndef CODEGEN_CMPFREE_H
#define CODEGEN_CMPFREE_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

int cmpfree(int cleargen, int level, GCMP *ctx);
int cmpsgfr(int list, GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* CODEGEN_CMPFREE_H */
