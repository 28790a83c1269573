// The optimising second tier as "qkcg" runs it: the text of a unit that
// libtcc compiled is compiled again by libqkcgopt.so (clang and LLVM, see
// kernel/cgopt/qkcgopt.h) on a thread of its own, and the image answers
// the new code's addresses once it is ready.  libtcc's code stays: it is
// what every program starts on, and what runs whenever the second tier is
// not installed, turned off, or refuses the text.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qkkernel.h"

namespace qkcgtier {

// QK_TIER2 in the environment: "off" runs libtcc's code alone; "now"
// compiles every unit by the second tier too before its image is handed
// out (for tests: the code that runs is the second tier's from the first
// run on); anything else, or nothing, lets the client ask (tierUp).
enum class Mode { kOff, kAuto, kNow };

// The mode this process runs in: kOff as well when the library is not
// there (or, in the "now" mode, does not load: in the other, start finds
// that out and returns null).
Mode mode(QKHandle *kernel);

// One image's second-tier code.
struct Tier;

using Bindings = std::vector<std::pair<std::string, const void *>>;

// Starts compiling text (the whole unit, prelude included) with its names
// bound as given: on a thread of its own, or in the caller's thread when
// wait is set.  Null when the text cannot take the second tier (see
// eligible) or the thread cannot start; the image then stays on libtcc.
Tier *start(QKHandle *kernel, std::string text, Bindings bindings, bool wait);

// Whether the second tier gives the same results as libtcc for text: not
// when the text arms an exception region by label addresses, whose order
// only libtcc's layout (the order of the text) keeps.
bool eligible(const std::string &text, size_t from);

// The address of name in the new code, or null while it is being compiled
// (or when the compile failed: the message is kept for error()).
void *lookup(Tier *tier, const char *name);
bool ready(Tier *tier);
const char *error(Tier *tier);

// Waits for the compile to end, then frees the code.
void finish(Tier *tier);

}  // namespace qkcgtier
