/*
 * cmpgenopts.h - the options of one code generation: what the driver of a
 * program (the QKCMP word qkcmp_gen, a procedure step) asks of the generator
 * (codegen/cmpgen.h, cmpgen2) besides the program itself.
 */
#ifndef BASE_CMPGENOPTS_H
#define BASE_CMPGENOPTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Generation options (optional argument of qkcmp_gen and cmpgen2). */
typedef struct CMPGENOPTS {
    const char *dumpname;   /* code-dump file name, or null for "qkgcmp.log" */
    uint8_t opt49;          /* ask compile option 49 = 1 (code dump) */
    uint8_t opt48;          /* compile option 48 = 1 */
    uint8_t flags;          /* bit 0: option 42 = 2; bit 1: PROFILE on for the generation;
                               bit 2: no fast blocks (checked code only) */
    uint8_t pad_[5];
} CMPGENOPTS;

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* BASE_CMPGENOPTS_H */
