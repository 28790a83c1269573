// cmpgwriter.cpp - the generator's text writer (cmpgwriter.h): formatted
// and plain text, indentation, flushing of the line buffer, and the label
// texts of a statement.  It writes through the line buffer and the compile
// unit (cmpcstr.h, cmpgen.h) and calls nothing of the generator.
#include "codegen/cmpgwriter.h"

#include <cstdarg>

#include "codegen/cmpcstr.h"

namespace cmpg {

void put(CMPQKGPGM *p, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    cmpqkg_gvfmt(p, fmt, ap);
    va_end(ap);
}

void iput(CMPQKGPGM *p, const char *fmt, ...) {
    cmpqkg_gindent(p);
    va_list ap;
    va_start(ap, fmt);
    cmpqkg_gvfmt(p, fmt, ap);
    va_end(ap);
}

void flush(CMPQKGPGM *p, int flag) {
    CMPQKGLINE &l = p->line;
    if (flag) {
        cmpqkg_gflush(p, 0);
    } else if (l.fill > 0) {
        cmpqkg_addtext(p, 0, l.text, l.fill);
        l.fill = l.ended = 0;
        l.text[0] = 0;
    }
}

int64_t endlabel(CMPQKGPGM *p) { return p->gs.labeloverride > 0 ? p->gs.labeloverride : p->gs.stcounter; }

std::string clabel(const CMPSTMT *st) {
    if (!st) return {};
    if (st->clabel.text && st->clabel.length > 0)
        return cmpqkg_cident_s(std::string_view(st->clabel.text, static_cast<size_t>(st->clabel.length)));
    if (st->label.text && st->label.length > 0)
        return cmpqkg_cident_s(std::string_view(st->label.text, static_cast<size_t>(st->label.length)));
    return {};
}

}  // namespace cmpg

extern "C" int cmpqkg_gen(const char *text, CMPQKGPGM *p) { return p && text ? cmpqkg_gputs(p, text) : 1; }
