// One statement's source text into a caller's buffer (slot 86): the copy
// the parse keeps with each statement.  (LISTSOURCE, slot 58, is with the
// program listing in cmplistprog.cpp.)
#include <cstring>
#include <string>

#include "base/cmpnode.h"
#include "front/cmpoptions.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/cmpstepds.h"
#include "modules/morvane/mcnhost.h"

namespace {

constexpr int64_t kUnknownPos = 257;

void cell(void *list, const std::string &text) { hostListPutCell(list, text.data(), static_cast<int64_t>(text.size())); }

// A statement's text as one listing cell: line ends and tabs become blanks
// and surrounding blanks go.
std::string oneLine(const CMPSTMT *st) {
    std::string t(st->text, static_cast<size_t>(st->textlen));
    for (char &c : t)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

}  // namespace

extern "C" {

int64_t cmpstmt_text(char *buf, const CMPSTMT *st, int64_t room, GCMP *ctx) {
    (void)ctx;
    if (!buf || room <= 0) return 0;
    if (!st || !st->text || st->textlen <= 0 || st->textlen >= room) {
        buf[0] = 0;
        mcn_log(MCN_ERROR, "Unable to read statement text from utility file.");
        return 0;
    }
    std::memcpy(buf, st->text, static_cast<size_t>(st->textlen));
    buf[st->textlen] = 0;
    return st->textlen;
}

}  // extern "C"
