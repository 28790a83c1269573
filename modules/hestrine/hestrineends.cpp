// The compile-message journal of a WHERE-expression compiler (hestrineends.h).
#include "hestrineends.h"

#include <cstddef>
#include <string_view>

namespace whereexpr {

namespace {

// Longest line looked at; a longer one passes on unchanged.
constexpr size_t kRoom = 1024;
// The parser's words for a syntax error, and what they are made to say at a
// wrapper's ")" (the text is the parser engine's, line and column numbers
// between them).
constexpr std::u32string_view kHead = U"Syntax error at line ";
constexpr std::u32string_view kColumn = U", column ";
constexpr std::u32string_view kFoundParen = U": found \")\"";
constexpr std::u32string_view kFoundEnd = U": found the end of the expression";

// Reads the decimal number at line[at...], moving at past it; -1 when none.
int64_t number(const std::u32string &line, size_t &at) {
    int64_t n = 0;
    const size_t from = at;
    while (at < line.size() && line[at] >= U'0' && line[at] <= U'9' && at - from < 12) n = n * 10 + (line[at++] - U'0');
    return at == from ? -1 : n;
}

bool takes(const std::u32string &line, size_t &at, std::u32string_view word) {
    if (line.compare(at, word.size(), word) != 0) return false;
    at += word.size();
    return true;
}

QKStatus writeLine(QKJournal *j, int level, ...) {
    static const QKChar kFmt[] = U"%.*S";
    va_list ap;
    va_start(ap, level);
    const QKStatus st = j->messageToJnl(j, level, kFmt, 4, ap);
    va_end(ap);
    return st;
}

}  // namespace

EndsJournal::EndsJournal(QKJournal *inner) : inner_(inner) {
    static_assert(offsetof(EndsJournal, pub_) == 0, "handed out as the journal it begins with");
    pub_.destroy = destroy;
    pub_.messageToBuf = messageToBuf;
    pub_.messageToJnl = messageToJnl;
    pub_.statusToBuf = statusToBuf;
    pub_.statusToJnl = statusToJnl;
    pub_.getLocale = getLocale;
}

EndsJournal *EndsJournal::of(QKJournal *j) { return reinterpret_cast<EndsJournal *>(j); }

void EndsJournal::addExpression(const char *text, int32_t len, int64_t line) {
    int64_t column = 1;
    for (int32_t i = 0; i < len; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            line++;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            column++;  // a character's first byte
        }
    }
    ends_.push_back(Place{line, column});
}

std::u32string EndsJournal::rewritten(const std::u32string &line) const {
    const size_t head = line.find(kHead);
    if (head == std::u32string::npos) return {};
    size_t at = head + kHead.size();
    const int64_t l = number(line, at);
    if (l < 0 || !takes(line, at, kColumn)) return {};
    const int64_t c = number(line, at);
    const size_t found = at;
    if (c < 0 || !takes(line, at, kFoundParen)) return {};
    for (const Place &p : ends_)
        if (p.line == l && p.column == c)
            return line.substr(0, found) + std::u32string(kFoundEnd) + line.substr(at);
    return {};
}

QKStatus EndsJournal::messageToJnl(QKJournal *j, int level, const QKChar *fmt, size_t fmtlen, va_list ap) {
    EndsJournal *e = of(j);
    if (level == QK_LVL_ERROR && !e->ends_.empty()) {
        QKChar buf[kRoom];
        size_t n = 0;
        va_list cp;
        va_copy(cp, ap);
        const QKStatus st = e->inner_->messageToBuf(e->inner_, fmt, fmtlen, buf, kRoom, &n, cp);
        va_end(cp);
        if (st == QK_OK && n < kRoom) {
            const std::u32string line = e->rewritten(std::u32string(reinterpret_cast<const char32_t *>(buf), n));
            if (!line.empty()) return writeLine(e->inner_, level, static_cast<int64_t>(line.size()), line.data());
        }
    }
    return e->inner_->messageToJnl(e->inner_, level, fmt, fmtlen, ap);
}

QKStatus EndsJournal::messageToBuf(QKJournal *j, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                                   size_t *written, va_list ap) {
    QKJournal *in = of(j)->inner_;
    return in->messageToBuf(in, fmt, fmtlen, buf, room, written, ap);
}

QKStatus EndsJournal::statusToJnl(QKJournal *j, int level, QKStatus code, va_list ap) {
    QKJournal *in = of(j)->inner_;
    return in->statusToJnl(in, level, code, ap);
}

QKStatus EndsJournal::statusToBuf(QKJournal *j, QKStatus code, QKChar *buf, size_t room, size_t *written,
                                  va_list ap) {
    QKJournal *in = of(j)->inner_;
    return in->statusToBuf(in, code, buf, room, written, ap);
}

QKLocale *EndsJournal::getLocale(QKJournal *j) {
    QKJournal *in = of(j)->inner_;
    return in->getLocale ? in->getLocale(in) : nullptr;
}

}  // namespace whereexpr
