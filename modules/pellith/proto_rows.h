// proto_rows.h - the row writers of a prototype package (see proto_rows.cpp).
// Each answers 0, or the status of the first element or row that could not
// be written (-1 after its own message for a refused declaration).
#ifndef MODULES_PELLITH_PROTO_ROWS_H
#define MODULES_PELLITH_PROTO_ROWS_H

#include <string>
#include <vector>

#include "modules/pellith/proto_model.h"
#include "store/cmpxml.h"

namespace proto {

int proto_writeheader(CMPXML *x, const std::string &package, bool stdcall, bool threadsafe, bool nosignals,
                      bool demo);
int proto_writemapmiss(CMPXML *x, const MissMap &m);
int cmpproto_listlink(CMPXML *x, const std::vector<Link> &links);
int cmpproto_tabstruct(CMPXML *x, const std::vector<Decl> &structs, int16_t pack);
int cmpproto_tabenum(CMPXML *x, const std::vector<Decl> &enums);
// encoded: the external C source rows are written in the kernel codec's
// form (the store's codec must be set).
int cmpproto_tabfunc(CMPXML *x, const std::vector<const Decl *> &functions, bool encoded);
int cmpproto_tabdefine(CMPXML *x, const std::vector<Define> &defines);
int cmpproto_tabtypedef(CMPXML *x, const std::vector<Item> &typedefs);

// Writes a whole package (header row, package header, links, missing
// values, structures, enumerations, functions, constants, typedefs) under
// the key package of the data set dataset ("lib.ds"), replacing the rows
// of that key: 0 when every row was written and kept, else 1 and the data
// set stays as it was.
int proto_writepackage(const State &s, const std::string &dataset, const std::string &package, const std::string &label);

}  // namespace proto

#endif
