// proto_shared.h - the structures a PROC PROTO step stores, checked against
// those the other packages of its data set declare: a structure of one name
// is one structure to the programs that use the packages together.
#ifndef MODULES_PELLITH_PROTO_SHARED_H
#define MODULES_PELLITH_PROTO_SHARED_H
#include <string>

#include "modules/pellith/proto_model.h"

namespace proto {

// 0 when every structure of the step that another package of the data set
// (lib.ds, lower case) declares too is declared alike (the same C text, the
// members' own); 1 after an ERROR for each that differs, naming the
// structure and both packages.  A data set that cannot be read is no
// conflict: storing the package reports it.
int proto_sharedstructs(const State &s, const std::string &dataset, const std::string &package);

}  // namespace proto

#endif
