// The compile-message journal of a WHERE-expression compiler (hestrineends.h).
#include "hestrineends.h"

#include <cstddef>
#include <string_view>

#include "qkplace.h"

namespace whereexpr {

namespace {

// Longest line looked at; a longer one passes on unchanged.
constexpr size_t kRoom = 1024;
// The parser's words for a syntax error after the place it names
// ("--where:2:4: ", qkplace.h), and what they are made to say at a
// wrapper's ")".
constexpr std::u32string_view kFoundParen = U"ERROR: Syntax error: found \")\"";
constexpr std::u32string_view kFoundEnd = U"ERROR: Syntax error: found the end of the expression";

// Variadic only to obtain the va_list that messageToJnl takes. Callers pass an int64_t length,
// then the text, in the order "%.*S" consumes them; the text travels as an argument, so a '%'
// inside it is not read as a format.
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

// Valid only for the pointer pub() hands out: pub_ sits at offset 0, so its address is also the
// object's.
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
    // The place is ASCII but for the name: other characters read as '?'.
    std::string narrow;
    // One char per character keeps both strings the same length, so an offset found in narrow also
    // holds in line.
    for (const char32_t c : line) narrow += c < 128 ? static_cast<char>(c) : '?';
    long l = 0, c = 0;
    const size_t at = qkPlaceLength(narrow.data(), narrow.size(), &l, &c);
    if (at == 0 || line.compare(at, kFoundParen.size(), kFoundParen) != 0) return {};
    // Line and column must both match a recorded end; a ")" reported anywhere else keeps its
    // wording. Whatever follows the replaced words is kept.
    for (const Place &p : ends_)
        if (p.line == l && p.column == c)
            return line.substr(0, at) + std::u32string(kFoundEnd) + line.substr(at + kFoundParen.size());
    return {};
}

QKStatus EndsJournal::messageToJnl(QKJournal *j, int level, const QKChar *fmt, size_t fmtlen, va_list ap) {
    EndsJournal *e = of(j);
    if (level == QK_LVL_ERROR && !e->ends_.empty()) {
        QKChar buf[kRoom];
        size_t n = 0;
        va_list cp;
        // Formatting uses up the argument list, so it works on a copy; ap must stay unread for the
        // forwarding call at the end.
        va_copy(cp, ap);
        const QKStatus st = e->inner_->messageToBuf(e->inner_, fmt, fmtlen, buf, kRoom, &n, cp);
        va_end(cp);
        // If formatting fails or fills the buffer, control falls through and the original message
        // is forwarded.
        if (st == QK_OK && n < kRoom) {
            const std::u32string line = e->rewritten(std::u32string(reinterpret_cast<const char32_t *>(buf), n));
            if (!line.empty()) return writeLine(e->inner_, level, static_cast<int64_t>(line.size()), line.data());
        }
    }
    return e->inner_->messageToJnl(e->inner_, level, fmt, fmtlen, ap);
}

QKStatus EndsJournal::messageToBuf(QKJournal *j, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                                   size_t *written, va_list ap) {
    // The callbacks get the inner journal as their first argument, not j, since that is the object
    // they belong to.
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
    // This callback may be unset in the inner journal; the answer is then null.
    return in->getLocale ? in->getLocale(in) : nullptr;
}

}  // namespace whereexpr
