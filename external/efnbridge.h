/*
 * efnbridge.h - the external-library bridge: functions declared BRIDGE run
 * in a child process (the bridge program, which loads the library), one
 * child per worker thread and library version, reached over two pipes.
 *
 * The bridge table belongs to the client: one 248-byte record per worker
 * thread in thread-number order, zero-filled, handed to the library as the
 * user data of the installed routine "__DvkExtBridge".  LoadLibrary,
 * UnloadLibrary, SetVersion and every bridged call share it; each thread
 * touches only its own record, so no lock is needed.  A client ends the
 * children left in its table with efn_bridgepurge when it is done.
 *
 * Wire (host byte order; "child" is the bridge program):
 *   handshake       child -> parent  int32 status: 0 loaded, -105 not loaded
 *   name length     parent -> child  int32 n + 2
 *   name            parent -> child  the function name and "_T"
 *   name answer     child -> parent  int32 0 found, else not
 *   each input      parent -> child  [uint64 count, pointers only] data
 *                   (an output-only pointer: its uint64 room alone, in
 *                   its place among the inputs)
 *   return code     child -> parent  int32, 0 success (nothing follows else)
 *   result          child -> parent  8 double/long, 4 int, 1 char
 *   each output     child -> parent  [uint64 count, pointers only] data
 * Inputs are the arguments with the input bit (or with neither bit), outputs
 * those with the output bit: an UPDATE argument goes both ways.
 */
#ifndef EXTERNAL_EFNBRIDGE_H
#define EXTERNAL_EFNBRIDGE_H

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { EFN_BRIDGE_VERSIONS = 20 };

typedef struct EFNBRIDGEENTRY {
    int32_t pid;   /* the child, 0 none */
    int32_t rfd;   /* parent's end of the pipe from the child's standard output */
    int32_t wfd;   /* parent's end of the pipe to the child's standard input */
} EFNBRIDGEENTRY;

typedef struct EFNBRIDGETHREAD {
    EFNBRIDGEENTRY entry[EFN_BRIDGE_VERSIONS];
    int32_t version;  /* the thread's current version (SetVersion) */
    int32_t form;     /* 1: the bridge program lies beside the running program */
} EFNBRIDGETHREAD;    /* 248 bytes */

/* Return codes a child may send instead of a function's answer. */
enum {
    EFN_BRIDGE_RC_SIGNAL = -1,
    EFN_BRIDGE_RC_LENSEND = -101,
    EFN_BRIDGE_RC_TOOLONG = -102,
    EFN_BRIDGE_RC_NAMESEND = -103,
    EFN_BRIDGE_RC_NOTFOUND = -104,
    EFN_BRIDGE_RC_NOLIB = -105
};

/* The longest wire name a bridge program accepts. */
enum { EFN_BRIDGE_MAXNAME = 4096 };

/* How long a child sent SIGTERM has to end (in steps of 10 ms) before it is
 * sent SIGKILL: a library whose exit handlers or SIGTERM handler wait must
 * not hold up the process that ends it. */
enum { EFN_BRIDGE_TERMSTEPS = 200 };

/* Ends one entry's child: both descriptors closed, the child sent SIGTERM,
 * then SIGKILL when it has not ended within the bound, and waited for; the
 * entry left empty. */
static inline void efn_bridgeend(EFNBRIDGEENTRY *e) {
    if (e->rfd > 0) close(e->rfd);
    if (e->wfd > 0) close(e->wfd);
    e->rfd = e->wfd = 0;
    if (e->pid > 0) {
        const struct timespec step = {0, 10 * 1000 * 1000};
        int ended = 0;
        kill(e->pid, SIGTERM);
        for (int i = 0; i < EFN_BRIDGE_TERMSTEPS && !ended; i++) {
            const pid_t w = waitpid(e->pid, 0, WNOHANG);
            if (w == e->pid || (w < 0 && errno != EINTR)) ended = 1;
            else nanosleep(&step, 0);
        }
        if (!ended) {
            kill(e->pid, SIGKILL);
            while (waitpid(e->pid, 0, 0) < 0 && errno == EINTR) {
            }
        }
    }
    e->pid = 0;
}

/* Ends every child of a table of n thread records. */
static inline void efn_bridgepurge(EFNBRIDGETHREAD *table, int64_t n) {
    for (int64_t t = 0; table && t < n; t++)
        for (int v = 0; v < EFN_BRIDGE_VERSIONS; v++) efn_bridgeend(&table[t].entry[v]);
}

/* The run routine of a bridged function, called by generated code: f the
 * function entry, op the call, table the bridge table found when the call
 * was compiled, places null or one address per slot of op (result first):
 * where the running code holds that slot's value when it is not in the data
 * vector (a temporary kept in a C local), null for the others.  0, -1 after
 * a transfer or resource failure, 1 when an output array cannot take what
 * came back, or the child's nonzero code. */
int efnBridgeCall(void *f, void *op, void *thread, int lag, void *table, void **places);

/* Installs LoadLibrary, UnloadLibrary, SetVersion and __ExtBridge. */
struct GCMP;
int quelixlib_install(struct GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif /* EXTERNAL_EFNBRIDGE_H */
