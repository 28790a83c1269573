// The in-memory C compiler extension "qkcg", over libtcc.
#include "qkcg.h"
#include "kernel/ext/extheader.h"
#include "kernel/ext/qkcg/qkcgdiv.h"
#include "kernel/ext/qkcg/qkcgfenv.h"
#include "kernel/ext/qkcg/qkcgmarks.h"
#include "kernel/ext/qkcg/qkcgstack.h"
#include "kernel/ext/qkcg/qkcgtier.h"

#include <libtcc.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#ifndef QK_TCC_LIB_DIR
#define QK_TCC_LIB_DIR "/usr/lib/x86_64-linux-gnu/tcc"
#endif

// Parser state that libtcc keeps in globals of its own.  A compile that
// fails leaves the compiler by a long jump out of the middle of a function,
// past the code that empties these stacks; the symbols they point at are
// freed with the failed state, so the next compile would walk freed memory
// when it pops its first function's labels.  compile() empties them before
// every compile and after a failed one.  (Names and widths as the static
// archive defines them: one pointer each.)
extern "C" {
extern void *global_label_stack;
extern void *local_label_stack;
extern void *cur_switch;
// Present in sanitizer builds only: marks a block as deliberately kept.
void __lsan_ignore_object(const void *p) __attribute__((weak));
}

namespace {

// libtcc keeps global state between tcc_new and tcc_relocate: one compile at a time.
std::mutex g_tcc_lock;

// Leaves libtcc's own parser globals as a fresh process has them (see above).
// Called with g_tcc_lock held.
void reset_parser_globals() {
    // The record of a switch that was open when a compile failed, with its
    // case list, is libtcc's own and it has no entry to free it: it is
    // dropped (a few hundred bytes per such failure), and a leak checker is
    // told it is known.
    if (cur_switch && __lsan_ignore_object) __lsan_ignore_object(cur_switch);
    global_label_stack = nullptr;
    local_label_stack = nullptr;
    cur_switch = nullptr;
}

// libtcc parses by recursive descent, one set of frames per level of
// nesting of the C text, on the stack of the thread that calls it.  A
// program nested some twenty thousand levels deep (IF within IF) overran an
// 8 MB stack.  A large unit is therefore parsed on a stack of its own that
// grows with the text: a level of nesting takes at least a few dozen bytes
// of text and well under kStackPerTextByte times that in frames.  Only the
// pages a compile touches are ever committed.  The stack is switched on the
// calling thread, so libtcc allocates from the arena where the generator
// just freed its records and buffers, and reuses those pages.
constexpr size_t kOwnStackFromText = 256 * 1024;
constexpr size_t kStackPerTextByte = 16;
constexpr size_t kMinOwnStack = 64u << 20;
constexpr size_t kMaxOwnStack = 4096ull << 20;

struct CompileCall {
    TCCState *state;
    const char *text;
    int result;
};

void compile_on_own_stack(void *arg) {
    auto *call = static_cast<CompileCall *>(arg);
    call->result = tcc_compile_string(call->state, call->text);
}

// tcc_compile_string, on a stack sized for the text when the text is
// large.  Returns libtcc's result, or -2 when no such stack could be made.
// Called with g_tcc_lock held.
int compile_string(TCCState *s, const std::string &text) {
    if (text.size() < kOwnStackFromText) return tcc_compile_string(s, text.c_str());
    CompileCall call{s, text.c_str(), -1};
    const size_t stack = std::clamp(text.size() * kStackPerTextByte, kMinOwnStack, kMaxOwnStack);
    if (!qkcgstack::run(stack, compile_on_own_stack, &call)) return -2;
    return call.result;
}

constexpr int kOptionCount = 64;

// Floating-point conditions that generated code treats as run-time exceptions.
constexpr int kTrappedFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// The raised conditions among kTrappedFlags.  On x86-64 the x87 status word
// and the SSE status register are read in place (what fetestexcept does
// behind a library call; generated code tests the flags around every host
// call, so the call was a good part of a run): the condition bits sit at the
// same places in both and in the FE_ constants.
inline int raised() {
#if defined(__x86_64__)
    static_assert(FE_INVALID == 1 && FE_DIVBYZERO == 4 && FE_OVERFLOW == 8);
    unsigned short sw;
    unsigned mx;
    __asm__ volatile("fnstsw %0" : "=am"(sw));
    __asm__ volatile("stmxcsr %0" : "=m"(mx));
    return static_cast<int>((sw | mx) & kTrappedFlags);
#else
    return std::fetestexcept(kTrappedFlags);
#endif
}

extern "C" int qkcg_fp_pending(void) { return raised() != 0; }

// The SSE control and status register with no condition raised: the
// rounding and masks this process runs with (read once, when the library
// loads; threads inherit them), the flags zero.  A guard of generated code
// that opens a statement loads it, which clears the SSE conditions at the
// cost of a register load, where reading them first (stmxcsr) costs as much
// as a few dozen additions on some processors.
#if defined(__x86_64__)
extern "C" unsigned qkcg_mxcsr_clean;
unsigned qkcg_mxcsr_clean = [] {
    unsigned mx;
    __asm__ volatile("stmxcsr %0" : "=m"(mx));
    return mx & ~0x3fu;
}();
#endif
// Clearing rewrites the whole floating-point environment (slow); reading the
// flags is two register stores.  Generated code keeps the flags clear, so
// a clear is a test almost always.
extern "C" void qkcg_fp_clear(void) {
    if (raised()) std::feclearexcept(kTrappedFlags);
}

// Supplied ahead of every unit; see qkcg.h.
constexpr const char kPrelude[] =
    "typedef signed char int8_t; typedef unsigned char uint8_t;\n"
    "typedef short int16_t; typedef unsigned short uint16_t;\n"
    "typedef int int32_t; typedef unsigned int uint32_t;\n"
    "typedef long int64_t; typedef unsigned long uint64_t;\n"
    "typedef long intptr_t; typedef unsigned long uintptr_t; typedef unsigned long size_t;\n"
    "#define NULL ((void*)0)\n"
    "int qkcg_fp_pending(void); void qkcg_fp_clear(void);\n"
    "#define ZMISS(x) ((x) != (x))\n"
    // Whether the double stored at x is finite, from its exponent bits: no
    // floating-point operation, so the test raises no condition itself.
    // The bits are read through a pointer type named once: libtcc parses a
    // cast to a named type faster than "unsigned long *" spelled out, and
    // checked code tests some values of every statement.
    "typedef unsigned long *qk_bits__;\n"
    // The generator writes the test out with the exponent bits named
    // (QK_EXP__) where it tests many values: libtcc collects a macro's
    // argument at a cost, and reads a long literal slower than a name.
    // The name is an enumeration constant, not a macro: even an
    // object-like macro costs libtcc a substitution at every use (a
    // twentieth of the compile of the checked copies of 1,000 statements,
    // five uses a statement), where a constant is one lookup, and the code
    // is the same (the value as an immediate operand).  Its value does not
    // fit an int: libtcc and clang both give such a constant a 64-bit type.
    "enum { QK_EXP__ = 0x7ff0000000000000UL };\n"
    "#define QK_FIN(x) ((*(qk_bits__)&(x) & QK_EXP__) != QK_EXP__)\n"
    // Powers written as products (codegen/cmpgpower.cpp): lo < |b| < hi for
    // a number b; in fast blocks, x ** 2, 3, 4 from the square t = x * x
    // when the bits of t, less lo, are below n (t within a range of
    // positive doubles, whose bit patterns are in the same order) or t is 0
    // for an even power, else a value that raises invalid operation.
    "#define QK_IPOW_IN(b, lo, hi) ((b) < 0. ? (b) < -(lo) && (b) > -(hi) : (b) > (lo) && (b) < (hi))\n"
    "#define QK_IPOW_SQ(t, lo, n) (*(qk_bits__)&(t) - (lo) < (n))\n"
    "#define QK_IPOW2F(x, lo, n) ({ double qk_t__ = (x) * (x); \\\n"
    "   QK_IPOW_SQ(qk_t__, lo, n) || qk_t__ == 0. ? qk_t__ : qk_t__ * 0. / 0.; })\n"
    "#define QK_IPOW3F(x, lo, n) ({ double qk_t__ = (x) * (x); \\\n"
    "   QK_IPOW_SQ(qk_t__, lo, n) ? (x) * qk_t__ : qk_t__ * 0. / 0.; })\n"
    "#define QK_IPOW4F(x, lo, n) ({ double qk_t__ = (x) * (x); \\\n"
    "   QK_IPOW_SQ(qk_t__, lo, n) || qk_t__ == 0. ? qk_t__ * qk_t__ : qk_t__ * 0. / 0.; })\n"
    // The leaves are spelled in bytes, one directive each: libtcc's
    // assembler does not know stmxcsr, and it reads one directive for less
    // than a line per instruction (every unit assembles the three).  Each
    // byte run is the instructions the comments name, in order.
    // FP_RAISED reads the SSE flags only (the arithmetic of a fast block);
    // QK_FP_PENDING the x87 flags too, as qkcg_fp_pending does, without
    // leaving the unit.  Both are functions
    // of the unit, assembled once: libtcc assembles an asm statement
    // wherever it stands, and as a macro FP_RAISED cost a tenth of the
    // compile of a program of small blocks.  FP_RAISED, run once a block,
    // is a leaf written in assembly (stmxcsr -4(%rsp), below the stack
    // pointer in the red zone): four instructions where a C function's
    // frame took nine.
    // FP_RAISED and QK_FP_PENDING are names of the leaves, written with
    // their parentheses at every use: an object-like macro is a lookup for
    // libtcc's preprocessor, a function-like one collects its (empty)
    // arguments and rescans (about 1% of the compile of a program of
    // 1,000 statements with its checked copies).
    "#if defined(__x86_64__) && !defined(__clang__)\n"
    "static unsigned qk_fp_raised__(void);\n"
    // stmxcsr -4(%rsp); movl -4(%rsp),%eax; andl $13,%eax; ret
    "__asm__(\".text\\nqk_fp_raised__:\\n.byte 0x0f,0xae,0x5c,0x24,0xfc,0x8b,0x44,0x24,0xfc,0x83,0xe0,0x0d,0xc3\\n\");\n"
    "#define FP_RAISED qk_fp_raised__\n"
    // fnstsw %ax, stmxcsr -4(%rsp), the two ORed and masked: a leaf of the
    // unit written in assembly like FP_RAISED (libtcc assembles it once,
    // where a macro had it assembled at every guard), five instructions
    // where a C function's frame around the same asm took a dozen: every
    // guard of checked code reads the conditions through it.
    "static unsigned qk_fp_pending__(void);\n"
    // fnstsw %ax; stmxcsr -4(%rsp); orl -4(%rsp),%eax; andl $13,%eax; ret
    "__asm__(\".text\\nqk_fp_pending__:\\n"
    ".byte 0xdf,0xe0,0x0f,0xae,0x5c,0x24,0xfc,0x0b,0x44,0x24,0xfc,0x83,0xe0,0x0d,0xc3\\n\");\n"
    "#define QK_FP_PENDING qk_fp_pending__\n"
    // QK_FP_OPEN(): the opening of a guarded statement, which clears what
    // is raised: the SSE conditions by loading qkcg_mxcsr_clean (ldmxcsr
    // (%rdi), no read), the x87 ones (only a routine that uses long double
    // raises them) read with fnstsw and, when one of the three is raised,
    // cleared with fnclex (je over it: 74 02, db e2), all in the leaf.  The
    // generator writes the call out, "qk_fp_open__();" (and
    // EXCEPTION_LABEL(l) below): libtcc expands a function-like macro at a
    // cost of thousands of instructions, and checked code opens most
    // statements; a test of the leaf's result and a call of qkcg_fp_clear
    // at each opening cost libtcc as much again.  The leaf loads the clean
    // image's address itself (movabs $qkcg_mxcsr_clean, %rdi: 48 bf and
    // the address, which libtcc's assembler writes as a relocated quad;
    // the image lies in the process, too far for an address relative to
    // the leaf), not from an argument: an argument at each of some
    // thousand openings cost libtcc more than the load costs a run.
    "extern unsigned qkcg_mxcsr_clean;\n"
    "static void qk_fp_open__(void);\n"
    // movabs $qkcg_mxcsr_clean,%rdi; ldmxcsr (%rdi); fnstsw %ax;
    // testb $13,%al; je +2; fnclex; ret
    "__asm__(\".text\\nqk_fp_open__:\\n.byte 0x48,0xbf\\n.quad qkcg_mxcsr_clean\\n"
    ".byte 0x0f,0xae,0x17,0xdf,0xe0,0xa8,0x0d,0x74,0x02,0xdb,0xe2,0xc3\\n\");\n"
    "#define QK_FP_OPEN() qk_fp_open__()\n"
    // The same leaves for the second tier (clang): inline, so that the
    // optimiser sees them, and with the floating-point environment declared
    // accessed, so that no operation moves across a read of its status.
    // The state without it is pushed first: an entry function that reads
    // no status (codegen/cmpprolog.cpp) pops back to it for its own
    // definition (QK_FENV_FREE__), and is optimised as plain C.  (Clang
    // takes a file-scope FENV_ACCESS back only through that stack.)
    "#elif defined(__x86_64__)\n"
    "#define QK_FENV_FREE__ 1\n"
    "#pragma float_control(push)\n"
    "#pragma STDC FENV_ACCESS ON\n"
    "static inline __attribute__((always_inline)) unsigned qk_fp_raised__(void) {\n"
    "   unsigned mx; __asm__ volatile(\"stmxcsr %0\" : \"=m\"(mx) : : \"memory\"); return mx & 13; }\n"
    "#define FP_RAISED qk_fp_raised__\n"
    "static inline __attribute__((always_inline)) unsigned qk_fp_pending__(void) {\n"
    "   unsigned short sw; unsigned mx; __asm__ volatile(\"fnstsw %0\" : \"=a\"(sw) : : \"memory\");\n"
    "   __asm__ volatile(\"stmxcsr %0\" : \"=m\"(mx) : : \"memory\"); return (sw | mx) & 13; }\n"
    "#define QK_FP_PENDING qk_fp_pending__\n"
    "extern unsigned qkcg_mxcsr_clean;\n"
    "static inline __attribute__((always_inline)) void qk_fp_open__(void) {\n"
    "   unsigned short sw; __asm__ volatile(\"ldmxcsr %1\\n\\tfnstsw %0\" : \"=a\"(sw) : \"m\"(qkcg_mxcsr_clean) : \"memory\");\n"
    "   if (sw & 13) qkcg_fp_clear(); }\n"
    "#define QK_FP_OPEN() qk_fp_open__()\n"
    "#else\n"
    "#define FP_RAISED qkcg_fp_pending\n"
    "#define QK_FP_PENDING qkcg_fp_pending\n"
    "#define qk_fp_open__() do { if (qkcg_fp_pending()) qkcg_fp_clear(); } while (0)\n"
    "#define QK_FP_OPEN() qk_fp_open__()\n"
    "#endif\n"
    // The second tier (clang) sees the mathematical routines of fast
    // blocks (codegen/cmpgfastmath.cpp, cmpginline.cpp) as they are: the
    // same domain tests around the same C library routines (bound by the
    // tier as qkcg_libm_*), the square root, truncation and rounding as the
    // processor's instructions, which give the library's bits (each is a
    // correctly rounded or exact operation).  A call of a routine that only
    // tests its argument and calls another was a good part of a statement
    // that calls it; inline, the optimiser also keeps the argument in a
    // register.  (A block-scope "extern" declaration of such a name in the
    // generated text then names the static function: it has internal
    // linkage already.)
    "#ifdef __clang__\n"
    "double qkm_invalid(void), qkcg_libm_exp(double), qkcg_libm_log(double), qkcg_libm_log10(double);\n"
    "double qkcg_libm_fmod(double, double);\n"
    "#define QK_INLINE__ static inline __attribute__((always_inline))\n"
    "QK_INLINE__ double qk_sqrt__(double x) { return x >= 0. ? __builtin_sqrt(x) : qkm_invalid(); }\n"
    "QK_INLINE__ double qk_exp__(double x) {\n"
    "   return x < 0x1.62e42fefa39efp+9 && x >= -0x1.fffffffffffffp+1023 ? qkcg_libm_exp(x) : qkm_invalid(); }\n"
    "QK_INLINE__ double qk_log__(double x) { return x > 0. ? qkcg_libm_log(x) : qkm_invalid(); }\n"
    "QK_INLINE__ double qk_log2__(double x) {\n"
    "   return x > 0. ? qkcg_libm_log(x) * 1.4426950408889634 : qkm_invalid(); }\n"
    "QK_INLINE__ double qk_log10__(double x) { return x > 0. ? qkcg_libm_log10(x) : qkm_invalid(); }\n"
    "QK_INLINE__ double qk_fmod__(double x, double y) { return qkcg_libm_fmod(x, y); }\n"
    "QK_INLINE__ double qk_trunc__(double x) { return __builtin_trunc(x); }\n"
    "QK_INLINE__ double qk_nearbyint__(double x) { return __builtin_nearbyint(x); }\n"
    "#define qkm_sqrt(x) qk_sqrt__(x)\n"
    "#define qkm_exp(x) qk_exp__(x)\n"
    "#define qkm_log(x) qk_log__(x)\n"
    "#define qkm_log2(x) qk_log2__(x)\n"
    "#define qkm_log10(x) qk_log10__(x)\n"
    "#define qkm_fmod(x, y) qk_fmod__(x, y)\n"
    "#define qkm_trunc(x) qk_trunc__(x)\n"
    "#define qkm_nearbyint(x) qk_nearbyint__(x)\n"
    "#endif\n"
    "#define QK_EXCEPTION_SCOPE void *qk_exc_label__ = 0, *qk_exc_from__ = 0\n"
    "#define ON_EXCEPTION_GOTO(l) ({ __label__ qk_at__; qk_at__: if (QK_FP_PENDING()) qkcg_fp_clear(); \\\n"
    "   qk_exc_from__ = &&qk_at__; qk_exc_label__ = &&l; })\n"
    "#define FP_SYNC() do { __label__ qk_at__; qk_at__: \\\n"
    "   if (qk_exc_label__ && (char *)qk_exc_from__ < (char *)&&qk_at__ && \\\n"
    "       (char *)&&qk_at__ < (char *)qk_exc_label__ && QK_FP_PENDING()) goto *qk_exc_label__; } while (0)\n"
    "#define FP_SYNC_TO(l) do { if (QK_FP_PENDING()) goto l; } while (0)\n"
    "#define FP_SYNC_END(l) do { if (qk_exc_label__ == &&l && QK_FP_PENDING()) goto l; } while (0)\n"
    "#define EXCEPTION_LABEL(l) l: qk_exc_label__ = 0;\n"
    "#line 1 \"unit\"\n";

// A unit is linked without the system C library: opening the library's
// linker script, libc.so.6 (whose thousands of dynamic symbols libtcc reads
// into every unit), libc_nonshared.a and the helper archive took about three
// quarters of the compile of a small unit.  A unit's names resolve to its
// bindings, the two routines above, libtcc's helper archive and the C
// library routines below, and nothing else: a name outside those fails the
// compile with the C compiler's "undefined symbol" message, never a silent
// lookup in the process.
//
// The routines below are every C library routine compiled code refers to
// without a binding: libtcc's code generator calls memcpy, memmove and
// memset by itself (structure copies and arguments, zero-filled locals,
// __builtin_memcpy and __builtin_memset of generated text), and abort is
// the one C library routine its helper archive refers to (the helper of
// variadic arguments).  Everything else generated code calls (the run time,
// mathematical routines, host functions) is bound by the generator.
struct LibcRoutine {
    const char *name;
    const void *addr;
};
const LibcRoutine kLibcRoutines[] = {
    {"memcpy", reinterpret_cast<const void *>(&std::memcpy)},
    {"memmove", reinterpret_cast<const void *>(&std::memmove)},
    {"memset", reinterpret_cast<const void *>(&std::memset)},
    {"abort", reinterpret_cast<const void *>(&std::abort)},
};

// The C library's mathematical routines the prelude's second-tier branch
// calls: the very routines the fast blocks' bound functions call.
double (*const kLibmExp)(double) = std::exp;
double (*const kLibmLog)(double) = std::log;
double (*const kLibmLog10)(double) = std::log10;
double (*const kLibmFmod)(double, double) = std::fmod;
const LibcRoutine kTierMath[] = {
    {"qkcg_libm_exp", reinterpret_cast<const void *>(kLibmExp)},
    {"qkcg_libm_log", reinterpret_cast<const void *>(kLibmLog)},
    {"qkcg_libm_log10", reinterpret_cast<const void *>(kLibmLog10)},
    {"qkcg_libm_fmod", reinterpret_cast<const void *>(kLibmFmod)},
};

constexpr const char kHelperArchive[] = QK_TCC_LIB_DIR "/libtcc1.a";

struct Extension {
    QKCGInterface iface;  // first: the record handed to clients
    QKHandle *kernel;
};

}  // namespace

struct QKCGUnit {
    Extension *ext;
    QKPool *pool;
    QKJournal *jnl;
    // The prelude, then the client's text: libtcc compiles it as it stands,
    // with no copy of the whole unit into another buffer.
    std::string text;
    std::vector<std::pair<std::string, void *>> bindings;
    // Index of bindings by name: a generator binds hundreds of routines and
    // binds some names again for every block.
    std::unordered_map<std::string, size_t> bound;
    int64_t options[kOptionCount];
    int error_kind;
    std::string error_text;
    std::vector<QKCGImage *> images;
};

struct QKCGImage {
    QKCGUnit *unit;
    TCCState *state;
    size_t code_size;
    // The pages the unit's code and data were placed in (see place_image).
    void *pages;
    size_t pages_size;
    // The second tier's code of the same text, once asked for (tier_up, or
    // at once in the "now" mode); findSymbol answers its addresses when it
    // is ready.  Set once (tier_up serialises the setters) while worker
    // threads may already be looking names up: released with the store,
    // acquired by the readers, so a reader that sees the tier sees it whole.
    std::atomic<qkcgtier::Tier *> tier;
};

namespace {

// libtcc made the code's pages executable: they are made plain data again
// before the heap has them back.
void free_image(void *pages, size_t bytes) {
    if (!pages) return;
    mprotect(pages, bytes, PROT_READ | PROT_WRITE);
    std::free(pages);
}

// The unit's code and data go into pages of their own, not into a heap
// block that shares its first and last pages with other blocks.  Code that
// shares a cache line, or even a page, with data written while it runs (a
// neighbouring heap block: the program data vector, an entry table, the
// generator's records) makes the processor discard the instructions it has
// fetched at each such store; a program's speed then changed by 2x with
// where the heap happened to place its image.  The pages come from the heap
// (whole, aligned), so that a compile reuses pages the process has already
// touched instead of faulting in fresh ones; they go back writable, not
// executable (free_image).
bool place_image(TCCState *s, size_t size, QKCGImage *image) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = (size + page - 1) / page * page;
    void *pages = std::aligned_alloc(page, bytes);
    if (!pages) return false;
    if (tcc_relocate(s, pages) < 0) {
        free_image(pages, bytes);
        return false;
    }
    image->pages = pages;
    image->pages_size = bytes;
    return true;
}

// libtcc's error callback: no C++ exception may leave it into libtcc.
void collect_error(void *opaque, const char *msg) noexcept {
    auto *unit = static_cast<QKCGUnit *>(opaque);
    try {
        if (!unit->error_text.empty()) unit->error_text += '\n';
        unit->error_text += msg;
    } catch (const std::bad_alloc &) {
        // The text stays as it was; the compile still fails with its kind.
    }
}

constexpr size_t kPreludeLength = sizeof kPrelude - 1;
constexpr size_t kUnitTextReserve = size_t(64) << 10;

QKCGUnit *create_unit(void *self, QKPool *pool, QKJournal *jnl) {
    auto *unit = new (std::nothrow) QKCGUnit{};
    if (!unit) return nullptr;
    try {
        // Room for a small program's text (one statement writes about
        // 15 kB); a larger one grows by doubling.  No more up front: the
        // heap lies on huge pages, where room reserved and never written is
        // backed all the same once its neighbours are written (a megabyte
        // reserved for each unit was a megabyte of the long statement's
        // peak).
        unit->text.reserve(kUnitTextReserve);
        unit->text.assign(kPrelude, kPreludeLength);
    } catch (const std::bad_alloc &) {
        delete unit;
        return nullptr;
    }
    unit->ext = static_cast<Extension *>(self);
    unit->pool = pool;
    unit->jnl = jnl;
    return unit;
}

void destroy_image(QKCGImage *image);

void destroy_unit(QKCGUnit *unit) {
    if (!unit) return;
    while (!unit->images.empty()) destroy_image(unit->images.back());
    delete unit;
}

QKStatus add_text(QKCGUnit *unit, int lineflag, const char *text, ptrdiff_t len) {
    if (!unit || (!text && len != 0)) return QK_E_INVALIDARG;
    try {
        const size_t n = text ? (len < 0 ? std::strlen(text) : static_cast<size_t>(len)) : 0;
        // A large piece (a whole entry function held back until it was
        // complete) would otherwise leave the text just full, and the next
        // line would copy all of it again into a block twice as large.
        const size_t want = unit->text.size() + n + 1;
        if (want > unit->text.capacity()) unit->text.reserve(std::max(want + want / 2, 2 * unit->text.capacity()));
        if (text) unit->text.append(text, n);
        if (lineflag) unit->text += '\n';
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    return QK_OK;
}

// Rewrites "%p" into a prefix-less hexadecimal conversion; other directives
// pass through to vsnprintf.
std::string rewrite_pointer_directives(const char *fmt) {
    std::string out;
    for (const char *p = fmt; *p; ++p) {
        out += *p;
        if (*p != '%') continue;
        ++p;
        if (!*p) break;
        if (*p == '%') { out += '%'; continue; }
        // Copy flags, width and precision up to the conversion letter.
        while (*p && std::strchr("-+ #0123456789.*hlLqjzt", *p)) out += *p++;
        if (!*p) break;
        out += (*p == 'p') ? std::string("lx") : std::string(1, *p);
    }
    return out;
}

QKStatus add_formatted(QKCGUnit *unit, int lineflag, const char *fmt, ...) {
    if (!unit || !fmt) return QK_E_INVALIDARG;
    std::string f = rewrite_pointer_directives(fmt);
    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, f.c_str(), ap);
    va_end(ap);
    QKStatus st = QK_OK;
    if (n < 0) {
        st = QK_E_INVALIDARG;
    } else if (static_cast<size_t>(n) < sizeof small) {
        st = add_text(unit, lineflag, small, n);
    } else {
        try {
            std::string big(static_cast<size_t>(n) + 1, '\0');
            std::vsnprintf(big.data(), big.size(), f.c_str(), ap2);
            st = add_text(unit, lineflag, big.data(), n);
        } catch (const std::bad_alloc &) {
            st = QK_E_NOMEM;
        }
    }
    va_end(ap2);
    return st;
}

bool valid_identifier(const char *s) {
    if (!s || !*s) return false;
    for (const char *p = s; *p; ++p) {
        bool ok = (*p == '_') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                  (p != s && *p >= '0' && *p <= '9');
        if (!ok) return false;
    }
    return true;
}

QKStatus declare_struct(QKCGUnit *unit, const QKCGStruct *desc) {
    if (!unit || !desc || !valid_identifier(desc->name) || (desc->count && !desc->members))
        return QK_E_INVALIDARG;
    std::vector<const QKCGMember *> members;
    for (uint32_t i = 0; i < desc->count; ++i) members.push_back(&desc->members[i]);
    std::stable_sort(members.begin(), members.end(),
                     [](const QKCGMember *a, const QKCGMember *b) { return a->offset < b->offset; });
    // The text is appended piece by piece into one string: a process's
    // first unit declares a few dozen structures before anything else.
    std::string s;
    s.reserve(64 + 48 * members.size());
    s.append("typedef struct ").append(desc->name).append(" {\n");
    uint32_t at = 0;
    int pad = 0;
    auto padTo = [&](uint32_t bytes) {
        s.append("   char qk_pad").append(std::to_string(pad++)).append("__[").append(std::to_string(bytes)).append("];\n");
    };
    for (const QKCGMember *m : members) {
        if (!valid_identifier(m->name) || !m->decl || m->offset < at ||
            m->offset + m->size > desc->size)
            return QK_E_INVALIDARG;
        if (m->offset > at) padTo(m->offset - at);
        // The declarator is the caller's text with the member name in place of %s.
        const char *decl = m->decl;
        const char *hole = std::strstr(decl, "%s");
        if (!hole || std::strchr(hole + 2, '%')) return QK_E_INVALIDARG;
        s.append("   ").append(decl, static_cast<size_t>(hole - decl)).append(m->name).append(hole + 2).append(";\n");
        at = m->offset + m->size;
    }
    if (desc->size > at) padTo(desc->size - at);
    s.append("} ").append(desc->name).append(";\n");
    return add_text(unit, 0, s.data(), static_cast<ptrdiff_t>(s.size()));
}

QKStatus bind_symbol(QKCGUnit *unit, const char *name, void *addr) {
    if (!unit || !valid_identifier(name)) return QK_E_INVALIDARG;
    try {
        auto [it, added] = unit->bound.try_emplace(name, unit->bindings.size());
        if (!added) {
            unit->bindings[it->second].second = addr;
            return QK_OK;
        }
        try {
            unit->bindings.emplace_back(name, addr);
        } catch (const std::bad_alloc &) {
            unit->bound.erase(it);
            throw;
        }
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
    return QK_OK;
}

QKStatus copy_bindings(QKCGUnit *to, const QKCGUnit *from) {
    if (!to || !from) return QK_E_INVALIDARG;
    for (const auto &b : from->bindings)
        if (QKStatus st = bind_symbol(to, b.first.c_str(), b.second); st != QK_OK) return st;
    return QK_OK;
}

QKStatus set_option(QKCGUnit *unit, int number, int64_t value) {
    if (!unit || number < 0 || number >= kOptionCount) return QK_E_INVALIDARG;
    unit->options[number] = value;
    return QK_OK;
}

int64_t get_option(QKCGUnit *unit, int number) {
    if (!unit || number < 0 || number >= kOptionCount) return 0;
    return unit->options[number];
}

bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Every name a unit's code may refer to, with its address: the two
// routines and the register image above, the C library routines libtcc's
// code calls, and the unit's bindings.  (libtcc's helper archive is
// libtcc's own; the second tier has no use for it.)
qkcgtier::Bindings resolution(const QKCGUnit *unit) {
    qkcgtier::Bindings all;
    all.reserve(unit->bindings.size() + 8);
    all.emplace_back("qkcg_fp_pending", reinterpret_cast<const void *>(&qkcg_fp_pending));
    all.emplace_back("qkcg_fp_clear", reinterpret_cast<const void *>(&qkcg_fp_clear));
#if defined(__x86_64__)
    all.emplace_back("qkcg_mxcsr_clean", reinterpret_cast<const void *>(&qkcg_mxcsr_clean));
#endif
    for (const LibcRoutine &r : kLibcRoutines) all.emplace_back(r.name, r.addr);
    for (const LibcRoutine &r : kTierMath) all.emplace_back(r.name, r.addr);
    for (const auto &b : unit->bindings) all.emplace_back(b.first, b.second);
    return all;
}

// The text the second tier compiles: the unit's.  Entry functions that
// read no floating-point status are compiled as plain C there (the marks
// the generator writes round every entry are taken out round the others
// when a unit tiers up, qkcgfenv.h), and so are the fast blocks of the
// others whose checked copies are compiled on first use (marked here:
// qkcgmarks.h, kernel/cgopt/qkcgplain.h); clang folds their constants
// rounding to nearest with subnormal numbers kept, so in a process that runs
// with other rounding or flushes subnormals to zero (an embedding host's
// choice) every function keeps the accessed environment instead.
// Made on the compile's thread from a copy of the unit's text.
void tier_text(std::string &text) {
#if defined(__x86_64__)
    constexpr unsigned kRoundingFtzDaz = 0x6000u | 0x8000u | 0x0040u;
    static const char kPlain[] = "#define QK_FENV_FREE__ 1\n";
    if (qkcg_mxcsr_clean & kRoundingFtzDaz) {
        const size_t at = text.find(kPlain);
        if (at != std::string::npos && at < kPreludeLength) text.erase(at, sizeof kPlain - 1);
        return;
    }
    qkcgfenv::unmark_status_readers(text, kPreludeLength);
    qkcgmarks::markFastBodies(text, kPreludeLength);
#else
    (void)text;
#endif
}

// The names libtcc's image of the unit defines, with their addresses: the
// second tier's code reads and writes libtcc's copy of every variable
// (qkcgopt.h).
void tcc_data(void *ctx, qkcgtier::Bindings &out) {
    auto *image = static_cast<QKCGImage *>(ctx);
    std::lock_guard<std::mutex> guard(g_tcc_lock);
    tcc_list_symbols(image->state, &out, [](void *list, const char *name, const void *addr) {
        try {
            if (name && addr && valid_identifier(name)) static_cast<qkcgtier::Bindings *>(list)->emplace_back(name, addr);
        } catch (const std::bad_alloc &) {
            // A name left out fails the link if the code needs it.
        }
    });
}

// Starts the second tier's compile of the image's unit (in this thread
// when wait is set).  False when there is no second tier, the text cannot
// take it, or memory ran out.
bool start_tier(QKCGImage *image, bool wait) {
    QKCGUnit *unit = image->unit;
    if (image->tier.load(std::memory_order_acquire)) return true;
    if (!qkcgtier::eligible(unit->text, kPreludeLength)) return false;
    qkcgtier::Tier *tier = nullptr;
    try {
        tier = qkcgtier::start(unit->ext->kernel, unit->text, tier_text, resolution(unit), tcc_data, image, wait);
    } catch (const std::bad_alloc &) {
        return false;
    }
    image->tier.store(tier, std::memory_order_release);
    return tier != nullptr;
}

QKCGImage *compile_tcc(QKCGUnit *unit, int dumpfd);

// Whether libtcc's compile of a text of `length` bytes finds its memory:
// its tables and sections take some megabytes and a small multiple of the
// text, asked for in many pieces, here in one block of that size.
bool room_for_tcc(size_t length) {
    constexpr size_t kBase = 32u << 20, kPerByte = 16;
    const size_t need = length > (SIZE_MAX - kBase) / kPerByte ? SIZE_MAX : kBase + length * kPerByte;
    void *room = std::malloc(need);
    if (!room) return false;
    std::free(room);
    return true;
}

// libtcc's image of the unit; in the "now" mode with the second tier's
// code compiled before it is handed out (when the second tier takes the
// text: a unit it refuses runs on libtcc's code, a unit it fails on too,
// with the reason on standard error, since that mode is for tests).
QKCGImage *compile(QKCGUnit *unit, int dumpfd, const char *unitname) {
    (void)unitname;
    QKCGImage *image = compile_tcc(unit, dumpfd);
    if (image && qkcgtier::mode(unit->ext->kernel) == qkcgtier::Mode::kNow && start_tier(image, true)) {
        qkcgtier::Tier *tier = image->tier.load(std::memory_order_acquire);
        if (!qkcgtier::ready(tier) && !qkcgtier::refused(tier) && !qkcgtier::abandoned(tier))
            std::fprintf(stderr, "qkcg: the second tier failed: %s\n", qkcgtier::error(tier));
    }
    return image;
}

QKCGImage *compile_tcc(QKCGUnit *unit, int dumpfd) {
    if (!unit) return nullptr;
    unit->error_kind = 0;
    unit->error_text.clear();
    if (dumpfd >= 0) write_all(dumpfd, unit->text.data(), unit->text.size());
    auto *image = new (std::nothrow) QKCGImage{};
    if (!image) {
        unit->error_kind = QKCG_ERR_NOMEM;
        return nullptr;
    }
    // libtcc compiles the divisions by a constant power of two as
    // multiplications by the reciprocal: the same bits, a fraction of the
    // time (qkcgdiv.h).
    std::string products;
    const std::string &text = qkcgdiv::rewrite(unit->text, products) ? products : unit->text;
    std::lock_guard<std::mutex> guard(g_tcc_lock);
    // libtcc meets an exhausted heap with a jump out of the compile whose
    // clean-up then faults: a compile starts only while the room it needs
    // can be had (taken and given back at once; the heap keeps what it took
    // from the system for libtcc's own requests).
    if (!room_for_tcc(text.size())) {
        delete image;
        unit->error_kind = QKCG_ERR_NOMEM;
        return nullptr;
    }
    TCCState *s = tcc_new();
    if (!s) {
        delete image;
        unit->error_kind = QKCG_ERR_NOMEM;
        return nullptr;
    }
    tcc_set_error_func(s, unit, collect_error);
    tcc_set_lib_path(s, QK_TCC_LIB_DIR);
    tcc_set_options(s, "-nostdinc -nostdlib -w");
    tcc_set_output_type(s, TCC_OUTPUT_MEMORY);
    tcc_add_symbol(s, "qkcg_fp_pending", reinterpret_cast<const void *>(&qkcg_fp_pending));
    tcc_add_symbol(s, "qkcg_fp_clear", reinterpret_cast<const void *>(&qkcg_fp_clear));
#if defined(__x86_64__)
    tcc_add_symbol(s, "qkcg_mxcsr_clean", reinterpret_cast<const void *>(&qkcg_mxcsr_clean));
#endif
    for (const LibcRoutine &r : kLibcRoutines) tcc_add_symbol(s, r.name, r.addr);
    for (auto &b : unit->bindings) tcc_add_symbol(s, b.first.c_str(), b.second);
    reset_parser_globals();
    const int compiled = compile_string(s, text);
    if (compiled < 0) {
        reset_parser_globals();
        tcc_delete(s);
        delete image;
        unit->error_kind = compiled == -2 ? QKCG_ERR_NOMEM : QKCG_ERR_PARSE;
        return nullptr;
    }
    // libtcc's helpers (conversions of doubles to unsigned 64-bit
    // integers, alloca, ...): the members of its archive that the unit
    // refers to, taken after the compile (an archive supplies only what is
    // undefined by then).
    if (tcc_add_file(s, kHelperArchive) < 0) {
        tcc_delete(s);
        delete image;
        unit->error_kind = QKCG_ERR_OTHER;
        if (unit->error_text.empty()) unit->error_text = "the C compiler's helper archive could not be read";
        return nullptr;
    }
    int size = tcc_relocate(s, nullptr);
    if (size < 0 || !place_image(s, static_cast<size_t>(size), image)) {
        tcc_delete(s);
        delete image;
        unit->error_kind = QKCG_ERR_OTHER;
        if (unit->error_text.empty()) unit->error_text = "relocation failed";
        return nullptr;
    }
    image->unit = unit;
    image->state = s;
    image->code_size = static_cast<size_t>(size);
    try {
        unit->images.push_back(image);
    } catch (const std::bad_alloc &) {
        tcc_delete(s);
        free_image(image->pages, image->pages_size);
        delete image;
        unit->error_kind = QKCG_ERR_NOMEM;
        return nullptr;
    }
    return image;
}

int error_kind(QKCGUnit *unit) { return unit ? unit->error_kind : QKCG_ERR_OTHER; }

const char *error_text(QKCGUnit *unit) { return unit ? unit->error_text.c_str() : ""; }

void *find_symbol(QKCGImage *image, const char *name) {
    if (!image || !name) return nullptr;
    // One image answers for all its names: the second tier's code once it
    // is ready (its functions refer to its own copies of the unit's data).
    qkcgtier::Tier *tier = image->tier.load(std::memory_order_acquire);
    if (qkcgtier::ready(tier)) return qkcgtier::lookup(tier, name);
    return tcc_get_symbol(image->state, name);
}

QKStatus tier_up(QKCGImage *image) {
    if (!image) return QK_E_INVALIDARG;
    if (qkcgtier::mode(image->unit->ext->kernel) == qkcgtier::Mode::kOff) return QK_E_NOTSUPPORTED;
    // Several threads running the program may ask at once.
    static std::mutex asking;
    std::lock_guard<std::mutex> guard(asking);
    return start_tier(image, false) ? QK_OK : QK_E_NOTSUPPORTED;
}

void tier_wait(QKCGImage *image) {
    if (image) qkcgtier::wait(image->tier.load(std::memory_order_acquire));
}

int image_tier(QKCGImage *image) {
    return image && qkcgtier::ready(image->tier.load(std::memory_order_acquire)) ? 2 : 1;
}

int tier_mode(QKCGUnit *unit) {
    if (!unit) return 0;
    switch (qkcgtier::mode(unit->ext->kernel)) {
    case qkcgtier::Mode::kOff: return 0;
    case qkcgtier::Mode::kAuto: return 1;
    case qkcgtier::Mode::kNow: return 2;
    case qkcgtier::Mode::kWait: return 3;
    }
    return 0;
}

void tier_kept(QKCGImage *image, const char *name, int tier, int64_t ns1, int64_t ns2) {
    if (image && name) qkcgtier::traceKept(image->unit->ext->kernel, name, tier, ns1, ns2);
}

size_t code_size(QKCGImage *image) { return image ? image->code_size : 0; }

void destroy_image(QKCGImage *image) {
    if (!image) return;
    auto &imgs = image->unit->images;
    for (auto it = imgs.begin(); it != imgs.end(); ++it) {
        if (*it == image) {
            imgs.erase(it);
            break;
        }
    }
    qkcgtier::finish(image->tier.load(std::memory_order_acquire));
    {
        std::lock_guard<std::mutex> guard(g_tcc_lock);
        tcc_delete(image->state);
    }
    free_image(image->pages, image->pages_size);
    delete image;
}

const char *unit_text(QKCGUnit *unit, size_t *len) {
    if (!unit) return nullptr;
    if (len) *len = unit->text.size() - kPreludeLength;
    return unit->text.c_str() + kPreludeLength;
}

}  // namespace

extern "C" void *qkcgCreateExtension(QKHandle *h, QKJournal *) {
    auto *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    QKCGInterface &f = ext->iface;
    qkext::fillHeader(f.hdr, ext);
    f.createUnit = create_unit;
    f.destroyUnit = destroy_unit;
    f.addText = add_text;
    f.addFormatted = add_formatted;
    f.declareStruct = declare_struct;
    f.bindSymbol = bind_symbol;
    f.setOption = set_option;
    f.getOption = get_option;
    f.compile = compile;
    f.errorKind = error_kind;
    f.errorText = error_text;
    f.findSymbol = find_symbol;
    f.codeSize = code_size;
    f.destroyImage = destroy_image;
    f.text = unit_text;
    f.copyBindings = copy_bindings;
    f.tierUp = tier_up;
    f.tier = image_tier;
    f.tierMode = tier_mode;
    f.tierKept = tier_kept;
    f.tierWait = tier_wait;
    ext->kernel = h;
    return ext;
}
