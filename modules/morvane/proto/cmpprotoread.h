// cmpprotoread.h - one prototype document of the older form (a tagged
// document in a catalog entry of type DOVA32) read into records of the
// external-function model: a package header with its load modules and
// missing-value map, function, structure and enumeration declarations,
// constants and typedefs.  The records come zero-filled from the caller's
// pool and are only collected here: what joins which list is the caller's.
#ifndef MODULES_MORVANE_CMPPROTOREAD_H
#define MODULES_MORVANE_CMPPROTOREAD_H

#include <string>
#include <vector>

#include "external/efnmodel.h"
#include "qkxmldoc.h"

namespace protodoc {

// A document that fails a check: the reason, for the message.
struct Damaged {
    std::string why;
};

// The records of the documents of one catalog, in document order.
struct Pending {
    EFNPKG *pkg = nullptr;           // the headers point at it
    std::vector<EFNHDR *> hdrs;      // one per document
    std::vector<EFNDECL *> funcs;
    std::vector<EFNDECL *> globals;  // the functions named exactly "_GLOBAL_"
    std::vector<EFNDECL *> structs;
    std::vector<EFNDECL *> enums;
    std::vector<EFNDEFINE *> defines;
    std::vector<EFNTYPEDEF *> typedefs;
    bool hassource = false;
};

// Reads the document of root into p (skip: its header and load modules
// only): false when memory ran out (message 673/501 written); throws
// Damaged for a document that fails a check.  Load modules are named, not
// bound.
bool readdoc(QKXmlContext *doc, QKPool *pool, bool skip, QKXmlItem *root, Pending &p);

}  // namespace protodoc

#endif
