/*
 * zmatbuiltins.h - the set-up (init) and run routines of the matrix
 * built-ins, as install_qkmatfuncs binds them.  Each takes the call's
 * instance record and returns 0 (accepted, done) or 1 (refused or failed,
 * after its message).
 */
#ifndef MATRIX_ZMATBUILTINS_H
#define MATRIX_ZMATBUILTINS_H

#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZMAT_BUILTIN(init, run) \
    int init(QKCMP_INST *inst); \
    int run(QKCMP_INST *inst);
ZMAT_BUILTIN(qkcmp_init_LOG, qkcmp_LOG)
ZMAT_BUILTIN(qkcmp_init_CUM, qkcmp_CUM)
ZMAT_BUILTIN(qkcmp_init_CDF, qkcmp_CDF)
ZMAT_BUILTIN(qkcmp_init_MSOLVE, qkcmp_MSOLVE)
ZMAT_BUILTIN(qkcmp_init_SEP, qkcmp_SEP)
ZMAT_BUILTIN(qkcmp_init_ROWSUM, qkcmp_ROWSUM)
ZMAT_BUILTIN(qkcmp_init_COLSUM, qkcmp_COLSUM)
ZMAT_BUILTIN(qkcmp_init_CHOL, qkcmp_CHOL)
ZMAT_BUILTIN(qkcmp_init_INV, qkcmp_INV)
ZMAT_BUILTIN(qkcmp_init_DET, qkcmp_DET)
ZMAT_BUILTIN(qkcmp_init_MULT, qkcmp_MULT)
ZMAT_BUILTIN(qkcmp_init_POWER, qkcmp_POWER)
ZMAT_BUILTIN(qkcmp_init_EXP, qkcmp_EXP)
ZMAT_BUILTIN(qkcmp_init_TRANSPOSE, qkcmp_TRANSPOSE)
ZMAT_BUILTIN(qkcmp_init_ADD, qkcmp_ADD)
ZMAT_BUILTIN(qkcmp_init_SUBTRACT, qkcmp_SUBTRACT)
ZMAT_BUILTIN(qkcmp_init_ELEMMULT, qkcmp_ELEMMULT)
ZMAT_BUILTIN(qkcmp_init_FILL, qkcmp_FILL)
ZMAT_BUILTIN(qkcmp_init_IDENTITY, qkcmp_IDENTITY)
#undef ZMAT_BUILTIN

#ifdef __cplusplus
}
#endif

#endif /* MATRIX_ZMATBUILTINS_H */
