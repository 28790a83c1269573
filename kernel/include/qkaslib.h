/*
 * qkaslib.h - the kernel's score-model extension "qkaslib": gradient-boosted
 * tree models as the tree engine (XGBoost) saves them, evaluated one row at
 * a time.
 *
 * The engine's library is opened the first time a client loads this
 * extension (never at process start), by the path the build found; a kernel
 * that cannot open it answers null to the load.  Only the engine's own model
 * files are read: the image is what the engine saves (JSON, or its binary
 * forms); nothing else is scored.
 *
 * A model's inputs are its feature names (f0, f1, ... when the model has
 * none), all numeric; its outputs are PREDICTION, or PREDICTION1 ..
 * PREDICTIONk when a row gives k values.  A missing input goes to the
 * engine as NaN.  Each model owns one engine object evaluated on one
 * thread (nthread 1); copies made by copyModel are evaluated at the same
 * time on different threads.  Options are engine parameters: a name and a
 * number.
 */
#ifndef QKASLIB_H
#define QKASLIB_H

#include "qkkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QKAS_E_IMAGE   0x803FC3B8u /* the image is not a model the engine reads */
#define QKAS_E_PREDICT 0x803FC3B9u /* the engine could not evaluate the row */
#define QKAS_E_OPTION  0x803FC3BAu /* the engine refused the option */

/* Property codes of getProperty; action code of perform. */
#define QKAS_ACT_SCORE    12  /* evaluate the row in the input buffer */
#define QKAS_PROP_ENCODING 265 /* 4 bytes: the model's encoding (0: none) */
#define QKAS_PROP_IO      272 /* 8 bytes: address of the model's I/O record */
#define QKAS_PROP_KEY     276 /* 8 bytes: address of the key record, or null */

/* One variable of a model's input or output list. */
typedef struct QKAsVarNode {
    int32_t type;   /* 1 numeric; 0 or 2 character */
    int32_t role;   /* 1 and 26 are not data columns */
    int32_t attr;   /* handed on, not interpreted */
    int32_t pad_;
    const QKChar *name;
    int32_t namelen; /* characters */
    int32_t pad2_;
    int64_t length;  /* bytes in a buffer */
    struct QKAsVarNode *next;
} QKAsVarNode;

/* Where the rows lie: set by the caller before prepare. */
typedef struct QKAsIORec {
    void *inbuf;
    int64_t insize;
    int64_t outsize;
    void *outbuf;
    void *longdesc; /* array of QKAsLongDesc, when the model uses them */
} QKAsIORec;

typedef struct QKAsLongDesc {
    const void *addr;
    int64_t len;
    int64_t w0, w1;
    uint8_t missing;
    uint8_t pad_[55];
} QKAsLongDesc;

typedef struct QKAsShortDesc {
    const void *addr;
    int64_t len;
    int64_t word;
    uint8_t missing;
    uint8_t pad_[7];
} QKAsShortDesc;

typedef struct QKAsInVar {
    int64_t offset; /* in the input buffer */
} QKAsInVar;

typedef struct QKAsOutVar {
    int64_t offset;   /* in the output buffer */
    int64_t inoffset; /* of the input variable of the same name, or -1 */
    uint8_t rest_[752];
} QKAsOutVar;

typedef struct QKAsModel QKAsModel;
typedef struct QKAsOptionSet QKAsOptionSet;

typedef struct QKAsActions {
    QKStatus (*perform)(QKAsModel *m, int32_t action, int64_t zero1, int64_t zero2);
    QKStatus (*getProperty)(QKAsModel *m, int32_t code, void *out, int64_t size);
} QKAsActions;

#define QKAS_MF_LONGDESC 0x80 /* the long-form input descriptors are used */
#define QKAS_MF_OWNOUT   0x20 /* the output buffer is of the second kind */

struct QKAsModel {
    void *pool;
    const QKAsActions *actions;
    struct {
        const void *image;
        int64_t size;
    } source;
    int32_t nin;
    int32_t pad_;
    QKAsInVar **in;
    int32_t nout;
    int32_t pad2_;
    QKAsOutVar *out;
    void *optrec;
    uint8_t flags;
    uint8_t pad3_[7];
    QKAsShortDesc *shortdesc;
    void *service;
    void *impl; /* the extension's own state */
};

typedef struct QKAsInterface {
    QKExtHeader hdr;
    /* A new model without image; it takes the option set's options. */
    QKAsModel *(*createModel)(void *self, QKJournal *jnl, void *locale, int32_t encoding, int64_t zero,
                              QKAsOptionSet *opts, int64_t zero2);
    /* Builds the engine's model from an image (the bytes stay the caller's). */
    QKStatus (*loadImage)(void *self, QKAsModel *m, const void *image, int64_t size);
    /* A model of its own for another thread, from a loaded one. */
    QKAsModel *(*copyModel)(void *self, QKAsModel *m, QKJournal *jnl);
    /* The variable lists (owned by the model). */
    QKAsVarNode *(*inputVars)(void *self, QKAsModel *m);
    QKAsVarNode *(*outputVars)(void *self, QKAsModel *m);
    /* 1 in *longform when the long-form descriptors are wanted. */
    QKStatus (*descriptorKind)(void *self, QKAsModel *m, uint8_t *longform);
    /* Called once the I/O record is filled. */
    QKStatus (*prepare)(void *self, QKAsModel *m, int64_t *out);
    void (*destroyModel)(void *self, QKAsModel *m);
    /* Option sets: made once per caller, given to the models it makes; an
     * option set on a set reaches every model that took it. */
    QKStatus (*createOptionSet)(void *self, QKAsOptionSet **set, void **optrec, QKJournal *jnl);
    QKStatus (*setOption)(void *self, QKAsOptionSet *set, const QKChar *name, size_t len, const double *value);
    /* Attaches a set to a model made without one (its options then apply). */
    QKStatus (*takeOptions)(void *self, QKAsModel *m, QKAsOptionSet *set);
    void (*freeOptionSet)(void *self, QKAsOptionSet *set);
} QKAsInterface;

void *qkaslibCreateExtension(QKHandle *h, QKJournal *jnl);

#ifdef __cplusplus
}
#endif

#endif /* QKASLIB_H */
