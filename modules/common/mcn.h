// mcn.h - what every procedure module shares: the module entry (mcn_main,
// qkvercn1), the module globals, the kernel-service thunks and the module
// glue routines.
//
// A module links the static library mcncommon and names its module table
// once, in one of its sources:
//
//     MCN_MODULE("gorwick ", zund_handler, QK_MODULE_KIND_PROCEDURE, 0x0101);
//
// mcn_main and qkvercn1 are the module's only exports; the thunks, the
// globals and the glue routines are hidden, so two modules never bind each
// other's copies.
#ifndef MODULES_COMMON_MCN_H
#define MODULES_COMMON_MCN_H

#include <cstddef>
#include <cstdint>

#include "qkhostvec.h"

#define MCN_HIDDEN __attribute__((visibility("hidden")))
#define MCN_EXPORT __attribute__((visibility("default")))

extern "C" {

// Module globals, written once by mcn_main before any other entry runs.
extern MCN_HIDDEN void **mcn_hostvec;     // the host vector
extern MCN_HIDDEN uint64_t mcn_moddata;   // the kernel's token for this module
extern MCN_HIDDEN QKHandle *mcn_khandle;  // host vector word 82

// The module's table, defined by MCN_MODULE in the module's own source.
extern MCN_HIDDEN const QKModuleTable mcn_module_table;

MCN_EXPORT const QKImageInfo *mcn_main(void **hostvec, uint64_t moddata);
MCN_EXPORT int qkvercn1(void *buffer);

// The current task record (host vector words 4, 56 and 95) and its pool
// (word 34); null when the kernel runs in a task mode modules do not support.
MCN_HIDDEN QKHostTask *mcn_task(void);
MCN_HIDDEN QKHostPool *mcn_taskpool(void);

// Thunks: one per service of mcnthunks.def.  They forward every argument
// untouched, so they are declared variadic; a caller that needs a result
// other than an integer or a pointer (a double) casts the thunk to the
// service's own type with mcn_typed.
#define MCN_THUNK(name, k, n) MCN_HIDDEN intptr_t name(...);
#include "mcnthunks.def"
#undef MCN_THUNK

} // extern "C"

template <class F> inline F *mcn_typed(intptr_t (*thunk)(...)) {
    return reinterpret_cast<F *>(reinterpret_cast<void (*)()>(thunk));
}

#define MCN_MODULE(name8, handler, kind, own)                                                    \
    static_assert(sizeof(name8) == 9, "a module name is eight characters, blank padded");        \
    extern "C" MCN_HIDDEN const QKModuleTable mcn_module_table = {                               \
        0, 0xFFFF, 1024, 1024, {name8[0], name8[1], name8[2], name8[3], name8[4], name8[5],      \
                                name8[6], name8[7]},                                             \
        0, reinterpret_cast<void *>(handler), (kind), 9683, (own), 15}

// ---------------------------------------------------------------------------
// Module glue.  Texts are bytes with explicit lengths, blank padded; search
// routines answer -1 for "not found" and for a null text.

// Glue status codes.
constexpr QKStatus MCN_E_FIELD = 0x8000200Du;   // a number does not fit its field
constexpr QKStatus MCN_E_XLATE = 0x8000200Au;   // translation table index out of range
constexpr QKStatus MCN_E_NOMETHOD = 0x80008001u; // no method for the key

// A format split into its name (blank padded in a 257-byte buffer), width and decimals.
struct McnFormat {
    char *name;
    int16_t namelen;
    int16_t width;
    int16_t decimals;
};

// The library hash table as mcn_hashdiag reads it: chains linked through
// each node's first word.
struct McnHashTable {
    void **buckets;
    int32_t count;
    int32_t maxdepth;
    int32_t empty;
    int32_t elements;
};

// The work record of one procedure step (400 bytes, from the task pool),
// made by mcn_procinit.
struct McnProcWork {
    void *options;            // the procedure statement's option record (the procedure's parser fills it)
    int16_t stmtRc;           // statement return code
    char procName[8];         // blank padded, upper case
    void *action;             // the procedure's semantic-action entry
    void *state;              // the procedure's own state
    void *handles[3];         // output handles of the step (39/119, 39/116, 39/117)
    QKListState *list;        // listing state of the step (39/118)
    uint8_t syntaxTrace;      // DEBUG holds "SYN"
    uint8_t semanticTrace;    // DEBUG holds "SEM"
    uint8_t reserved[400 - 74];
};
static_assert(sizeof(McnProcWork) == 400, "the work record is 400 bytes");

// What mcn_procinit reads of the kernel's step record (qkproc.h's QKProcStep).
struct QKProcStepLike {
    uint32_t size;
    int32_t number;
    const char *procName;
};

extern "C" {
// Procedure start-up: the handler's four arguments; the step's work record
// (null when the task pool refuses it).
MCN_HIDDEN McnProcWork *mcn_procinit(void *step, void *b, void *c, void *d);
MCN_HIDDEN int mcn_centercol(int width);
MCN_HIDDEN int mcn_scannum(const char *text, int64_t length, int sign_allowed, int *count, int *value);
MCN_HIDDEN QKStatus mcn_fmtsplit(const char *name, int *value, int16_t *width);
MCN_HIDDEN int mcn_limitcheck(double a, double limit, int *counter);
MCN_HIDDEN int mcn_limitcheckn(const double *a, int64_t n, double limit, int *counter);
MCN_HIDDEN QKStatus mcn_blankbuf(McnFormat *fmt, const char *spec);
MCN_HIDDEN QKStatus mcn_itoa(int64_t value, char *buffer, int width);
MCN_HIDDEN int mcn_collcompare(const char *a, int64_t la, const char *b, int64_t lb, intptr_t fifth);
MCN_HIDDEN QKStatus mcn_translate(int index, const char *src, char *dst, int64_t length);
MCN_HIDDEN intptr_t mcn_methodcall(void *object, void *first_table, uint32_t key, intptr_t a, intptr_t b);
MCN_HIDDEN int mcn_firstinset(const char *text, int64_t length, const char *set, int64_t setlen, int dflt);
MCN_HIDDEN int64_t mcn_segcopy(char *buffer, int64_t size, int separator, int n, ...);
MCN_HIDDEN int64_t mcn_strindex(const char *text, int64_t length, const char *pattern, int64_t plen);
MCN_HIDDEN int64_t mcn_dequote(char *buffer, int64_t length);
MCN_HIDDEN int64_t mcn_memchrpos(const char *text, int64_t length, int byte);
MCN_HIDDEN int64_t mcn_indexc(const char *text, int64_t length, const char *set, int64_t setlen);
MCN_HIDDEN void mcn_replacechar(char *buffer, int64_t length, int newbyte, int oldbyte);
MCN_HIDDEN int64_t mcn_trimlen(const char *text, int64_t length);
MCN_HIDDEN int64_t mcn_comparepos(const char *a, int64_t la, const char *b, int64_t lb);
MCN_HIDDEN int64_t mcn_verify(const char *text, int64_t length, const char *set, int64_t setlen);
MCN_HIDDEN double mcn_ldexp(double x, int n);
MCN_HIDDEN void mcn_hashdiag(const McnHashTable *table, intptr_t a, intptr_t b, void *log);
} // extern "C"

#endif
