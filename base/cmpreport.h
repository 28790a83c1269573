/*
 * cmpreport.h - the compiler's trace and report lines (the debug log of
 * qkcmp_xpslog and the memory report), and where they go.
 *
 * The library writes these lines to nobody: it has no log of its own
 * outside a compile.  A host that has one (the compiler module writes to
 * the step's log) installs a report hook once, at load; from then on the
 * lines of that build go to it.  The hook is process-wide for the build
 * that installs it and is read without a lock: it is set before any
 * compile runs and never changed afterwards.
 */
#ifndef BASE_CMPREPORT_H
#define BASE_CMPREPORT_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A report line: severity 1 error, 2 warning, 3 note, 0 plain, and the
 * text without a head. */
typedef void (*CMPREPORTHOOK)(int severity, const char *line);

void cmp_setreporthook(CMPREPORTHOOK hook);
CMPREPORTHOOK cmp_reporthook(void);

/* Numbered messages of the host procedure's own message group.  Where the
 * library only sets the compile status word (a call with the wrong number
 * of operands, an analysis record that cannot be made, a generated name
 * too long), a host with a message group of its own (the compiler module)
 * also names the fault; the library's build has no such hook and stays
 * silent.  Installed like the report hook: once, at load.  Each text is a
 * length and bytes. */
typedef struct CMPMSGTEXT {
    const char *text;
    int64_t len;
} CMPMSGTEXT;
typedef void (*CMPHOSTMSGHOOK)(int number, int ntexts, const CMPMSGTEXT *texts);

void cmp_sethostmsghook(CMPHOSTMSGHOOK hook);
/* Issues message number with up to four NUL-terminated texts (null ends
 * the list early); 1 when a hook took it, 0 in a build without one. */
int cmp_hostmsg(int number, const char *t1, const char *t2, const char *t3, const char *t4);
/* A source position (line * 256 + column, the true column past 254 kept
 * beside it: base/cmpcolumn.h) as the text "line L, column C"; "line L"
 * when the column is not known. */
void cmp_srcpostext(int64_t srcpos, uint32_t widecol, char *buf, size_t room);

/* The memory report of a compile state: a heading and one line per group
 * of its usage counters, then the total.  Nothing without a report hook.
 * Groups: Differentiation (the derivative pools), Symbol Table (symbols and
 * their parts, names, arguments, lists, arrays), Operation Tree,
 * Statements, Parsing (every record without a kind of its own), Data flow
 * (the analysis pool), Code Generation (run-time records, the program and
 * its export), Program Data Vector.  The statement text store is in no
 * group. */
void cmpmemrpt(CMPSTATE *cs);

/* A MEMTRACE point: when the compile state's MEMTRACE switch is on and a
 * report hook is installed, the line text and, with report set, the memory
 * report.  The caller refreshes the counters of its own pools first. */
void cmp_memtrace(CMPSTATE *cs, const char *text, int report);

/* The bytes a kernel pool holds (the kernel's numbered service 19); 0 for
 * a null pool or when the kernel does not answer. */
int64_t cmp_poolbytes(QKPool *pool);

#ifdef __cplusplus
}
#endif

#endif /* BASE_CMPREPORT_H */
