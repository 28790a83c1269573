// optstmt.cpp - the OPTIONS statement: `OPTIONS item ... ;` where an item is
// NAME=value (the value kept as written: a quoted text with its quotes, a
// parenthesised list, or a word), or a switch word QKG, GENERIC, MPRINT or
// its NO form.  A job applies it between steps (the host) or inside a step
// (scanner service 40/250).  A bad item gets an error line with its line
// and column; the items before it stay applied.  A name that is no option
// (a misspelt CMPLIB, say) is refused by name, a switch's or a value's
// alike: kept, it would do nothing and leave the user to meet the result.
#include <cctype>
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

constexpr const char *kSwitches[] = {"QKG", "GENERIC", "MPRINT"};

bool isSwitch(const std::string &up) {
    for (const char *s : kSwitches)
        if (up == s) return true;
    return false;
}

// The value options that some part of the system reads: the kernel's
// listing (LINESIZE, PAGESIZE, LISTDEST), its output tests (GRELTTRACE,
// GRELTFAIL) and naming rules (VALIDVARNAME, YEARCUTOFF); the compiler
// module's function libraries and compile (CMPLIB, CMPMODEL, CMPOPT,
// QKGPARM, DEBUG, DEBUGOPT, PROTOLIBS), its metadata scoring (META...);
// the function viewer's CONFIG.
constexpr const char *kValueOptions[] = {
    "LINESIZE", "PAGESIZE",  "LISTDEST",  "GRELTTRACE", "GRELTFAIL",      "VALIDVARNAME", "YEARCUTOFF",
    "CMPLIB",   "CMPMODEL",  "CMPOPT",    "QKGPARM",    "DEBUG",          "DEBUGOPT",     "PROTOLIBS",
    "CONFIG",   "METASERVER", "METAPORT", "METAUSER",   "METAPASS",       "METAPROTOCOL", "METAREPOSITORY",
};

bool isValueOption(const std::string &up) {
    for (const char *s : kValueOptions)
        if (up == s) return true;
    return false;
}

struct Cursor {
    const char *p, *end;
    int line, col;
    void advance() {
        if (*p == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
        ++p;
    }
    bool atEnd() const { return p >= end; }
    void skipBlanks() {
        while (!atEnd() && std::isspace(static_cast<unsigned char>(*p))) advance();
    }
};

bool nameChar(char c, bool first) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (!first && std::isdigit(static_cast<unsigned char>(c)));
}

void optionError(ProcState *ps, const std::string &what, int line, int col) {
    procPlacedLine(ps, 4, line, col, what + ".");
}

} // namespace

// Applies the items of an OPTIONS statement (the text after the word
// OPTIONS, without the ';'), which starts at line, col of the job file.
// True when every item was sound.
bool procApplyOptions(ProcState *ps, const char *text, size_t len, int line, int col) {
    Cursor c{text, text + len, line, col};
    bool ok = true;
    for (;;) {
        c.skipBlanks();
        if (c.atEnd()) return ok;
        const int nl = c.line, nc = c.col;
        if (!nameChar(*c.p, true)) {
            optionError(ps, std::string("Expected an option name, found '") + *c.p + "'", nl, nc);
            return false;
        }
        std::string up;
        while (!c.atEnd() && nameChar(*c.p, false)) {
            up += static_cast<char>(std::toupper(static_cast<unsigned char>(*c.p)));
            c.advance();
        }
        c.skipBlanks();
        if (c.atEnd() || *c.p != '=') {
            const bool no = up.size() > 2 && up.compare(0, 2, "NO") == 0 && isSwitch(up.substr(2));
            if (!isSwitch(up) && !no) {
                optionError(ps, "Unknown option " + up, nl, nc);
                ok = false;
                continue;
            }
            std::lock_guard g(ps->mu);
            ProcOption &o = ps->options[no ? up.substr(2) : up];
            o.isSwitch = true;
            o.on = !no;
            o.text = o.on ? "1" : "0";
            continue;
        }
        c.advance(); // '='
        c.skipBlanks();
        if (c.atEnd()) {
            optionError(ps, "The option " + up + " has no value", c.line, c.col);
            return false;
        }
        const int vl = c.line, vc = c.col;
        const char *start = c.p;
        if (*c.p == '\'' || *c.p == '"') {
            const char q = *c.p;
            c.advance();
            for (;;) {
                if (c.atEnd()) {
                    optionError(ps, "The quoted value of the option " + up + " is not closed", vl, vc);
                    return false;
                }
                if (*c.p == q) {
                    c.advance();
                    if (!c.atEnd() && *c.p == q) {
                        c.advance();
                        continue;
                    }
                    break;
                }
                c.advance();
            }
        } else if (*c.p == '(') {
            int depth = 0;
            char quote = 0;
            do {
                if (c.atEnd()) {
                    optionError(ps, "The list value of the option " + up + " is not closed", vl, vc);
                    return false;
                }
                const char ch = *c.p;
                if (quote) {
                    if (ch == quote) quote = 0;
                } else if (ch == '\'' || ch == '"') {
                    quote = ch;
                } else if (ch == '(') {
                    ++depth;
                } else if (ch == ')') {
                    --depth;
                }
                c.advance();
            } while (depth > 0);
        } else {
            while (!c.atEnd() && !std::isspace(static_cast<unsigned char>(*c.p)) && *c.p != '=' && *c.p != '(' &&
                   *c.p != '\'' && *c.p != '"')
                c.advance();
            if (c.p == start) {
                optionError(ps, "The option " + up + " has no value", vl, vc);
                return false;
            }
        }
        if (isSwitch(up)) {
            optionError(ps, "The option " + up + " is a switch and takes no value", nl, nc);
            ok = false;
            continue;
        }
        if (!isValueOption(up)) {
            optionError(ps, "Unknown option " + up, nl, nc);
            ok = false;
            continue;
        }
        std::lock_guard g(ps->mu);
        ProcOption &o = ps->options[up];
        o.isSwitch = false;
        o.on = false;
        o.text.assign(start, static_cast<size_t>(c.p - start));
    }
}

} // namespace qkk

extern "C" QKStatus qkProcApplyOptions(QKHandle *h, const char *text, size_t length, int32_t line, int32_t column) {
    using namespace qkk;
    if (!h || (!text && length)) return QK_E_INVALIDARG;
    ProcState *ps = procState(K(h));
    if (!ps) return QK_E_NOMEM;
    return procApplyOptions(ps, text ? text : "", length, line, column) ? 0 : QK_E_INVALIDARG;
}
