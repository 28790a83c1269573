// The optimising second tier as "qkcg" runs it: the text of a unit that
// libtcc compiled is compiled again by the compile program qkcgoptc (clang
// and LLVM, see kernel/cgopt/qkcgopt.h) in a process of its own, started
// and waited for on a thread of its own, which links it into a shared
// object that thread maps (dlopen); the image answers the new code's
// addresses once it is ready.  Nothing of clang's or LLVM's enters this
// process.  libtcc's code stays: it is what
// every program starts on, and what runs whenever the second tier is not
// installed, turned off, refuses the text, or fails.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qkkernel.h"

namespace qkcgtier {

// QK_TIER2 in the environment: "off" runs libtcc's code alone; "now"
// compiles every unit by the second tier too before its image is handed
// out (for tests: the code that runs is the second tier's from the first
// run on); "wait" lets the client ask as it would anyway, and the client
// waits for the compile it asked for before its next run (for tests: the
// switch happens at a known point, whatever the machine's load); anything
// else, or nothing, lets the client ask (tierUp).
enum class Mode { kOff, kAuto, kNow, kWait };

// The mode this process runs in: kOff as well when the second tier is not
// there (in the "now" mode, or when its library does not load, said once
// on standard error).
Mode mode(QKHandle *kernel);

// One image's second-tier code.
struct Tier;

using Bindings = std::vector<std::pair<std::string, const void *>>;

// Adds to out the names of libtcc's image of the unit with their
// addresses (its variables, which the second tier's code shares), on the
// compile's thread.
using DataFn = void (*)(void *ctx, Bindings &out);

// What the compile's thread makes of the unit's text before it compiles
// it (the second tier's own marks), so that no run waits for that.
using Prepare = void (*)(std::string &text);

// Starts compiling text (the whole unit, prelude included) with its names
// bound as given, and the variables it defines resolved by what data
// gives (libtcc's copies, shared by the two tiers): on a thread of its own, or in the
// caller's thread when wait is set.  data and datactx must stay valid
// until finish.  Null when the thread cannot start; the image then stays
// on libtcc.
Tier *start(QKHandle *kernel, std::string text, Prepare prepare, Bindings bindings, DataFn data, void *datactx,
            bool wait);

// Whether the second tier gives the same results as libtcc for text: not
// when the text arms an exception region by label addresses, whose order
// only libtcc's layout (the order of the text) keeps.
bool eligible(const std::string &text, size_t from);

// The address of name in the new code, or null while it is being compiled
// (or when the compile failed: the message is kept for error()).
void *lookup(Tier *tier, const char *name);
bool ready(Tier *tier);
// Waits until the compile has ended (ready, failed, refused or
// abandoned).  A compile a run waits for is not left under SCHED_IDLE: its
// process (and what it started) gets SCHED_OTHER back, traced under
// QK_KERNEL_TRACE with the error when the system refuses.
void wait(Tier *tier);
const char *error(Tier *tier);
// Whether the compile ended by refusing the text (a unit that cannot take
// the second tier, as eligible says of others): not a failure.
bool refused(Tier *tier);

// Whether the compile ended because it was no longer wanted (finish, or
// stopAll before or while it ran): neither a failure nor a refusal.
bool abandoned(Tier *tier);

// Ends every compile under way in the process at once (their processes
// are killed) and lets no new one start: the host has been asked to stop
// (qkProcRequestStop).  The programs go on, and end, on libtcc's code.
void stopAll();

// QK_KERNEL_TRACE: which code of the entry `name` a series keeps (tier 1
// libtcc's, 2 the second tier's) and a run's time on each.
void traceKept(QKHandle *kernel, const char *name, int tier, int64_t ns1, int64_t ns2);

// Ends a compile still running (its process is killed: nothing waits for
// it), then frees the code.
void finish(Tier *tier);

}  // namespace qkcgtier
