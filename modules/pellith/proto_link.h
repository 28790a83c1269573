// proto_link.h - the LINK modules of a PROC PROTO step during its compile
// test: loaded under the job option PROTOLIBS= and the lock-down policy
// (the library's rules), each declared function looked up in them, and
// unloaded again unless NOUNLOAD keeps them.
#ifndef MODULES_PELLITH_PROTO_LINK_H
#define MODULES_PELLITH_PROTO_LINK_H

#include <string>
#include <vector>

#include "modules/pellith/proto_model.h"

namespace proto {

// Loads every link entry's module (the handle is kept in the entry); a
// module that cannot be loaded is reported and keeps no handle.
void loadLinks(State &s);

// The address of a function in the loaded modules, in link order: with
// STDCALL its decorated name first, then its plain name; null after
// message 673/35 when no module has it.
void *proto_decorate(const State &s, const Decl &f);

// Unloads the modules not marked NOUNLOAD and clears their handles.
void unloadLinks(State &s);

}  // namespace proto

#endif
