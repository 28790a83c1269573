// The second tier's marks on the fast blocks of a unit's text: where each
// block's body starts, so that the second tier can move it into a function
// of its own, compiled as plain C (kernel/cgopt/qkcgplain.h).
#ifndef KERNEL_EXT_QKCG_QKCGMARKS_H
#define KERNEL_EXT_QKCG_QKCGMARKS_H

#include <string>

namespace qkcgmarks {

// Writes the label "QKPLAIN_k: ;" just ahead of the opening brace of the
// body of every fast block k of text (from `from` on): the body that the
// generator writes after "FASTB_k: ;" when the block's checked copy stays
// in place, or, when the copy is compiled on first use, ends with
//    }
//    goto ENDB_k;
// CHECKB_k: ...
// An unused label changes nothing the code does; libtcc never sees it.
void markFastBodies(std::string &text, size_t from);

}  // namespace qkcgmarks

#endif
