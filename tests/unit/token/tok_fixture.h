// tok_fixture.h - a token engine over in-memory lines, for the token tests.
#ifndef TESTS_UNIT_TOKEN_TOK_FIXTURE_H
#define TESTS_UNIT_TOKEN_TOK_FIXTURE_H

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "qketok.h"
#include "qkstring.h"

namespace toktest {

#include "terminals.inc"

// Each byte becomes one character, with no UTF-8 decoding. The cast to unsigned char keeps byte
// 0xE9 at 0xE9 where a signed char would extend to 0xFFFFFFE9.
inline std::u32string W(const char *s) {
    std::u32string r;
    for (; *s; s++) r += static_cast<unsigned char>(*s);
    return r;
}

// Characters from 128 up all become '?', so two texts differing only in those compare equal after
// narrowing.
inline std::string N(const QKChar *s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; i++) r += s[i] < 128 ? char(s[i]) : '?';
    return r;
}

// A grammar record carrying only the terminal name table, its index and code
// map, and the highest token class, laid out as the parser engine's record.
struct TerminalGrammar {
    // Holds raw pointers into the three vectors below. They must not grow after construction, and
    // a copied object's record would still point into the original.
    unsigned char record[352] = {};
    std::vector<QKChar> names;
    std::vector<int16_t> index;
    std::vector<int16_t> codes;

    TerminalGrammar() {
        const int count = int(sizeof kTerminalNames / sizeof kTerminalNames[0]);
        for (int i = 0; i < count; i++) {
            // The index entry is the offset of the name's length cell, so it is taken before
            // anything is pushed. If the first name has 3 letters, the entries are 0 and then 4.
            // Offsets must fit in 16 bits.
            index.push_back(int16_t(names.size()));
            size_t len = std::strlen(kTerminalNames[i]);
            // Names are stored as a length followed by the characters, without a terminator.
            names.push_back(QKChar(len));
            for (size_t k = 0; k < len; k++) names.push_back(QKChar(kTerminalNames[i][k]));
            // Codes start at 1, which leaves 0 free as the "not found" answer of code().
            codes.push_back(int16_t(i + 1));
        }
        int16_t v = 2;
        std::memcpy(record, &v, 2);
        v = int16_t(count + 1);
        std::memcpy(record + 2, &v, 2);
        v = int16_t(count);
        std::memcpy(record + 4, &v, 2);
        // Taken only after the loop, since push_back may reallocate and leave earlier pointers
        // dangling.
        const QKChar *np = names.data();
        const int16_t *ip = index.data(), *cp = codes.data();
        std::memcpy(record + 72, &np, sizeof np);
        std::memcpy(record + 80, &ip, sizeof ip);
        std::memcpy(record + 88, &cp, sizeof cp);
        v = 19;
        std::memcpy(record + 192, &v, 2);
    }

    // Gives the same position-plus-one numbering as the codes table, or 0 for a name not in the
    // list.
    static int code(const char *name) {
        const int count = int(sizeof kTerminalNames / sizeof kTerminalNames[0]);
        for (int i = 0; i < count; i++)
            if (std::strcmp(kTerminalNames[i], name) == 0) return i + 1;
        return 0;
    }
};

// A journal that keeps the lines written to it.
struct CaptureJournal {
    // Must stay first, because write casts the QKJournal pointer back to CaptureJournal.
    QKJournal jnl{};
    std::vector<std::string> lines;
    CaptureJournal() { jnl.messageToJnl = write; }
    // Understands the one format the engine writes: "%.*S%1z%.*S" (the
    // place, the head and the text).
    static QKStatus write(QKJournal *j, int level, const QKChar *fmt, size_t len, va_list ap) {
        auto *self = reinterpret_cast<CaptureJournal *>(j);
        std::string line = std::to_string(level) + ":";
        // The arguments are read in the order of the format: a 64-bit length, then its text,
        // twice. Level 3 with place "A " and text "bad" is kept as "3:A ERROR: bad". For another
        // format the arguments stay unread and the format itself is kept.
        if (N(fmt, len) == "%.*S%1z%.*S") {
            int64_t n = va_arg(ap, int64_t);
            const QKChar *text = va_arg(ap, const QKChar *);
            line += N(text, size_t(n)) + "ERROR: ";
            n = va_arg(ap, int64_t);
            text = va_arg(ap, const QKChar *);
            line += N(text, size_t(n));
        } else {
            line += N(fmt, len);
        }
        self->lines.push_back(line);
        return QK_OK;
    }
};

// A tokenizer fed from a list of lines numbered from `first`.
struct Source {
    QKStringInterface *str;
    QKTokInterface *tok;
    QKTokenizer *t = nullptr;
    std::vector<std::u32string> lines;
    size_t next = 0;
    int32_t first = 1;
    QKStatus failWith = 0; // answered once the lines run out, when set
    TerminalGrammar grammar;
    CaptureJournal journal;

    explicit Source(std::vector<std::string> text, bool classify = true, uint32_t lookahead = 16) {
        str = static_cast<QKStringInterface *>(qkstringCreateExtension(nullptr, nullptr));
        tok = static_cast<QKTokInterface *>(qketokCreateExtension(nullptr, nullptr));
        for (auto &l : text) lines.push_back(W(l.c_str()));
        QKTokCreate c{};
        c.getLine = getLine;
        // The tokenizer's callback gets this address, so a Source must not be copied or moved
        // while its tokenizer lives.
        c.user = this;
        c.lookahead = lookahead;
        c.options = QKTOK_OPT_NOCASE;
        // Without classify the tokenizer is created with no grammar record.
        c.grammar = classify ? grammar.record : nullptr;
        c.journal = &journal.jnl;
        std::u32string name = W("QKCMP Tokenizer");
        t = tok->create(tok, name.data(), name.size(), &c);
    }
    ~Source() {
        // The tokenizer goes before the two extensions, since tok created it and str made the
        // lines it was fed. It is null if create failed.
        if (t) t->destroy(t);
        tok->hdr.destroy(tok);
        str->hdr.destroy(str);
    }

    static QKStatus getLine(int32_t *seq, QKString **line, void *user) {
        auto *self = static_cast<Source *>(user);
        // The position is not advanced here, so every further call gives the same answer.
        if (self->next >= self->lines.size()) return self->failWith ? self->failWith : QKTOK_S_NOLINE;
        // The string handed out borrows this text, so lines must not be changed while the
        // tokenizer may still use it. With first at 10, the third line is numbered 12.
        const std::u32string &l = self->lines[self->next];
        *seq = self->first + int32_t(self->next);
        self->next++;
        *line = self->str->create(self->str, nullptr, l.data(), l.size(), QKSTR_BORROW);
        return *line ? QK_OK : QK_E_NOMEM;
    }

    // Next token, classified.
    QKToken *get() {
        QKToken *k = nullptr;
        // Null stands for the end of the lines as well as for a failure; a test that must tell
        // them apart has to call next itself.
        if (t->next(t, &k) != QK_OK) return nullptr;
        t->classify(t, k);
        return k;
    }

    static std::string text(const QKToken *k) { return N(k->text, k->length); }

    std::string value(const QKToken *k) {
        QKChar buf[512];
        size_t len = 0;
        // A failure comes back as a marker text, so tests can compare the result directly without
        // checking a status.
        if (t->value(t, k, buf, 512, &len) != QK_OK) return "<fail>";
        return N(buf, len);
    }
};

} // namespace toktest

#endif
