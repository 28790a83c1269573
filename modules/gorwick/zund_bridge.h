/*
 * zund_bridge.h - the analytic-server branch of the ZUND procedure: the
 * bridge interface "VopBridgeToKAV" through which a step hands its program
 * to the server's action set "zundact" (runProgram) or adds its functions
 * to a server function table (addRoutines, KAVOUTLIB=).
 *
 * The bridge lies outside the system: a kernel-registered interface (or,
 * when none is registered, the module "qorvopbr" that registers it).  The
 * procedure relies only on the records below: their method words, the tag,
 * the parameter keys and the results.
 */
#ifndef MODULES_GORWICK_ZUND_BRIDGE_H
#define MODULES_GORWICK_ZUND_BRIDGE_H

#include <stdint.h>

#include "modules/morvane/cmpstep.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZUND_BRIDGE_TAG 141516u /* 0x228CC */

struct ZundParmList;

/* The bridge interface: word 0 holds the tag (first 32 bits) and the
 * usable word (next 32 bits); method slot n is word n. */
typedef struct ZundBridge {
    uint32_t tag;
    uint32_t usable;
    void *word[39];
} ZundBridge;
#define ZUND_BRIDGE_LOADSET 12  /* (bridge, action-set name): 0 */
#define ZUND_BRIDGE_INVOKE  17  /* (bridge, request, list, step record, response callback): 0 */
#define ZUND_BRIDGE_RENDER  26  /* (bridge, response, template callback, context word): int */
#define ZUND_BRIDGE_NEWLIST 33  /* (bridge, connection word, 0, 0, ZundParmList **): 0 */

/* A parameter list, made by the bridge: method slot n is word n. */
typedef struct ZundParmList {
    void *word[24];
} ZundParmList;
#define ZUND_LIST_ADDTEXT 15    /* (list, key, text): 0 */
#define ZUND_LIST_ADDINT  16    /* (list, key, int64 value): 0 */
#define ZUND_LIST_ADDLIST 19    /* (list, key, list): 0 */

/* An action request: a zeroed record whose first word is the action name. */
typedef struct ZundActionRequest {
    const char *action;
    void *more[7];
} ZundActionRequest;

/* A response of an action: its kind first (7: a result table). */
typedef struct ZundResponse {
    int32_t kind;
    int32_t pad_;
    void *data;
} ZundResponse;

/* What the branch keeps of a step. */
typedef struct ZundServer {
    ZundBridge *bridge;     /* bound once per step */
    void *block;            /* the 408-byte block of a bridge this step loaded */
    GCMP *ctx;
    const CMPPROCOPTS *opts;
    char *code;             /* routine-code buffer (grown in steps of 128 bytes) */
    int64_t codesize, codelen;
} ZundServer;

/* Binds the bridge once per step and has it load the action set: 0 or the
 * failing status. */
intptr_t zund_bindbridge(ZundServer *step, const char *title, const char *actionset);
/* The response callback of both actions: -1 for no response, 0 for a
 * response other than a result table, else the render method's result
 * (9001 without a bridge). */
int zund_actionresponse(ZundServer *step, ZundResponse *response, void *unused, intptr_t context);
/* The output template of result tables. */
const char *zund_tabletemplate(void);

/* KAVOUTLIB=: every function the step defined is sent to the server table
 * (zundact.addRoutines).  0, or 1 when the server store failed (reported):
 * the step then ends with 1012 after its local work. */
int zund_serverstore(ZundServer *step);
/* DATA= or OUT= on the server: the program is run there
 * (zundact.runProgram).  0, or 1 after a reported failure. */
int zund_serverrun(ZundServer *step);
/* Gives back what the branch holds (the routine-code buffer, a loaded
 * bridge block). */
void zund_serverend(ZundServer *step);

#ifdef __cplusplus
}
#endif

#endif /* MODULES_GORWICK_ZUND_BRIDGE_H */
