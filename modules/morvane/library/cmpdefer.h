/*
 * cmpdefer.h - the deferral list of a library function: the records of its
 * body as one read used them, kept so that a later compile is handed the
 * same records without reading the data set again (cmpinxmlcat).
 */
#ifndef MODULES_MORVANE_LIBRARY_CMPDEFER_H
#define MODULES_MORVANE_LIBRARY_CMPDEFER_H

#include <stdint.h>

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One record kept by cmpinxmlcat: a Symbol, Statement or Statement Source
 * record used by a read, its value as read (decoded), and whether that
 * value is XML (parsed again on a replay). */
typedef struct CMPDEFERREC {
    struct CMPDEFERREC *next;
    char *type;
    int64_t typelen;
    char *subtype;
    int64_t subtypelen;
    char *value;
    int64_t valuelen;
    uint8_t isxml;
    uint8_t pad_[7];
} CMPDEFERREC;

/* The deferral list of a library function's entry.  Its nodes and texts
 * come from pool, which the owner gives and which must live as long as the
 * list (the entry's): the list outlives the compile that read it. */
typedef struct CMPDEFERLIST {
    CMPDEFERREC *head;
    CMPDEFERREC *tail;
    int64_t count;
    QKPool *pool;
    uint8_t encoded;        /* the records were stored encoded (the body stays hidden) */
    uint8_t pad_[7];
} CMPDEFERLIST;

#ifdef __cplusplus
}
#endif

#endif /* MODULES_MORVANE_LIBRARY_CMPDEFER_H */
