/*
 * cmpdbgapi.h - the interactive debugger's exported entries: the switch
 * and connection settings of a compile state, the session's start and end,
 * and the run-time hooks that programs generated with the debugger on call
 * (CMPDEBUG and the stack hooks, bound by name in codegen/cmproutines.cpp).
 */
#ifndef DEBUGGER_CMPDBGAPI_H
#define DEBUGGER_CMPDBGAPI_H

#include "base/cmpstate.h"
#include "runtime/cmprt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Switches the debugger on: 0, or 1 without a compile state (the display
 * name is not kept). */
int cmpdbgenable(CMPSTATE *cs, const char *name, int len);
/* 1 when the settings are complete (on, a host, a port), else 0. */
int cmpdbg_enabled(CMPSTATE *cs);
/* "TOKEN@HOST", 32 token bytes: 0; 998 for another form; -1 out of memory. */
int cmpdbgsethoststr(GCMP *ctx, const char *text, int len);
/* Keeps an opaque server context: 0, or 1 when either argument is null. */
int cmpdbgsetkavactx(CMPSTATE *cs, void *serverctx);
/* Every later hook of the compiler's session returns at once. */
void cmpdebug_destroy(GCMP *ctx);
/* Attaches the compiler's program to the session (made when none exists):
 * 0, 998 out of memory, or the kernel's status of the session identifier. */
int cmpdbginit(GCMP *ctx);
/* Drops the reference of a purged program; the last one ends the session. */
void debug_quit(GCMP *ctx);
/* The statement filter of the compiler's session (base/cmpstate.h), which
 * stays put while the program lives; null when it has no session. */
CMPDBGFILTER *cmpdbg_filter(GCMP *ctx);

void cmpqkg_debug(CMPTHREAD *t, CMPSTMT *st, void *clock);
void cmpqkg_debug_end(CMPTHREAD *t);
void cmpqkg_debug_stackpushf(CMPTHREAD *t, int kind);
void cmpqkg_debug_stackpushl(CMPTHREAD *t, int unused);
void cmpqkg_debug_stackpopf(CMPTHREAD *t);
void cmpqkg_debug_stackpopl(CMPTHREAD *t);
void cmpqkg_debug_var_changed(CMPSYM *sym);
/* Pushes the frame of a method that a RUNMETHOD statement runs. */
void cmpqkg_debug_method(CMPTHREAD *t, void *method);

#ifdef __cplusplus
}
#endif

#endif /* DEBUGGER_CMPDBGAPI_H */
