// cmpstoreobj.h - how a stored or exported program carries its declared
// objects.
//
// A dictionary is stored as its symbol and made again, empty, from it.  A
// HASH, a HITER or an object of a registered type (Python, score) is made by
// its declaration with options and construction arguments a symbol does not
// hold: its DECLARE statement is stored to be parsed again, and neither its
// symbol nor the symbols of its members (made again by that parse) are
// written.  Read back, the object is declared where the program declared it,
// before the statements that use it.
#ifndef STORE_CMPSTOREOBJ_H
#define STORE_CMPSTOREOBJ_H

#include <string_view>

#include "base/cmpstate.h"

/* True for the symbol of a HASH, a HITER or an object of a registered type,
 * and for a member of such an object ("py.results"): its declaration makes it
 * again, so the store writes no record of it. */
bool cmpstore_declaredAgain(const CMPSTATE *cs, const CMPSYM *s);

/* True when TEXT (a statement's parsed text) is the DECLARE statement of a
 * HASH, a HITER or an object of a registered type: the store writes it to be
 * parsed again. */
bool cmpstore_objectDeclaration(std::string_view text);

#endif
