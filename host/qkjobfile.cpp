// qkjobfile.cpp - the job-file reader (see qkjobfile.h).  Two passes: the
// text is cut into statements at each ';' outside quotes and comments, by
// the token engine's rules for both (comments become blanks, line ends
// kept, so positions stay true), then the statements are grouped into
// OPTIONS items and steps by their first word.
#include "host/qkjobfile.h"
#include "qketoklex.h"

#include <cctype>

namespace {

struct RawStatement {
    std::string text;
    int line, column;
    bool ended; // by ';'
};

bool identchar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// The words of a statement in upper case, up to two.
std::string upperword(const std::string &text, size_t &at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    std::string w;
    while (at < text.size() && identchar(text[at]))
        w += static_cast<char>(std::toupper(static_cast<unsigned char>(text[at++])));
    return w;
}

// Cuts the text into statements; errors go to items as they are found.
// Quoted strings and comments follow the token engine's rules
// (qketoklex.h), so a ';' ends a statement here exactly where it ends one
// for the engine that later reads the statement: a quote closes on its own
// line, and a quote the line end leaves open is an error that drops its
// statement.  A PROTO step is C declarations: there a "//" comment also
// reads as blanks to the end of its line, so an apostrophe in it opens no
// quote.  The C source of its EXTERNC block (after "EXTERNC name;" up to the
// word EXTERNCEND) is C: its literals end at an unescaped quote.
std::vector<RawStatement> cut(std::string_view src, int firstLine, std::vector<QkJobItem> &errors) {
    std::vector<RawStatement> out;
    std::string cur;
    int line = firstLine, col = 1;
    // Of the first character that is not blank; none while startCol is 0.
    int startLine = 0, startCol = 0;
    // The statement being cut holds an error already reported: it is dropped.
    bool dropped = false;
    auto addError = [&](const std::string &msg, int l, int c) {
        QkJobItem e{QkJobItem::Error, msg, l, c, {}, {}};
        errors.push_back(std::move(e));
    };
    const char *const text = src.data();
    const size_t n = src.size();
    size_t i = 0;
    bool proto = false, csource = false;
    auto take = [&](char ch) {
        if (!startCol && !std::isspace(static_cast<unsigned char>(ch))) {
            startLine = line;
            startCol = col;
        }
        if (startCol) cur += ch;
        if (ch == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
        ++i;
    };
    // A comment reads as blanks; line ends stay for the positions.
    auto blankUpTo = [&](size_t stop) {
        while (i < stop) {
            const char k = text[i];
            if (startCol) cur += k == '\n' ? '\n' : ' ';
            if (k == '\n') {
                ++line;
                col = 1;
            } else {
                ++col;
            }
            ++i;
        }
    };
    while (i < n) {
        const char ch = text[i];
        if (proto && ch == '/' && i + 1 < n && text[i + 1] == '/') {
            const size_t end = src.find('\n', i);
            blankUpTo(end == std::string_view::npos ? n : end);
            continue;
        }
        if (qketokCommentOpens(text, n, i)) {
            const int l = line, c = col;
            const size_t end = qketokCommentEnd(text, n, i + 2);
            blankUpTo(end == qketokNoEnd ? n : end);
            if (end == qketokNoEnd) addError("The comment is not closed.", l, c);
            continue;
        }
        if (csource && identchar(ch) && (i == 0 || !identchar(text[i - 1]))) {
            size_t e = i;
            while (e < n && identchar(text[e])) ++e;
            std::string w;
            for (size_t k = i; k < e; ++k) w += static_cast<char>(std::toupper(static_cast<unsigned char>(text[k])));
            if (w == "EXTERNCEND") csource = false;
            while (i < e) take(text[i]);
            continue;
        }
        if (csource && (ch == '\'' || ch == '"')) {
            // A C literal: a backslash escapes the next character; the line
            // end closes it when the quote does not (the C compiler says so).
            take(ch);
            while (i < n && text[i] != '\n') {
                const char k = text[i];
                take(k);
                if (k == '\\' && i < n && text[i] != '\n') take(text[i]);
                else if (k == ch) break;
            }
            continue;
        }
        if (qketokQuoteOpens(text, n, i)) {
            const int l = line, c = col;
            bool closed = false;
            const size_t end = qketokQuoteEnd(text, n, i, closed);
            while (i < end) take(text[i]);
            if (closed) {
                take(text[i]);
            } else if (!dropped) {
                addError("The quoted text is not closed.", l, c);
                dropped = true;
            }
            continue;
        }
        if (ch == ';') {
            if (!csource) {
                size_t at = 0;
                const std::string w = upperword(cur, at);
                if (w == "PROC") proto = upperword(cur, at) == "PROTO";
                else if (w == "RUN" || w == "QUIT") proto = false;
                else if (w == "EXTERNC" && proto) csource = true;
            }
            if (!dropped) out.push_back({cur, startCol ? startLine : line, startCol ? startCol : col, true});
            cur.clear();
            startCol = 0;
            dropped = false;
            ++col;
            ++i;
            continue;
        }
        take(ch);
    }
    if (startCol && !dropped) out.push_back({cur, startLine, startCol, false});
    return out;
}

// The first word of a statement in upper case, and where the rest starts.
std::string firstWord(const std::string &text, size_t *rest) {
    size_t i = 0;
    std::string w;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        w += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
    *rest = i;
    return w;
}

// Line and column of offset off inside a statement that starts at (line, col).
void advance(const std::string &text, size_t off, int &line, int &col) {
    for (size_t i = 0; i < off && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
}

} // namespace

std::vector<QkJobItem> qk_read_job(std::string_view src, int firstLine) {
    std::vector<QkJobItem> items;
    std::vector<QkJobItem> cutErrors;
    std::vector<RawStatement> raw = cut(src, firstLine, cutErrors);
    // Errors of the cut are reported where they occur among the statements.
    size_t nextError = 0;
    // The step being read, by index (items grows under it).
    long step = -1;
    // An error inside a step (a quote or comment left open drops text of
    // the step's program) is said before the step, which is then not run:
    // a step runs and stores only the whole of its text.
    auto flushErrorsBefore = [&](int line, int col) {
        while (nextError < cutErrors.size() &&
               (cutErrors[nextError].line < line || (cutErrors[nextError].line == line && cutErrors[nextError].column <= col))) {
            if (step >= 0) {
                items[static_cast<size_t>(step)].broken = true;
                items.insert(items.begin() + step, std::move(cutErrors[nextError++]));
                ++step;
            } else {
                items.push_back(std::move(cutErrors[nextError++]));
            }
        }
    };
    auto error = [&](const std::string &msg, int l, int c) {
        items.push_back({QkJobItem::Error, msg + ".", l, c, {}, {}});
        step = -1;
    };
    for (RawStatement &s : raw) {
        flushErrorsBefore(s.line, s.column);
        if (!s.ended) {
            QkJobItem e{QkJobItem::Error,
                        "The statement does not end with a semicolon.",
                        s.line, s.column, {}, {}};
            if (step >= 0) {
                items[static_cast<size_t>(step)].broken = true;
                items.insert(items.begin() + step, std::move(e));
            } else {
                items.push_back(std::move(e));
            }
            step = -1;
            continue;
        }
        while (!s.text.empty() && std::isspace(static_cast<unsigned char>(s.text.back()))) s.text.pop_back();
        if (s.text.empty()) continue; // an empty statement
        size_t rest = 0;
        const std::string word = firstWord(s.text, &rest);
        if (word == "PROC") {
            size_t p = rest;
            while (p < s.text.size() && std::isspace(static_cast<unsigned char>(s.text[p]))) ++p;
            int l = s.line, c = s.column;
            advance(s.text, p, l, c);
            size_t nameEnd = 0;
            const std::string stmt = s.text.substr(p);
            const std::string name = firstWord(stmt, &nameEnd);
            if (rest == 0 || !std::isspace(static_cast<unsigned char>(s.text[rest])) || name.empty() ||
                std::isdigit(static_cast<unsigned char>(name[0]))) {
                error("PROC must be followed by the name of a procedure", l, c);
                continue;
            }
            QkJobItem it{QkJobItem::Step, {}, s.line, s.column, stmt.substr(0, nameEnd), {}};
            it.statements.push_back({stmt, l, c, false});
            items.push_back(std::move(it));
            step = static_cast<long>(items.size()) - 1;
            continue;
        }
        if (word == "RUN" || word == "QUIT") {
            if (rest != s.text.size()) {
                int l = s.line, c = s.column;
                advance(s.text, rest, l, c);
                error("Unexpected text after " + word, l, c);
                continue;
            }
            step = -1;
            continue;
        }
        if (word == "OPTIONS" && (rest == s.text.size() || std::isspace(static_cast<unsigned char>(s.text[rest])))) {
            int l = s.line, c = s.column;
            advance(s.text, rest, l, c);
            if (step >= 0) {
                items[static_cast<size_t>(step)].statements.push_back({s.text.substr(rest), l, c, true});
            } else {
                items.push_back({QkJobItem::Options, s.text.substr(rest), l, c, {}, {}});
            }
            continue;
        }
        if (step < 0) {
            error("The statement is not inside a procedure step", s.line, s.column);
            continue;
        }
        items[static_cast<size_t>(step)].statements.push_back({s.text, s.line, s.column, false});
    }
    flushErrorsBefore(1 << 30, 0);
    return items;
}

std::string qk_job_error(std::string_view name, const QkJobItem &error) {
    return std::string(name) + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": ERROR: " +
           error.text;
}
