// One statement's source text into a caller's buffer (slot 86): the text
// the parse kept for it.  (LISTSOURCE, slot 58, is with the
// program listing in cmplistprog.cpp.)
#include "base/cmpnode.h"
#include "base/cmpsttext.h"
#include "front/cmpoptions.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/step/cmpstepds.h"
#include "modules/morvane/mcnhost.h"

extern "C" {

// The text as it was parsed, from memory or the step's utility file, ended
// by a zero byte: its length, or 0 (a text that does not fit or cannot be
// read is reported).
int64_t cmpstmt_text(char *buf, const CMPSTMT *st, int64_t room, GCMP *ctx) {
    if (!buf || room <= 0) return 0;
    buf[0] = 0;
    const int64_t len = cmpqk_stparsedlen(st);
    if (len <= 0 || len >= room) {
        mcn_log(MCN_ERROR, "Unable to read statement text from utility file.");
        return 0;
    }
    if (cmpqk_stparsedat(ctx, st, 0, buf, static_cast<size_t>(len)) != static_cast<size_t>(len)) {
        buf[0] = 0;
        return 0;
    }
    buf[len] = 0;
    return len;
}

}  // extern "C"
