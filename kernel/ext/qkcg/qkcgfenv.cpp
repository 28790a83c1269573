// The second tier's choice of the entry functions it compiles as plain C
// (qkcgfenv.h).
#include "qkcgfenv.h"

#include <cstring>
#include <string_view>

namespace qkcgfenv {

const char kOpen[] = "\n#ifdef QK_FENV_FREE__\n#pragma float_control(pop)\n#pragma float_control(push)\n#endif";
const char kClose[] = "\n#ifdef QK_FENV_FREE__\n#pragma STDC FENV_ACCESS ON\n#endif\n";

namespace {

// Whether an entry's text reads the floating-point status: every name
// through which generated code reads or keeps the flags (the prelude's
// leaves and macros, the bound routine, the recovery points), and inline
// assembly, which may.
bool readsstatus(const char *begin, const char *end) {
    static const char *const kReads[] = {"QK_FP_",  "FP_RAISED",   "FP_SYNC_", "ON_EXCEPTION_", "qkcg_fp_pending",
                                         "__asm__", "SetJump",     "SaveContext", "setjmp",     "fetestexcept",
                                         "qk_fp_open__"};
    const std::string_view entry(begin, static_cast<size_t>(end - begin));
    for (const char *r : kReads)
        if (entry.find(r) != std::string_view::npos) return true;
    return false;
}

}  // namespace

void unmark_status_readers(std::string &text, size_t from) {
    const size_t openlen = sizeof kOpen - 1, closelen = sizeof kClose - 1;
    std::string out;
    size_t copied = 0;  // text before this offset is in `out` (when anything was removed)
    size_t at = text.find(kOpen, from);
    while (at != std::string::npos) {
        const size_t body = at + openlen;
        const size_t close = text.find(kClose, body);
        if (close == std::string::npos) break;
        const size_t next = close + closelen;
        if (readsstatus(text.data() + body, text.data() + close)) {
            if (out.empty()) out.reserve(text.size());
            out.append(text, copied, at - copied);
            out.append(text, body, close - body);
            copied = next;
        }
        at = text.find(kOpen, next);
    }
    if (copied == 0) return;
    out.append(text, copied, std::string::npos);
    text.swap(out);
}

}  // namespace qkcgfenv
