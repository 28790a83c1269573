// What the run-time objects keep per compiler context: the kernel
// extensions behind dictionaries and hash objects, loaded by the first
// object that needs them and ended by the purge.
#pragma once

#include "qkbtree.h"
#include "runtime/cmprt.h"

/* GCMP.further slot of the objects' context record. */
#define CMPOBJ_GCMP_SLOT 3

struct CMPOBJCTX {
    QKBtreeInterface *btree;  /* "qkbtree" */
    QKEaaInterface *eaa;      /* "qkeaa" */
    QKEaiInterface *eai;      /* "qkeai" */
};

/* The record of a context, made when missing; null without memory. */
CMPOBJCTX *cmpobjctx(GCMP *ctx);
/* "qkbtree" of the context, loaded when not yet loaded; null when it
 * cannot be loaded. */
QKBtreeInterface *cmpobjctx_btree(GCMP *ctx);
/* Ends the extensions and frees the record. */
void cmpobjctx_end(GCMP *ctx);
