// An entry function's stack-trace frame set where its body first needs it:
// see cmpentryframe.h.
#include "codegen/cmpentryframe.h"

#include <cstring>
#include <string_view>

#include "codegen/cmpgstmt.h"

namespace cmpg {

const char kEntryFrameSet[] =
    "   stack_trace.recovery_code = &__fp_recovery_address;\n"
    "   stack_trace.stack_pdv = 0;\n\n"
    "   stack_trace.prev = 0;\n\n"
    "   stack_trace.func = 0;\n\n"
    "   stack_trace.funcname = \"MAIN\";\n\n"
    "   thread->stack_trace = &stack_trace;\n\n";
const char kEntryFrameMark[] = "   /*--- the entry's frame is set from here on ---*/\n";

namespace {

// What the prologue writes after the frame (cmpqkg_stackvars' last line).
constexpr std::string_view kAfterFrame = "\n\n\n";

}  // namespace

bool framemovable(const std::string &text, size_t prologue) {
    if (prologue > text.size()) return false;
    const std::string_view head = std::string_view(text).substr(0, prologue);
    return head.ends_with(std::string(kEntryFrameSet) + std::string(kAfterFrame));
}

bool placeframe(std::string &text, size_t &prologue, bool marked) {
    if (!framemovable(text, prologue)) return false;
    const size_t frame = std::strlen(kEntryFrameSet), mark = std::strlen(kEntryFrameMark);
    // The mark is the first text of its kind after the prologue: before it
    // the body holds only fast copies, which carry no comment.
    size_t at = std::string::npos;
    if (marked) {
        at = text.find(kEntryFrameMark, prologue);
        if (at == std::string::npos) return false;
        text.replace(at, mark, kEntryFrameSet);
    }
    text.erase(prologue - kAfterFrame.size() - frame, frame);
    prologue -= frame;
    return true;
}

}  // namespace cmpg

extern "C" void cmpqkg_gframe(GCMP *ctx) {
    CMPQKGPGM *p = cmpqkg_pgm(ctx);
    if (!p || p->framelate != cmpg::kFrameDue) return;
    // Only the entry's own text can take the mark; anywhere else the frame
    // stays where the prologue set it.
    if (!p->entrytext || !p->imc.unit || p->imc.unit != p->entryunit) {
        p->framelate = cmpg::kFrameInPrologue;
        return;
    }
    cmpg::flush(p, 0);
    if (cmpqkg_addtext(p, 0, cmpg::kEntryFrameMark, -1) == 0) p->framelate = cmpg::kFrameMarked;
    else p->framelate = cmpg::kFrameInPrologue;
}
