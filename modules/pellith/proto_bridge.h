// proto_bridge.h - the bridge file of a PROC PROTO step (BRIDGEFILE=).
#ifndef MODULES_PELLITH_PROTO_BRIDGE_H
#define MODULES_PELLITH_PROTO_BRIDGE_H

#include "modules/pellith/proto_model.h"

namespace proto {

// Writes the wrappers of the step's bridged functions to the BRIDGEFILE=
// path: 0, or 1 after the failure's message (the path refused or not
// writable, a function refused, a write failed).
int proto_writebridge(const State &s);

}  // namespace proto

#endif
