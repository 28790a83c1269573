/*
 * cmpentryframe.h - an entry function's stack-trace frame set where its
 * body first needs it.
 *
 * The prologue of main_N fills its frame (struct STACK_TRACE stack_trace)
 * and makes it the thread's innermost (thread->stack_trace): five stores
 * and a sixth through the thread record at every run.  The frame is read
 * only by what the generated code calls: the error routines (CMPERR and
 * its kin test thread->stack_trace->recovery_code), the trace, debugger,
 * profiling and ASSERT routines, host functions, user functions (their
 * frames chain to it), element addresses of stack arrays.  The signal
 * handler does not read it: it resumes at the run's recovery point, whose
 * caller gives thread->stack_trace back.
 *
 * A fast block whose checked copy went to the second unit (cmplazy.h) and
 * whose fast copy calls only the unit's pure math routines (qkm_*) reads
 * no frame; its failure path runs the checked copy in qkchk_main_N, which
 * sets a frame of its own, writes the statement number back through the
 * pointer it is given (&stack_trace, the entry's local, set or not) and
 * gives thread->stack_trace back as it found it.  A statement that stores
 * a number written as a constant into a plain variable (cmpqkg_constantstore:
 * no block holds one) reads none either: its code is the store alone.  So
 * an entry whose body starts with such blocks and stores sets its frame at
 * the first statement that is neither (cmpqkg_gframe writes a mark there);
 * the frame's text moves from the prologue to the mark when the entry is
 * whole (placeframe).  An entry made of them alone never sets it, and its
 * end does not clear thread->stack_trace, which it never changed.  The
 * blocks and stores ahead of the frame store no statement number in it:
 * nothing reads the number before the statements after them store their
 * own (its readers, the trace-back, debugger and profiler, keep the frame
 * in the prologue).
 *
 * Everything before the mark is straight-line text of the entry's top
 * level with no label a later statement can jump to (user labels, loops,
 * IFs and LINK all start with a statement that sets the mark first):
 * every path to the code after the mark passes it, or comes back from the
 * entry's CMPCHKB call to the end of a block before it.
 *
 * Not moved (the frame stays in the prologue): entries of traced,
 * debugged or profiled programs and entries that arm an ASSERT handler
 * (their prologue's frame text differs, or code before the first
 * statement reads the frame); functions, methods and the checked copies
 * keep theirs.
 */
#ifndef CODEGEN_CMPENTRYFRAME_H
#define CODEGEN_CMPENTRYFRAME_H

#include <string>

#include "codegen/cmpgen.h"

namespace cmpg {

/* The frame of main_N as its prologue writes it (cmpqkg_stackvars). */
extern const char kEntryFrameSet[];
/* The line cmpqkg_gframe writes where the body first needs the frame. */
extern const char kEntryFrameMark[];

/* CMPQKGPGM.framelate: where the entry being written sets its frame. */
enum : uint8_t {
    kFrameInPrologue = 0,  /* as always: the prologue sets it */
    kFrameDue = 1,         /* not needed yet: the next cmpqkg_gframe marks the place */
    kFrameMarked = 2,      /* the mark is written */
};

/* Whether the prologue of an entry function (text from its start to its
 * end, `prologue` characters) ends with the frame kEntryFrameSet and
 * nothing after it but blank lines: the frame can be moved. */
bool framemovable(const std::string &text, size_t prologue);

/* When the entry is whole: takes kEntryFrameSet out of the prologue (the
 * first `prologue` characters, less what it took) and, when `marked`,
 * writes it in place of the mark.  False, the text unchanged, when either
 * is not where it must be. */
bool placeframe(std::string &text, size_t &prologue, bool marked);

}  // namespace cmpg

extern "C" {
/* The code written from here on may read the entry's frame: marks the
 * place where the entry must set it, once (CMPQKGPGM.framelate). */
void cmpqkg_gframe(GCMP *ctx);
}

#endif
