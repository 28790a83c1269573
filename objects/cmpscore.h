// Score models: the buffers a model exchanges one row through (score
// variables, variable lists, schemas, score PDVs), the per-thread score
// records that deploy a model file on every worker thread through the
// kernel's score-model extension "qkaslib", and the object type "veltro"
// whose SCORE method evaluates the model on program variables.
//
// Everything here is made on the compiling thread while a SCORE call site
// is set up; at run time each worker thread touches only its own record,
// buffers and model copy.
#pragma once

#include "base/cmpstate.h"
#include "qkaslib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes (score-model message group). */
#define QKDM_NOMEM              0x91FFF001u
#define QKDM_NO_ARG1            0x91FFF004u
#define QKDM_BAD_ARG1           0x91FFF006u
#define QKDM_VELTRO_LOADED1     0x91FFF008u
#define QKDM_VELTRO_NOTLOADED1  0x91FFF00Bu
#define QKDM_VELTRO_NOTLOADED3  0x91FFF00Du
#define QKDM_NO_INPUT           0x91FFF00Eu
#define QKDM_NO_OUTPUT          0x91FFF00Fu
#define QKDM_DATA_TYPE_LONG     0x91FFF014u
#define QKDM_DATA_TYPE          0x91FFF015u
#define QKDM_SCORE_INPUT        0x91FFF016u
#define QKDM_SCORE_OUTPUT       0x91FFF017u
#define QKDM_DESCRIBE           0x91FFF018u
#define QKDM_NO_SCORE_OBJ       0x91FFF019u
#define QKDM_TYPE_MISMATCH      0x91FFF01Bu
#define QKDM_NUMERIC            0x91FFF01Cu
#define QKDM_CHARACTER          0x91FFF01Du
#define QKDM_UNKNOWN_TYPE       0x91FFF01Eu
#define QKDM_NO_MODEL           0x91FFF01Fu
#define QKDM_INITIALIZED        0x91FFF020u
#define QKDM_NO_TP              0x91FFF021u
#define QKDM_BAD_OPT_NARG       0x91FFF027u
#define QKDM_BAD_OPT_ARG1       0x91FFF028u
#define QKDM_BAD_OPT_ARG2       0x91FFF029u
#define TMDM_SETOPTION          0x91FFF02Au
#define QKDM_ERROR_QKASLIB      0x91FFF037u

/* Data types of a score variable. */
enum { DM_NUMERIC = 1, DM_CHARACTER = 128 };

/* One column of a buffer. */
typedef struct DMVAR {
    int32_t attr;
    int32_t pad_;
    char *name;
    int32_t namelen;
    int32_t pad2_;
    QKChar *wname;
    int32_t wnamelen;
    int32_t type;
    int64_t length;
    int64_t offset;
    CMPSYM *sym;
} DMVAR;

typedef struct DMVARLIST {
    int32_t count;
    int32_t pad_;
    DMVAR **ptrs;
    int64_t size;
    QKPool *pool;
    DMVAR *entries;
    int32_t capacity;
    int32_t pad2_;
} DMVARLIST;

typedef struct DMSCHEMA {
    DMVARLIST *(*getvars)(struct DMSCHEMA *);
    QKPool *pool;
    void *enc;
    void *dec;
    DMVARLIST *vars;
} DMSCHEMA;

struct DMSCORE;

typedef struct DMPDV {
    void (*init)(struct DMPDV *);
    DMSCHEMA *(*schema)(struct DMPDV *);
    int (*buffer)(struct DMPDV *, void **);
    int (*isoutput)(struct DMPDV *);
    struct DMSCORE *owner;
    QKPool *pool;
    int32_t nvars;
    int32_t pad_;
    char *buf;
    int64_t bufsize;
    DMSCHEMA *sch;
    int64_t flags;
} DMPDV;

enum { DMPDV_FROMCB = 0x2, DMPDV_OUTPUT = 0x4, DMPDV_OUTPUT2 = 0x8 };

/* Buffers and schemas. */
int64_t dmGetValueRawSize(int32_t type, const char *value);
QKStatus dmVarListNew(QKPool *pool, DMVARLIST **out, int32_t capacity);
int dmVarListFree(DMVARLIST *list);
QKStatus dmVarListAdd(DMVARLIST *list, const DMVAR *var);
QKStatus dmVarListAddWithOffset(DMVARLIST *list, const DMVAR *var, int64_t offset);
DMSCHEMA *SchemaNew(QKPool *pool, void *enc, void *dec);
QKStatus SchemaAddVar(DMSCHEMA *schema, const DMVAR *var);
void SchemaFree(DMSCHEMA *schema);
DMVARLIST *SchemaGetVarList(DMSCHEMA *schema);
DMVAR *SchemaFindVar(DMSCHEMA *schema, const char *name, int64_t len);
QKStatus SchemaFindCommonVars(QKPool *pool, DMSCHEMA *a, DMSCHEMA *b, DMVARLIST **outa, DMVARLIST **outb);
QKStatus varListToSchema(struct DMSCORE *score, const QKAsVarNode *list, DMSCHEMA *schema, QKJournal *jnl);
DMPDV *PDVNew(struct DMSCORE *score, DMSCHEMA *schema, int kind, QKStatus *status);
DMPDV *PDVClone(struct DMSCORE *score, DMPDV *from);
void PDVFree(DMPDV *pdv);
DMSCHEMA *PDVGetSchema(DMPDV *pdv);
int PDVGetUPDVs(DMPDV *pdv, void **buf);
int PDVIsOutput(DMPDV *pdv);
void PDVInit(DMPDV *pdv);

/* Callbacks a caller of the score records supplies. */
typedef QKStatus (*DMALLOCCB)(struct DMSCORE *, void *ctx[2], DMPDV *, void **buf);
typedef QKStatus (*DMFREECB)(struct DMSCORE *, void *ctx[2], DMPDV *, void *buf);
typedef QKStatus (*DMSYMCB)(struct DMSCORE *, void *ctx[2], DMPDV *, DMVAR *, int32_t index);
typedef QKStatus (*DMFILLCB)(struct DMSCORE *, void *ctx[2], DMPDV *);
typedef QKStatus (*DMOUTCB)(struct DMSCORE *, void *ctx[2], DMPDV *);

typedef struct DMCREATE {
    QKPool *pool;
    void *locale;
    int32_t encoding;
    int32_t pad_;
    DMALLOCCB alloc;
    DMFREECB release;
    DMSYMCB symbol;
    DMFILLCB fill;
    DMOUTCB output;
} DMCREATE;

/* The set-up record of one thread. */
typedef struct DMSETUP {
    QKChar *path;
    int64_t pathlen;
    void *ctx[2];
    DMPDV *in;
    DMPDV *out;
} DMSETUP;

typedef struct DMFACTORY {
    QKStatus (*create)(struct DMFACTORY *, struct DMSCORE **, const DMCREATE *, QKJournal *, void *, int32_t);
    QKPool *pool;
} DMFACTORY;

/* A score record: one per worker thread.  Callers use the slots only. */
typedef struct DMSCORE {
    QKStatus (*setup)(struct DMSCORE *, DMSETUP *, QKJournal *);
    QKStatus (*deploy)(struct DMSCORE *, struct DMSCORE *first, DMSETUP *, QKJournal *);
    QKStatus (*setoption)(struct DMSCORE *, const QKChar *name, int64_t len, const double *value, QKJournal *);
    QKStatus (*calculate)(struct DMSCORE *);
    QKStatus (*modelname)(struct DMSCORE *, QKChar **name, int64_t *len);
    QKStatus (*destroy)(struct DMSCORE *);
    QKStatus (*encoding)(struct DMSCORE *, int32_t *out);
    QKStatus (*key)(struct DMSCORE *, int32_t *len, void **ptr);
    QKStatus (*image)(struct DMSCORE *, int64_t *size, void **image, QKJournal *);
    DMFACTORY *factory;
    QKPool *pool;
    void *locale;
    int32_t encoding_;
    int32_t pad_;
    void *enc;
    void *dec;
    DMALLOCCB alloc;
    DMFREECB release;
    DMSYMCB symbol;
    DMFILLCB fill;
    DMOUTCB output;
    void *cbctx[2];
    int64_t calls;
    void *modelimage;
    int64_t imagesize;
    QKChar *path;
    int64_t pathlen;
    QKChar *mname;
    int64_t mnamelen;
    QKAsModel *model;
    QKAsIORec *io;
    DMVARLIST *commonin;
    DMVARLIST *commonout;
    DMPDV *in;
    DMPDV *out;
    int64_t flags;
    void *optrec;
    QKAsOptionSet *optset;
    QKAsInterface *service;
    GCMP *gcmp; /* for the lock-down check of the model path */
} DMSCORE;

/* Flags of a score record: 0x1 the record read the image and frees it;
 * DMSCORE_REPORTED the last failure of set-up is in the journal already. */
#define DMSCORE_REPORTED 0x100

DMFACTORY *dmcmpCreate(void);
int dmcmpRelease(DMFACTORY *factory);
QKStatus dmcmpScoreCreate(DMFACTORY *factory, DMSCORE **out, const DMCREATE *create, QKJournal *jnl, void *locale,
                          int32_t encoding);

/* The object type "veltro". */
int cmpinstall_score_object(GCMP *ctx);

#ifdef __cplusplus
}
#endif
