/*
 * mlxml.h - the maplist XML reader: the library's small XML dialect read into
 * maplists through the kernel's XML extension "qkexml", and the typed readers
 * that take a maplist apart.
 *
 * The dialect: <S n="key">text</S> a string (the writers wrap the text in a
 * CDATA section), <N n="key">number</N> a number (".", or "." and a code,
 * for missing values), <L n="key">...</L> a nested maplist.  Only the first
 * character of an element name counts; the last attribute whose name begins
 * with "n" is the key; an element with the attribute "xmlns:xsi" adds
 * nothing.
 *
 * A maplist parser is made once (per compiler, per package) and reused: keys,
 * string values and nested maplists of every text it reads live in its pool
 * "MLUtils" until reset_xml_parser or delete_xml_parser.  xml_to_ml and
 * xml_to_ml_v instead read into the given maplist's own pool and free the
 * parser they make before returning.
 */
#ifndef BASE_MLXML_H
#define BASE_MLXML_H

#include <stdint.h>

#include "base/maplist.h"
#include "qkexml.h"
#include "qknls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of the open element. */
#define MLX_KIND_NONE   0
#define MLX_KIND_STRING 1
#define MLX_KIND_NUMBER 2

typedef struct MLXMLSTATE {
    int64_t depth;           /* nesting below the root; -1 before a root L */
    maplist *root;           /* root maplist of the current parse */
    int32_t kind;            /* MLX_KIND_* of the open element */
    int32_t empty;           /* empty-element flag of the last start event */
    int64_t cleared[2];      /* cleared on reset */
    int32_t vsmode;          /* 1: string elements become varying strings */
    int32_t pad_;
    QKTranscoder *decoder;   /* encoding 62 -> QKChar, for number texts */
    QKNumber *number;        /* the en_US number reader */
} MLXMLSTATE;

typedef struct MLPARSER {
    QKXmlHandlers handlers;  /* first: the XML service calls back with its address */
    QKXmlParser *xparser;    /* "XML2MLParser" */
    QKXmlInterface *ext;     /* the extension "qkexml" */
    QKJournal *jnl;          /* "TRNQIVXMLJRN" */
    QKPool *mlpool;          /* "MLUtils" */
    QKPool *callerpool;      /* the record and its state come from here */
    QKXmlConfig config;      /* encoding twice, pointer back to the handlers */
    MLXMLSTATE *state;
    QKPool *allocpool;       /* keys, values and nested maplists: mlpool or a caller's */
} MLPARSER;

/* A maplist parser from pool, or null (nothing is left behind).  enc >= 1 is
 * the text encoding; otherwise the kernel's session encoding. */
MLPARSER *init_xml_parser_enc(QKPool *pool, int32_t vsmode, int32_t enc);
MLPARSER *init_xml_parser(QKPool *pool, int32_t vsmode);
void delete_xml_parser(MLPARSER *p);
/* Reads the text (len <= 0: NUL-terminated) into ml, or into a new maplist in
 * the parser's pool when ml is null.  The maplist, or null when the text is
 * not well-formed, a value is bad or memory is short (entries read before the
 * failure stay). */
maplist *xml2ml(const char *text, int64_t len, maplist *ml, MLPARSER *p);
maplist *xml_to_ml(const char *text, int64_t len, maplist *ml);
maplist *xml_to_ml_v(const char *text, int64_t len, maplist *ml);
/* Forgets the maplists of earlier texts (their pool is emptied) and readies
 * the parser for the next text. */
void reset_xml_parser(MLPARSER *p);
QKPool *get_xml_parser_pool(MLPARSER *p);

/* Typed readers: store the value of the entry keyed key when it is of the
 * right kind and usable, else the default.  They never fail. */
void mlread_double(maplist *ml, const char *key, double *out, double dflt);
void mlread_long(maplist *ml, const char *key, int64_t *out, int64_t dflt);
void mlread_ulong(maplist *ml, const char *key, uint64_t *out, uint64_t dflt);
void mlread_int(maplist *ml, const char *key, int32_t *out, int32_t dflt);
void mlread_uint(maplist *ml, const char *key, uint32_t *out, uint32_t dflt);
void mlread_short(maplist *ml, const char *key, int16_t *out, int16_t dflt);
void mlread_ushort(maplist *ml, const char *key, uint16_t *out, uint16_t dflt);
void mlread_flag(maplist *ml, const char *key, uint8_t *out, uint8_t dflt);
void mlread_boolean(maplist *ml, const char *key, int32_t *out, int32_t dflt);
void mlread_string(maplist *ml, const char *key, const char **out, const char *dflt);
void mlread_char(maplist *ml, const char *key, char *out, char dflt);

/* The missing value of a missing code (1-28; 2 is the ordinary one). */
double mlx_missing_of_code(int code);

#ifdef __cplusplus
}
#endif

#endif /* BASE_MLXML_H */
