// The second tier's plain regions (kernel/cgopt/qkcgplain.cpp): the fast
// blocks of an entry function that reads the floating-point status
// elsewhere, moved into functions of their own that the optimiser treats
// as plain C.
#pragma once

namespace llvm {
class Module;
}

namespace qkcgplain {

// The label the second tier's text (kernel/ext/qkcg/qkcg.cpp, tier_text)
// writes just ahead of the body of each fast block, followed by the
// block's number: QKPLAIN_7.  A text without them (a process that does not
// round to nearest) keeps every operation as it is.
constexpr const char kMark[] = "QKPLAIN_";

// Moves each marked block of a function compiled with the floating-point
// environment accessed into a function of its own, compiled without it,
// when the block reads no status (no inline assembly, no call of a routine
// that reads it) and is entered only at its start.  A block that is the
// body of a loop whose control has no floating-point operation and calls
// nothing moves with a copy of its loop (a call per loop, not per pass);
// a pass whose block fails leaves the copy for the loop of the text, whose
// way to the next pass calls the copy again.  The call of the new
// function is followed by the clearing of the SSE conditions, so that the
// code after it sees them as libtcc's code leaves them: clear, as every
// block that passes its test of values leaves them there, whatever the
// optimiser did with the block's operations (an operation of a branch not
// taken may be computed all the same).  The module is unoptimised
// (clang's front end alone); returns the number of blocks moved.
int outline(llvm::Module &module);

// After outline: every call that a function compiled as plain C (an entry
// that reads no status, a block outline moved) makes of a helper of the
// unit's prelude (a static inline function defined with the environment
// accessed, such as the fast blocks' square root behind its domain test)
// calls a plain copy of the helper instead.  Inlined as it stands, the
// helper's operations stay constrained in the plain function: kept in the
// order of the text, never folded or merged with the caller's.  A helper
// that may read the status, or has an operation without a plain form,
// stays as it is.
void plainHelpers(llvm::Module &module);

// The function attribute that marks the functions outline made.
constexpr const char kPlainAttr[] = "qk-plain-block";

// After the optimiser: the clearing after the call of a plain block whose
// operations all became constants (nothing left in it can raise a
// condition) goes; what was raised before the block then stays, as in
// libtcc's code.
void dropNeedlessClears(llvm::Module &module);

}  // namespace qkcgplain
