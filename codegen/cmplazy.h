/* Checked copies of fast blocks compiled on first use.
 *
 * A fast block (cmpgblock.cpp) runs its statements unguarded and, when its
 * test fails, replays them through their checked code.  That code runs only
 * when a guard fires, yet it was most of what the C compiler had to compile.
 * In an entry function, the generator now writes the checked copies of its
 * blocks into a second unit, as one function per entry:
 *
 *    QKStatus qkchk_main_N(cmpctxptr ctx, int nthread, cmpthrdptr thread,
 *                          int qkblock, struct STACK_TRACE *qkouter) {
 *       <the locals of main_N, as main_N declares them>
 *       goto QKCHKSEL;
 *    CHECKB_k: ; <block k's checked statements> goto QKCHKEND;  ...
 *    QKCHKEND: qkouter->stnum = stack_trace.stnum; ... return 0;
 *    QKCHKSEL: switch (qkblock) { case k: goto CHECKB_k; ... }
 *    }
 *
 * and the block's failure path reaches CMPCHKB(thread, N, k, &stack_trace)
 * (one call per entry, cmpqkg_lazydispatch), which compiles that unit the first time any thread needs it (one compile
 * per program, under a lock; the other threads wait for it) and runs block
 * k's checked copy.  The checked statements are the same text as before, in
 * a function with the same locals, the thread's stack frame its own while
 * it runs and the entry's frame back, with the last statement number, when
 * it returns: messages, notes, tallies and values are those of the checked
 * code in place.  The second unit starts with the first unit's declarations.
 *
 * Until that compile the checked copies' text is held here, not in the
 * second unit: in pieces (256 KB at most, or one longer line) written once and
 * never moved (a text that grows by doubling copies itself, and faults in
 * fresh pages, every time it fills), and given to the unit, whole, only when
 * a block fails.  A program whose blocks never fail never pays for it.
 *
 * The copies stay in place (compiled with the entry) where the second unit
 * could not see what they use or a dump is asked for: programs with user
 * functions or methods, ASSERT handlers, profiling, DUMPQKGCODE. */
#ifndef CODEGEN_CMPLAZY_H
#define CODEGEN_CMPLAZY_H

#include "codegen/cmpgen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Generation marks (cmpqkg_start): the text written before `entries` is
 * the declarations; a user-function or method section that wrote text makes
 * every copy stay in place.  `section` 1 opens such a section, 0 closes it. */
void cmpqkg_lazysection(GCMP *ctx, int section);
void cmpqkg_lazyentries(GCMP *ctx);
/* At a fast block's start (cmpgblock.cpp): 1 when its checked copy goes to
 * the second unit; the generator's output then goes there until
 * cmpqkg_lazyclose. */
int cmpqkg_lazyopen(GCMP *ctx, int block);
void cmpqkg_lazyclose(GCMP *ctx);
/* Before the closing brace of an entry function, after its return: the one
 * call of CMPCHKB for all its blocks whose copies went to the second unit.
 * A block's failure path stores its number in qkchkb and jumps here; the
 * floating-point conditions are cleared here for every block, the call runs
 * the copy, and a switch goes back to the block's end.  One call
 * in place of one per block: libtcc compiles a call and its test at some
 * thousands of instructions. */
int cmpqkg_lazydispatch(GCMP *ctx, int segment);
/* Block `block`'s copy returns to RETB_k instead of ENDB_k: the block keeps
 * values in C locals over its loop, which take them back from the PDV
 * there. */
void cmpqkg_lazyreturn(GCMP *ctx, int block);
/* At the end of an entry function: closes its checked function. */
int cmpqkg_lazyend(GCMP *ctx, int segment);
/* After the first unit compiled: the second unit takes its bindings. */
int cmpqkg_lazyfinal(GCMP *ctx);
void cmpqkg_lazyfree(CMPQKGPGM *pgm);
/* Run time: block `block` of entry `entry` through its checked copy.  0, or
 * 1 when the checked copies could not be compiled (reported in the run's
 * log; the run ends). */
int cmpqkg_checkblock(void *thread, int entry, int block, void *frame);
/* Whether the text being written goes to the second unit (a checked copy
 * compiled on first use).  Such text is compiled only when a block fails
 * and runs only after one did: where a guard can be written shorter for
 * the C compiler at the cost of a few instructions when it runs, the
 * generators write the shorter one there. */
int cmpqkg_lazywriting(const CMPQKGPGM *pgm);
/* cmpqkg_addtext's text while the second unit is the one written: held
 * (0), or 1 when memory ran out; -1 when the second unit is not the one
 * written (or text is null with a length), which leaves it to the unit. */
int cmpqkg_lazyhold(CMPQKGPGM *pgm, int flag, const char *text, ptrdiff_t len);

#ifdef __cplusplus
}

#include <string>

/* While the second unit is the one written: the held text's identity and
 * length, and (when tail is not null) its text from `from` on; false when
 * the second unit is not the one written or `from` lies past the end. */
bool cmpqkg_lazyheldtext(CMPQKGPGM *pgm, const void **sink, size_t *len, size_t from, std::string *tail);
/* The checked copies' text held so far, as the second unit will compile it
 * after its declarations (empty when none is held). */
std::string cmpqkg_lazytext(CMPQKGPGM *pgm);
#endif

#endif
