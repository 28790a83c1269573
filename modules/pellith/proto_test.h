// proto_test.h - the compile test of a PROC PROTO step's package.
#ifndef MODULES_PELLITH_PROTO_TEST_H
#define MODULES_PELLITH_PROTO_TEST_H

#include "modules/pellith/proto_model.h"

namespace proto {

// 0 passed (or nothing to compile), 1 the C compile failed (the compiler's
// messages logged), 2 a function given source is not defined by it, -1 no
// compile handle.
int proto_compiletest(State &s);

// The structures' C text compiled with a reference to every member, as a
// program that uses the package lays them out: 0 passed (or no
// structures), 1 it does not compile (the compiler's messages logged), -1
// no compile handle.
int proto_layouttest(const State &s);

}  // namespace proto

#endif
