// proto_test.h - the compile test of a PROC PROTO step's package.
#ifndef MODULES_PELLITH_PROTO_TEST_H
#define MODULES_PELLITH_PROTO_TEST_H

#include "modules/pellith/proto_model.h"

namespace proto {

// 0 passed (or nothing to compile), 1 the C compile failed (the compiler's
// messages logged), 2 a function given source is not defined by it, -1 no
// compile handle.
int proto_compiletest(State &s);

}  // namespace proto

#endif
