// Slots 17 and 18: questions about the step's compiled program, answered as the
// library's cmpinfo answers them ('f' functions given their arguments by
// source, 'g' the largest lag, 's' the statement-number base, and the
// dataflow counts 'l', 'r', 'x', 'v'); 'm' answers 0; any other letter is a
// caller's fault: an error line naming it, and 0.
#include <cstring>

#include "base/cmpstate.h"
#include "modules/morvane/mcnhost.h"
#include "store/cmpoutx.h"

extern "C" long cmpinfocat(int letter, GCMP *ctx) {
    if (letter == 'm') return 0;
    if (letter == 0 || !std::strchr("fgslrxv", letter)) {
        mcn_log(MCN_ERROR, "cmpinfo: invalid argument='%c'.", letter > 32 && letter < 127 ? letter : '?');
        return 0;
    }
    return cmpinfo(letter, ctx);
}

// Slot 18: the same questions for the context a caller holds by address.
extern "C" long cmpinfo_fwd(int letter, GCMP **ctx) {
    if (!ctx || !*ctx) return 0;
    return cmpinfocat(letter, *ctx);
}
