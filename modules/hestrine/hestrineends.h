// The journal a WHERE-expression compiler writes its compile messages to:
// it passes every line on to the instance's journal, except that a syntax
// error found at the ")" the wrapper puts right after an expression's text
// (an expression cut short, "x >") names what the user wrote there, the end
// of the expression, not the wrapper's parenthesis.  The place the parser
// gives stays as it is: just past the end of the expression's text.
#ifndef MODULES_HESTRINE_HESTRINEENDS_H
#define MODULES_HESTRINE_HESTRINEENDS_H

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "qkkernel.h"

namespace whereexpr {

class EndsJournal {
public:
    // inner: where the lines go (may be null: then pub() is null too).
    explicit EndsJournal(QKJournal *inner);
    EndsJournal(const EndsJournal &) = delete;
    EndsJournal &operator=(const EndsJournal &) = delete;

    // The journal to hand to the compiler, or null when there is none behind.
    QKJournal *pub() { return inner_ ? &pub_ : nullptr; }
    // Records where the wrapper's ")" stands after text that begins on
    // line `line`, column 1 (counted in characters, as the compiler does).
    void addExpression(const char *text, int32_t len, int64_t line);

private:
    struct Place {
        int64_t line, column;
    };
    static QKStatus messageToJnl(QKJournal *j, int level, const QKChar *fmt, size_t fmtlen, va_list ap);
    static QKStatus messageToBuf(QKJournal *j, const QKChar *fmt, size_t fmtlen, QKChar *buf, size_t room,
                                 size_t *written, va_list ap);
    static QKStatus statusToJnl(QKJournal *j, int level, QKStatus code, va_list ap);
    static QKStatus statusToBuf(QKJournal *j, QKStatus code, QKChar *buf, size_t room, size_t *written, va_list ap);
    static QKLocale *getLocale(QKJournal *j);
    static void destroy(QKJournal *) {}
    static EndsJournal *of(QKJournal *j);
    // The rewritten line, or empty when line is not a syntax error at a
    // wrapper's ")".
    std::u32string rewritten(const std::u32string &line) const;

    QKJournal pub_{};  // first: handed out as the journal
    QKJournal *inner_;
    std::vector<Place> ends_;
};

}  // namespace whereexpr

#endif
