// cmpstoreobj.h - which declared objects a stored or exported program cannot
// carry.
//
// A stored program (a program data set, an item store) keeps its
// statements, symbols and dictionaries, but not the declarations of hash
// objects, hash iterators or objects of a registered type (Python, score):
// read back, their method calls would find no object.  Such a program is
// refused when it is stored, with the object named, rather than stored and
// then failing when it is run.
#ifndef STORE_CMPSTOREOBJ_H
#define STORE_CMPSTOREOBJ_H

#include "base/cmpstate.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when every declared object can be stored; else 1 after an error naming
 * the first that cannot, written to the compiler's journal. */
int cmpstore_objectscheck(GCMP *ctx);

#ifdef __cplusplus
}
#endif

#endif
