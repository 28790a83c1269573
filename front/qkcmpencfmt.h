/*
 * qkcmpencfmt.h - QKCMP words that change a compiler's session encoding and
 * reach its formats (words 132-134).
 */
#ifndef FRONT_QKCMPENCFMT_H
#define FRONT_QKCMPENCFMT_H

#include <stdint.h>

#include "front/qkcmpobj.h"
#include "qkefmt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Descriptor of an in-memory format document: 32 bytes of tag (the wide
 * text "INMEMX64" or "INMEMORY", or zero in a descriptor made here), the
 * document's text and its length in bytes, then the kind (27). */
#define CMPFMTXML_KIND_INMEMORY 27
typedef struct CMPFMTXMLDESC {
    char tag[32];
    const void *text;
    int64_t bytes;
    int32_t kind;
    int32_t pad_;
} CMPFMTXMLDESC;

/* Switches the compiler to encoding cei: new transcoders and string handle,
 * the old ones released.  1 with an error in the journal (the compiler keeps
 * its encoding) when they cannot be made; 0 otherwise, and without a
 * compiler. */
int qkcmp_setcei(QKCMP *obj, int32_t cei);
/* Gives the compiler's formats the descriptor of an in-memory format
 * document: an "INMEMX64" descriptor as it is, an "INMEMORY" one copied
 * into a new descriptor, any other argument taken as the document itself
 * (len wide characters).  1 without a compiler or when the new descriptor
 * cannot be allocated from the QKCMP pool. */
int qkcmp_setfmtxml(QKCMP *obj, const CMPFMTXMLDESC *desc, int64_t len);
/* cmpfmt_loadTheFormat on the wide name (upper-cased in place); null
 * without a compiler or name. */
const QKFormat *qkcmp_loadformat(QKCMP *obj, QKChar *name, int64_t len, int kind);

#ifdef __cplusplus
}
static_assert(sizeof(CMPFMTXMLDESC) == 56, "the descriptor's fixed layout");
#endif

#endif /* FRONT_QKCMPENCFMT_H */
