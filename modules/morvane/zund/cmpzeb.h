/*
 * cmpzeb.h - metadata scoring: scoring functions made from the mining
 * results of a metadata repository, reached through the metadata client
 * (an appendage bound by id 0x20204, sub-table 516; outside this system:
 * the stand-in kernel has none, and tests register a fake one).
 *
 * A load declares one subroutine per mining result, with the result's input
 * columns, then its output columns as arguments (outputs are OUTARGS); the
 * subroutine is compiled from the result's stored scoring code only when a
 * program that calls it finishes parsing (cmpzeb_loadfunc, from the
 * end-of-parse resolution).
 *
 * Records of the metadata client.  The connection record's parameter block
 * is what the client's connect operation (516/2: kernel handle, block,
 * address of the connection handle) reads; a connection handle begins with
 * the client's table of operations, called by 8-byte slot:
 *   29 release(connection)
 *   30 request(connection, CMPZEBREQBLK *)                       status
 *   31 release the reply(connection, CMPZEBREQBLK *)
 *   32 repository(connection, name, length, void **repository)   status
 *   62 query(connection, repository id, length, query, length, 128,
 *      CMPZEBQUERY **result)                                       status
 *   65 release a query result(connection, CMPZEBQUERY *)
 * A repository handle begins with the repository identifier (text, then a
 * 32-bit length).
 */
#ifndef MODULES_MORVANE_CMPZEB_H
#define MODULES_MORVANE_CMPZEB_H

#include <stddef.h>
#include <stdint.h>

#include "base/cmpfuncrec.h"
#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The connect operation's parameter block (224 bytes). */
typedef struct CMPZEBPARM {
    const char *server;      /* 0 */
    int32_t serverlen;       /* 8 */
    int32_t port;            /* 12 */
    const char *user;        /* 16 */
    int32_t userlen;         /* 24 */
    int32_t pad0_;
    const char *password;    /* 32 */
    int32_t passwordlen;     /* 40 */
    uint8_t pad1_[32];
    char protocol[8];        /* 76: blank padded */
    uint8_t pad2_[20];
    const char *repository;  /* 104 */
    int32_t repositorylen;   /* 112 */
    uint8_t pad3_[84];
    void *conn;              /* 200: written by connect */
    void *repo;              /* 208: written by the repository lookup */
    struct CMPZEBCONN *next; /* 216: next record of the connection cache */
} CMPZEBPARM;

/* A connection record: the state's own, or a cached one of the context
 * (server and repository texts inside the record). */
typedef struct CMPZEBCONN {
    int64_t word0;
    CMPZEBPARM p;
    uint8_t cached;          /* a record of the context's connection cache */
    uint8_t ownserver, ownuser, ownpassword, ownrepository; /* texts from malloc */
    uint8_t pad_[3];
} CMPZEBCONN;

/* Request block of slots 30 and 31 (64 bytes). */
typedef struct CMPZEBREQBLK {
    const char *request;
    int64_t requestlen;
    const char *reply;       /* written by the client */
    int64_t replylen;
    int32_t one;             /* 1 */
    uint8_t zero_[28];
} CMPZEBREQBLK;

/* A query result of slot 62 (given back with slot 65). */
typedef struct CMPZEBQUERY {
    const char *text;
    int64_t len;
} CMPZEBQUERY;

/* The operations of the client's table by slot, as the function types the
 * client defines them with and this module calls them by (the connection
 * handle is opaque to both signatures). */
typedef void CMPZEBRELEASEOP(void *conn);                                    /* 29 */
typedef intptr_t CMPZEBREQUESTOP(void *conn, CMPZEBREQBLK *b);               /* 30 */
typedef void CMPZEBREPLYDONEOP(void *conn, CMPZEBREQBLK *b);                 /* 31 */
typedef intptr_t CMPZEBREPOSITORYOP(void *conn, const char *name, int64_t len, void **repository); /* 32 */
typedef intptr_t CMPZEBQUERYOP(void *conn, const char *repoid, int64_t idlen, const char *query, int64_t qlen,
                               int64_t room, CMPZEBQUERY **result);         /* 62 */
typedef void CMPZEBQUERYDONEOP(void *conn, CMPZEBQUERY *q);                  /* 65 */

/* The repository handle's head. */
typedef struct CMPZEBREPO {
    const char *id;
    int32_t idlen;
} CMPZEBREPO;

/* A counted text: room (length + 1, or 0), length, bytes. */
typedef struct CMPZEBTEXT {
    int64_t cap;
    int64_t len;
    char *text;
} CMPZEBTEXT;

#define CMPZEB_IDLEN 17
#define CMPZEB_COLNAME 32
#define CMPZEB_FNNAME 39

typedef struct CMPZEBCOL {
    char id[CMPZEB_IDLEN + 1];
    char name[CMPZEB_COLNAME + 1];
    int32_t namelen;
    CMPZEBTEXT desc;
    int32_t ischar;
    int32_t length;
    struct CMPZEBCOL *next;
} CMPZEBCOL;

typedef struct CMPZEBRESULT {
    CMPZEBTEXT name;
    char fname[CMPZEB_FNNAME + 1];
    CMPZEBTEXT stamp;
    CMPZEBTEXT desc;
    char id[CMPZEB_IDLEN + 1];
    char textstore[CMPZEB_IDLEN + 1];
    char intable[CMPZEB_IDLEN + 1];
    char outtable[CMPZEB_IDLEN + 1];
    int64_t nout;
    CMPZEBCOL *outhead, *outtail;
    int64_t nin;
    CMPZEBCOL *inhead, *intail;
    char *source;
    int64_t sourcelen;
    CMPFUNC *fn;
    struct CMPZEBRESULT *next;
} CMPZEBRESULT;

/* A request entry: the mining result's Name, the function name wanted (or
 * a zero length: the generated name is written back), a folder path. */
typedef struct CMPZEBREQ {
    struct CMPZEBREQ *next;
    int64_t cap;             /* room of name */
    int64_t namelen;
    const char *name;
    int64_t reserved;
    int64_t fnlen;
    char *fn;
    int64_t fncap;           /* room of fn; 0: fn points into a mining result */
    int64_t pathlen;
    const char *path;
} CMPZEBREQ;

/* A scoring function's origin (CMPFUNC.further[CMPZEB_FN_SLOT]). */
#define CMPZEB_FN_SLOT 7
typedef struct CMPZEBFN {
    CMPZEBCONN *conn;
    CMPZEBTEXT stamp;
    char id[CMPZEB_IDLEN + 1];
    CMPZEBRESULT *result;
    uint64_t serial;         /* the serial of the state that declared it */
} CMPZEBFN;

typedef struct CMPZEBSTATE CMPZEBSTATE;

/* The scoring fields of a step's context (CMPSTEP.further[CMPSTEP_ZEB]). */
typedef struct CMPZEBCTX {
    CMPZEBSTATE *state;
    uint8_t owned;           /* the state ends with the context */
    uint8_t options;         /* bits 0 and 1 trace, bit 2 timing */
    uint8_t pad_[6];
    CMPZEBREQ *reqhead, *reqtail;
    CMPZEBCONN *cachehead, *cachetail;
} CMPZEBCTX;

/* The context's scoring fields, made on first use with make (null without a
 * step or memory). */
CMPZEBCTX *cmpzeb_ctx(GCMP *ctx, int make);
/* The scoring state's end with its context (one step of cmpctx_term). */
void cmpzeb_ctxend(GCMP *ctx);

/* State, options and connection. */
CMPZEBSTATE *cmpzeb_new(GCMP *ctx, int options);
int cmpzeb_config(CMPZEBCONN *c, int options);
CMPZEBSTATE *cmpzeb_attach(GCMP *ctx, CMPZEBCONN *c);
CMPZEBCONN *cmpzeb_srcfind(GCMP *ctx, struct QKPool *pool, const char *server, int64_t serverlen,
                           const char *protocol, int32_t port, const char *repository, int64_t repositorylen);
void cmpzeb_term(CMPZEBSTATE *s);
/* Connects the record (client, then repository): 0 when both handles are
 * there. */
int cmpzeb_connectrec(CMPZEBSTATE *s, CMPZEBCONN *c);

/* Requests and the reply walk. */
int cmpzeb_fetchall(CMPZEBSTATE *s, CMPZEBCONN *c);
int cmpzeb_query(CMPZEBSTATE *s, CMPZEBCONN *c, CMPZEBREQ *list);
int cmpzeb_parse(CMPZEBSTATE *s, CMPZEBRESULT *cur, int mode, int trace);
CMPZEBRESULT *cmpzeb_results(CMPZEBSTATE *s);
int cmpzeb_folderpath(CMPZEBSTATE *s, const char *id, int64_t idlen, char *buf, int64_t size);

/* Scoring functions. */
CMPZEBSTATE *cmpzeb_loadall(GCMP *ctx, CMPZEBSTATE *s, int options, void *env, int keep);
CMPZEBSTATE *cmpzeb_connect(GCMP *ctx, CMPZEBSTATE *s, CMPZEBREQ *list, int options);
CMPZEBSTATE *cmpzeb_request(GCMP *ctx, GCMP *optctx, void *unused1, void *unused2);
CMPZEBTEXT *cmpzeb_loadnames(GCMP *ctx, int64_t *count, void *unused, struct QKPool *pool);
CMPZEBTEXT *cmpzeb_loadfuncnames(GCMP *ctx, int64_t *count, void *unused, struct QKPool *pool);
int cmpzeb_register(CMPZEBSTATE *s, GCMP *ctx);
/* Compiles a scoring function the program calls: 0 when it is ready. */
int cmpzeb_loadfunc(CMPZEBSTATE *s, CMPFUNC *f, GCMP *ctx, int flag);

/* The statement actions' load of the data-set list's entries (action 56,
 * sub-action 21, value 10): 0, or 1 when no state could be had. */
struct CMPDSLNODE;
int cmpzeb_connectlist(GCMP *ctx, const struct CMPDSLNODE *list, int options);
/* The end-of-parse resolution's entry (base/cmppare.cpp). */
int cmpzeb_resolvefunc(CMPFUNC *f, GCMP *ctx);

/* For measuring the reply walk: a state with only its reply parser (no
 * options, no client, no context), and the walk of a reply in it. */
CMPZEBSTATE *cmpzeb_walkstate(void);
int cmpzeb_walk(CMPZEBSTATE *s, const char *reply, int64_t len, int mode);

/* Pieces with no state, for the tests. */
/* The function name of a mining result's name (29 characters at most,
 * names characters only, a leading digit made "_") into out[40]; its
 * length. */
int64_t cmpzeb_basename(const char *name, int64_t len, char *out);
/* The selection filter of a request entry (name and folder path); quotes
 * in the texts doubled.  Its length, or -1 when it does not fit room. */
int64_t cmpzeb_filter(const char *name, int64_t namelen, const char *path, int64_t pathlen, char *out,
                      int64_t room);
/* The scoring code of a stored text: the text after the RUN; that ends a
 * PROC step at its start (nothing without one), the whole text when it
 * has no PROC; letter case kept.  Offset and length into the text. */
void cmpzeb_cleantext(const char *text, int64_t len, int64_t *offset, int64_t *outlen);
/* 1 when the text is a name: a letter or _, then letters, digits, _. */
int cmpzeb_isname(const char *text, int64_t len);

#ifdef __cplusplus
}
static_assert(offsetof(CMPZEBPARM, port) == 12 && offsetof(CMPZEBPARM, password) == 32 &&
              offsetof(CMPZEBPARM, protocol) == 76 && offsetof(CMPZEBPARM, repository) == 104 &&
              offsetof(CMPZEBPARM, conn) == 200 && offsetof(CMPZEBPARM, next) == 216 && sizeof(CMPZEBPARM) == 224);
static_assert(sizeof(CMPZEBREQBLK) == 64);
#endif

#endif /* MODULES_MORVANE_CMPZEB_H */
