/*
 * cmpinst.h - installed functions: functions and CALL routines whose work is
 * done by a routine of the library or of a client instead of a compiled
 * body (CALLSUBR, the special and matrix functions, object methods, the
 * output function, anything a client installs through the QKCMP words
 * installfunc, installobjfunc and install_outputfunc).
 *
 * An installer fills an install record; installation turns it into a
 * function entry of the compiler's function table (runtime/cmpfunc.h) with
 * parameter symbols, a result symbol, the set-up and run routines and the
 * installed mark.  A call of the function in a program is an operation with
 * the entry's negative code: the parser hands it to the set-up routine once
 * per call site, and generated code fills a QKCMP_INST on its stack at each
 * call and passes it to the run routine, which reads its operands through
 * the instance (cmpinstgetarg) and their values through the thread's PDV.
 *
 * Installation runs on the thread that sets up the compiler.  The run
 * routine runs on every worker thread at once: per-thread state belongs in
 * the instance's thread record, never in the user word or the operand slots
 * (shared by all threads).
 */
#ifndef RUNTIME_CMPINST_H
#define RUNTIME_CMPINST_H

#include "runtime/cmpfunc.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* C types of an argument or result descriptor. */
enum {
    QKCMP_CT_VOID = 1, QKCMP_CT_DOUBLE = 2, QKCMP_CT_CHAR = 3, QKCMP_CT_SHORT = 4, QKCMP_CT_INT = 5,
    QKCMP_CT_LONG = 6, QKCMP_CT_CHARPTR = 7, QKCMP_CT_STRUCT = 8, QKCMP_CT_FLOAT = 9, QKCMP_CT_DYNAMIC = 10,
    QKCMP_CT_OBJECT = 11, QKCMP_CT_DICTIONARY = 12
};

/* Descriptor flags (QKCMP_INSTARG.flags, .flags2). */
enum {
    QKCMP_IA_LITERAL = 0x80, /* a character argument is taken as a literal parameter */
    QKCMP_IA_POINTER = 0x20, /* passed as a pointer; on the result: returns a value */
    QKCMP_IA_RESULT = 0x10,  /* on the result: returns a value even with C type void */
    QKCMP_IA_VECTOR = 0x08,  /* a numeric one-dimensional array */
    QKCMP_IA_MATRIX = 0x04,  /* a numeric two-dimensional matrix (the vector mark wins) */
    QKCMP_IA2_OUT = 0x02     /* flags2: an output argument */
};

/* Argument (and result) descriptor: 24 bytes. */
typedef struct QKCMP_INSTARG {
    int32_t ctype;            /* QKCMP_CT_* */
    uint8_t flags;            /* QKCMP_IA_* */
    uint8_t flags2;           /* QKCMP_IA2_* */
    uint8_t pad_[2];
    CMPSTRDESC *objtypename;  /* C type 11: the expected object type's name, or null */
    void *reserved;
} QKCMP_INSTARG;

/* Install flags (QKCMP_INSTREC.flags[0], [1]). */
enum { QKCMP_IF0_COPIED = 0x08, QKCMP_IF1_VARARGS = 0x10 };

/* The run routine of an entry installed with an instance template. */
typedef int (*QKCMP_INSTRUN)(QKCMP_INST *inst);
/* The set-up routine: 0 accepts the call, 1 after reporting an error. */
typedef int (*QKCMP_INSTSETUP)(QKCMP_INST *inst);

/* Install record, filled by the installer and copied at installation. */
typedef struct QKCMP_INSTREC {
    QKCMP_INSTSETUP setup;    /* or null */
    QKCMP_INSTRUN run;
    const char *name;         /* a method's own name for an object method */
    int32_t nargs;
    int32_t pad_;
    QKCMP_INSTARG *args;      /* nargs descriptors (the minimum with VARARGS) */
    QKCMP_INSTARG result;
    uint8_t flags[2];         /* QKCMP_IF0_*, QKCMP_IF1_* */
    uint8_t spare;            /* copied, read nowhere */
    uint8_t pad2_[5];
    void *user;               /* handed to every call as QKCMP_INST.userptr */
    void *package;            /* when not null, the entry's home package */
} QKCMP_INSTREC;

/* The internal install form (what cmpinstf takes ready-made). */
typedef struct CMPINSTFORM {
    const char *name;
    int32_t nargs;
    int32_t pad_;
    const QKCMP_INSTARG *args;
    QKCMP_INSTARG result;
    uint8_t flags[2];
    uint8_t spare;
    uint8_t pad2_[5];
    void *user;
    void *package;
} CMPINSTFORM;

/* Installs a record: 0, or 1 when the installation fails (an allocation
 * failure sets the compile status word to 1016).  Installing a name that is
 * installed already changes nothing but the entry's instance template. */
int qkcmpinst(QKCMP_INSTREC *rec, GCMP *ctx);
/* The same for a method of an object type (type.method), or a plain
 * function when the type is null. */
int qkcmpinstObj(void *objtype, QKCMP_INSTREC *rec, GCMP *ctx);
/* Installations without an instance template (library installers). */
int cmpinst(const char *name, int nargs, const QKCMP_INSTARG *args, const QKCMP_INSTARG *result, void *user,
            void *setup, void *run, int flags, GCMP *ctx);
int cmpinstobjfunc(void *objtype, const char *name, int nargs, const QKCMP_INSTARG *args,
                   const QKCMP_INSTARG *result, void *user, void *setup, void *run, int flags, GCMP *ctx);
int cmpinstf(const CMPINSTFORM *form, void *setup, void *run, GCMP *ctx);
/* The core of every installation. */
int cmpinstobjf(void *objtype, const CMPINSTFORM *form, void *setup, void *run, GCMP *ctx);

/* The call's argument count and operand slot n (0 the result), null outside
 * 0 .. count. */
int cmpinstargcount(const QKCMP_INST *inst);
CMPSYM *cmpinstgetarg(const QKCMP_INST *inst, int n);

/* The compiler context a call of an installed entry runs under: the GCMP
 * entry of the call's word table, or null. */
static inline GCMP *cmpinst_context(const QKCMP_INST *inst) {
    return inst && inst->qkcmp ? ((GCMP *const *)inst->qkcmp)[QKCMP_W_GCMP] : 0;
}

/* Calls the set-up routine of an installed entry for one call site: 0 when
 * it accepts (or has none), 1 after it reported. */
int cmpinst_setup(CMPFUNC *f, CMPSTMT *st, CMPOP *op, GCMP *ctx);

#ifdef __cplusplus
}  /* extern "C" */
static_assert(sizeof(QKCMP_INSTARG) == 24 && offsetof(QKCMP_INSTARG, objtypename) == 8);
static_assert(sizeof(QKCMP_INSTREC) == 88 && offsetof(QKCMP_INSTREC, result) == 40 &&
              offsetof(QKCMP_INSTREC, flags) == 64 && offsetof(QKCMP_INSTREC, user) == 72);
#endif

#endif /* RUNTIME_CMPINST_H */
