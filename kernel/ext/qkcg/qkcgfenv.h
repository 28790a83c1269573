// Which entry functions of a unit the second tier compiles as plain C: the
// generator writes every entry function between two marks, and the second
// tier's text keeps them only round an entry that reads no floating-point
// status.
#ifndef KERNEL_EXT_QKCG_QKCGFENV_H
#define KERNEL_EXT_QKCG_QKCGFENV_H

#include <cstddef>
#include <string>

namespace qkcgfenv {

// The marks round an entry function, as the generator writes them
// (codegen/cmpprolog.cpp): lines libtcc skips, which under the second
// tier's QK_FENV_FREE__ take the entry out of the accessed floating-point
// environment its prelude declares, and put it back after.
extern const char kOpen[];
extern const char kClose[];

// Removes from `text`, past offset `from` (the prelude's end), the marks
// round every entry function whose text reads the floating-point status
// (a guard of checked code, a fast block's test of the flags, a recovery
// point, inline assembly): the second tier keeps such an entry's
// operations and flag reads in the order of the text.  The decision is
// made here, when a unit tiers up, and not on every compile.
void unmark_status_readers(std::string &text, size_t from);

}  // namespace qkcgfenv

#endif
