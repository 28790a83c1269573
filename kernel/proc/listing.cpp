// listing.cpp - the procedure listing: titles, listing lines and tables,
// written as text to the session log so that they come out in order with
// the log lines.  Handles are opaque tokens; every handle names the one
// listing of the step.
//
//   39/64  hostTitleSet(line, fmt, ...)     title line (1-10); leading "%h" and "%a"
//                                           (emphasis and alignment marks) are dropped; printed
//                                           at once, after a blank line
//   39/93  hostListPrint(handle, text, length)   one listing line
//   39/94  (handle, fmt, ...)               a title line from a format (listing directives;
//                                           line feeds start further lines); it replaces the
//                                           pending label of an open text section
//   39/95  hostListFormat(handle, buf, room, fmt, ...)  formats into buf (listing
//                                           directives), answers the length kept
//   39/96  hostListPrintf(handle, fmt, ...) one listing line from a format (listing directives)
//   39/105 (handle)                         a new page: a blank line
//   39/107 hostListPutCell(handle, text, length)  next cell of the table row
//   39/109 hostListPutNumber(handle, double value, decimals)  a numeric cell
//   39/136 hostListPutText(handle, text)     a cell from a NUL-terminated text
//   39/108 hostListControl(handle, op)       1 ends the row, 2 ends the table and
//                                           prints it (columns aligned: numbers to
//                                           the right, texts to the left); -2 and 0
//                                           (a text listing begins, ends) change nothing
//   39/116, 39/117, 39/119 (0)              the listing handles of the step
//   39/118 hostListInfo(0, 0)               the listing state (QKListState)
//   40/244 hostFormatParse(QKFmtToken *, name buffer, room, int *width, int *decimals)
//                                           splits "NAME[w][.d]"; width and decimals
//                                           -1 when absent; the name blank padded
//   39/27  hostFormatLookup(pool, name, length, kind letter, 0, int *value)
//                                           0 and the format's default width when the
//                                           format service knows the (in)format name
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

struct Table {
    std::vector<std::vector<std::pair<std::string, bool>>> rows; // cell text, numeric
    std::vector<std::pair<std::string, bool>> row;
    std::vector<size_t> widths; // widths of the rows printed so far
};
// Rows a table holds before it prints them: a long table goes out in
// batches, later ones at least as wide as the earlier.
constexpr size_t kRowBatch = 1024;
thread_local Table table;

void listLine(const std::string &text) { procListLine(text); }

QKStatus titleSet(int32_t line, const char *fmt, ...) {
    if (line < 1 || line > 10 || !fmt) return QK_E_INVALIDARG;
    const char *p = fmt;
    while (p[0] == '%' && (p[1] == 'h' || p[1] == 'a')) p += 2; // leading marks only
    const std::string clean = p;
    va_list ap;
    va_start(ap, fmt);
    const std::string text = procFormat(clean.c_str(), ap);
    va_end(ap);
    listLine("");
    listLine(text);
    return 0;
}

QKStatus listPrint(void *, const char *text, int64_t length) {
    if (!text) return QK_E_INVALIDARG;
    if (length < 0) length = static_cast<int64_t>(std::strlen(text));
    listLine(std::string(text, static_cast<size_t>(length)));
    return 0;
}

// The width headings are centred in: the step's, else the default line.
int64_t centreWidth() {
    ProcState *ps = procActive();
    return ps && ps->step && ps->step->list.centreWidth > 0 ? ps->step->list.centreWidth : 132;
}

QKStatus listPrintf(void *, const char *fmt, ...) {
    if (!fmt) return QK_E_INVALIDARG;
    va_list ap;
    va_start(ap, fmt);
    const std::string text = procListFormat(fmt, ap, centreWidth());
    va_end(ap);
    listLine(text);
    return 0;
}

// 39/95: formats for the listing into buf (at most room bytes with the
// NUL, cut before a broken character); the length of the text kept.
int64_t listFormat(void *, char *buf, int64_t room, const char *fmt, ...) {
    if (!buf || room <= 0) return 0;
    buf[0] = 0;
    if (!fmt) return 0;
    va_list ap;
    va_start(ap, fmt);
    const std::string text = procListFormat(fmt, ap, centreWidth());
    va_end(ap);
    size_t n = std::min(text.size(), static_cast<size_t>(room - 1));
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    std::memcpy(buf, text.data(), n);
    buf[n] = 0;
    return static_cast<int64_t>(n);
}

// 39/94: a title line from a format (its line feeds start further lines;
// a final one ends the title).  A text section's pending label gives way
// to it.
QKStatus titleLine(void *, const char *fmt, ...) {
    if (!fmt) return QK_E_INVALIDARG;
    if (ProcState *ps = procActive(); ps && ps->step) ps->step->sectionLabel.clear();
    va_list ap;
    va_start(ap, fmt);
    const std::string text = procListFormat(fmt, ap, centreWidth());
    va_end(ap);
    // Each line without its trailing blanks (a title of blanks is an empty line).
    auto line = [](std::string l) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        listLine(l);
    };
    size_t at = 0;
    while (at < text.size()) {
        const size_t feed = text.find('\n', at);
        if (feed == std::string::npos) {
            line(text.substr(at));
            break;
        }
        line(text.substr(at, feed - at));
        at = feed + 1;
    }
    return 0;
}

// Starts the next page of the step's listing.
void pageBreak() {
    if (ProcState *ps = procActive(); ps && ps->step) {
        QKListState &l = ps->step->list;
        ++l.page;
        l.line = 1;
        l.linesLeft = l.pageSize;
    }
}

QKStatus newPage(void *) {
    if (ProcState *ps = procActive()) procLine(ps, 0, "");
    pageBreak();
    return 0;
}

// 39/114: ends the line under construction (the listing state's line
// buffer): printed when it holds text.
QKStatus endLine(void *) {
    ProcState *ps = procActive();
    if (!ps || !ps->step) return 0;
    QKListState &l = ps->step->list;
    const int32_t n = l.lineLength < 0 ? 0 : std::min<int32_t>(l.lineLength, sizeof ps->step->lineBuf);
    if (n > 0) listLine(std::string(ps->step->lineBuf, static_cast<size_t>(n)));
    std::memset(ps->step->lineBuf, ' ', sizeof ps->step->lineBuf);
    l.lineLength = 0;
    return 0;
}

// 39/121: n empty lines (at most a page of them).
QKStatus skipLines(void *, int32_t n) {
    ProcState *ps = procActive();
    const int32_t most = ps && ps->step ? ps->step->list.pageSize : 60;
    for (int32_t i = 0; i < n && i < most; ++i) listLine("");
    return 0;
}

// 39/129: message (group, number) as a listing line, without a severity
// head; flags and arguments as 39/70.
QKStatus listMessage(void *, int32_t group, int32_t number, intptr_t flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int level = 2;
    const std::string text = procMessageText(group, number, ap, &level);
    va_end(ap);
    listLine(text);
    return 0;
}

QKStatus putCell(void *, const char *text, int64_t length) {
    if (!text) length = 0;
    if (length < 0) length = static_cast<int64_t>(std::strlen(text));
    table.row.emplace_back(std::string(text ? text : "", static_cast<size_t>(length)), false);
    return 0;
}

QKStatus putText(void *h, const char *text) { return putCell(h, text, -1); }

QKStatus putNumber(void *, double value, int32_t decimals) {
    char buf[64];
    if (std::isnan(value)) std::snprintf(buf, sizeof buf, ".");
    else if (decimals >= 0 && decimals <= 15) std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    else std::snprintf(buf, sizeof buf, "%.12g", value);
    table.row.emplace_back(buf, true);
    return 0;
}

void printTable(bool last) {
    std::vector<size_t> width = table.widths;
    for (const auto &r : table.rows)
        for (size_t i = 0; i < r.size(); ++i) {
            if (width.size() <= i) width.push_back(0);
            width[i] = std::max(width[i], r[i].first.size());
        }
    for (const auto &r : table.rows) {
        std::string line;
        for (size_t i = 0; i < r.size(); ++i) {
            const std::string &c = r[i].first;
            const std::string pad(width[i] - c.size(), ' ');
            if (i) line += "  ";
            line += r[i].second ? pad + c : c + pad;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        listLine(line);
    }
    table.rows.clear();
    table.widths = width;
    if (last) table = Table{};
}

QKStatus listControl(void *, int32_t op) {
    switch (op) {
    case 1:
        table.rows.push_back(std::move(table.row));
        table.row.clear();
        if (table.rows.size() >= kRowBatch) printTable(false);
        return 0;
    case 2:
        if (!table.row.empty()) {
            table.rows.push_back(std::move(table.row));
            table.row.clear();
        }
        printTable(true);
        return 0;
    default:
        return 0;
    }
}

void *listHandle(intptr_t) {
    static int token;
    return &token;
}

QKListState *listInfo(void *, intptr_t) {
    ProcState *ps = procActive();
    if (!ps || !ps->step) {
        static thread_local QKListState none{};
        none = {};
        return &none;
    }
    return &ps->step->list;
}

QKStatus formatParse(QKFmtToken *tok, char *name, int64_t room, int *width, int *decimals) {
    if (!tok || !name || room <= 0) return QK_E_INVALIDARG;
    const char *t = tok->text ? tok->text : "";
    const int64_t n = tok->text ? tok->length : 0;
    int64_t i = 0, j = 0;
    std::memset(name, ' ', static_cast<size_t>(room));
    while (i < n && (std::isalpha(static_cast<unsigned char>(t[i])) || t[i] == '$' || t[i] == '_' ||
                     (i > 0 && std::isdigit(static_cast<unsigned char>(t[i])) && i + 1 < n && !std::isdigit(static_cast<unsigned char>(t[i + 1])) && t[i + 1] != '.'))) {
        if (j < room) name[j++] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
        ++i;
    }
    int w = -1, d = -1;
    if (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) {
        w = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) w = w * 10 + (t[i++] - '0');
    }
    if (i < n && t[i] == '.') {
        ++i;
        if (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) {
            d = 0;
            while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) d = d * 10 + (t[i++] - '0');
        }
    }
    if (width) *width = w;
    if (decimals) *decimals = d;
    return i == n ? 0 : QK_E_INVALIDARG;
}

QKStatus formatLookup(void *, const char *name, int64_t length, int32_t kind, intptr_t, int32_t *value) {
    if (!name || length <= 0) return QK_E_INVALIDARG;
    std::string n(name, static_cast<size_t>(length));
    while (!n.empty() && n.back() == ' ') n.pop_back();
    // The names the format service knows (see kernel/README.md, qkefmt).
    static const char *const kKnown[] = {"BEST", "F", "E", "COMMA", "DOLLAR", "Z", "PERCENT", "$", "$F", "$CHAR",
                                         "DATE", "DDMMYY", "MMDDYY", "YYMMDD", "TIME", "DATETIME", "W"};
    for (const char *k : kKnown) {
        if (n == k) {
            if (value) *value = kind == 'I' ? 1 : 0;
            return 0;
        }
    }
    if (value) *value = 0;
    return QK_E_INVALIDARG;
}

} // namespace

void procSectionOpen(const std::string &label) {
    ProcState *ps = procActive();
    if (ps && ps->step) ps->step->sectionLabel = label;
    else procListLine(label);
}

namespace {
// Prints the open section's label when it is still pending.
void flushSectionLabel(ProcState *ps) {
    if (ps->step->sectionLabel.empty()) return;
    const std::string label = std::move(ps->step->sectionLabel);
    ps->step->sectionLabel.clear();
    procListLine(label);
}
} // namespace

void procSectionClose() {
    ProcState *ps = procActive();
    if (ps && ps->step) flushSectionLabel(ps);
}

namespace {
// A listing line, written or held (procListTitle).
void listingLine(const std::string &text, bool hold) {
    ProcState *ps = procActive();
    if (!ps) return;
    auto out = [&](std::string line) {
        if (hold) sessionHold(ps->k, LogLine{std::move(line), false});
        else procLine(ps, 0, line);
    };
    if (!ps->step) {
        out(text);
        return;
    }
    flushSectionLabel(ps); // the open section's label comes first
    QKListState &l = ps->step->list;
    const int32_t indent = text.empty() ? 0 : std::clamp(l.margin, 1, std::max(1, l.lineSize)) - 1;
    out(indent > 0 ? std::string(static_cast<size_t>(indent), ' ') + text : text);
    if (++l.line > l.pageSize) pageBreak();
    l.linesLeft = l.pageSize - l.line + 1;
}
} // namespace

void procListLine(const std::string &text) { listingLine(text, false); }

void procListTitle(const std::string &text) { listingLine(text, true); }

void procListStart(ProcState *ps, QKListState &l, char *lineBuf) {
    // A number option within its bounds, else the default.
    auto number = [ps](const char *name, int32_t lo, int32_t hi, int32_t dflt) {
        const ProcOption *o = procOption(ps, name);
        if (!o) return dflt;
        const long v = std::strtol(o->text.c_str(), nullptr, 10);
        return v >= lo && v <= hi ? static_cast<int32_t>(v) : dflt;
    };
    l = QKListState{};
    l.lineSize = number("LINESIZE", 64, 256, 132);
    l.pageSize = number("PAGESIZE", 15, 32767, 60);
    l.line = 1;
    l.page = 1;
    l.linesLeft = l.pageSize;
    l.margin = 1;
    l.centreWidth = l.lineSize;
    l.active = 1;
    // 1 the plain listing; any other code routes the PUT lines and the PDV
    // print of a procedure into its output table (the PUT listing).
    l.destination = number("LISTDEST", 1, 2, 1);
    std::memset(lineBuf, ' ', 256);
    l.lineBuf = lineBuf;
}

const std::vector<SlotEntry> &procListEntries() {
    static const std::vector<SlotEntry> e = {
        slot(39, 64, titleSet),    slot(39, 93, listPrint),   slot(39, 94, titleLine), slot(39, 95, listFormat), slot(39, 96, listPrintf),
        slot(39, 105, newPage),    slot(39, 107, putCell),    slot(39, 108, listControl),
        slot(39, 114, endLine),    slot(39, 121, skipLines),  slot(39, 129, listMessage),
        slot(39, 109, putNumber),  slot(39, 136, putText),    slot(39, 116, listHandle), slot(39, 117, listHandle),
        slot(39, 119, listHandle), slot(39, 118, listInfo),   slot(40, 244, formatParse), slot(39, 27, formatLookup),
    };
    return e;
}

} // namespace qkk
