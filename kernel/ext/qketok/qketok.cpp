// qketok.cpp - the token engine "qketok": cuts source lines into tokens.
//
// The lexical rules are stated in kernel/include/qketok.h.  Design:
//  - Tokens live in slots; a slot keeps its two text buffers (source and
//    classified, one block) when it is recycled, so once the queue and the
//    buffers have reached their working size, cutting a token allocates
//    nothing.
//  - The look-ahead queue is a ring of slot pointers: a peek far ahead grows
//    the ring but never moves a slot, so token pointers stay valid.
//  - Lines are pulled through the client's callback only when a token is
//    asked for and the current line is used up; a client that reads raw lines
//    itself between tokens (the SUBMIT reader) therefore sees every line the
//    engine has not yet needed.
#include "qketok.h"
#include "qketoklex.h"
#include "qkplace.h"
#include "qkcivil.h"
#include "kernel/ext/extheader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kInitialText = 32;
constexpr uint32_t kMaxText = 0x3FFFFFFFu;

struct Tokenizer;

struct Slot {
    QKToken tok; // first: clients hold &tok
    QKChar *block = nullptr; // source (cap+1) then classified (cap+1)
    uint32_t cap = 0;
};

// Classes of the ASCII characters, one probe per character where the cutter
// scans: a blank, a letter or underscore (a name starts), a digit.  Names and
// numbers are ASCII, so a character past 0x7F is none of the three (the two
// wider blanks are tested apart).
enum : uint8_t { kBlank = 1, kNameStart = 2, kDigit = 4 };
constexpr auto kAsciiClass = [] {
    std::array<uint8_t, 128> t{};
    for (char c : {' ', '\t', '\n', '\r', '\v', '\f'}) t[static_cast<unsigned char>(c)] = kBlank;
    for (int c = 'A'; c <= 'Z'; c++) t[c] = t[c + 32] = kNameStart;
    t['_'] = kNameStart;
    for (int c = '0'; c <= '9'; c++) t[c] = kDigit;
    return t;
}();
inline uint8_t asciiClass(QKChar c) { return c < 128 ? kAsciiClass[c] : 0; }

inline bool isDigit(QKChar c) { return c >= U'0' && c <= U'9'; }
inline bool isAlpha(QKChar c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
inline bool isNameStart(QKChar c) { return (asciiClass(c) & kNameStart) != 0; }
inline bool isNameChar(QKChar c) { return (asciiClass(c) & (kNameStart | kDigit)) != 0; }
inline bool isSpace(QKChar c) { return c < 128 ? kAsciiClass[c] == kBlank : c == 0xA0 || c == 0xFEFF; }
inline QKChar upper(QKChar c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; }
inline QKChar lower(QKChar c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }
inline int hexVal(QKChar c) {
    if (isDigit(c)) return int(c - U'0');
    c = upper(c);
    if (c >= U'A' && c <= U'F') return int(c - U'A' + 10);
    return -1;
}

// Missing-value patterns: the ordinary one, the underscore one and .A-.Z.
double missingValue(QKChar code) {
    uint64_t bits = 0xFFFFFE0000000000ull;
    if (code == U'_') bits = 0xFFFFFF0000000000ull;
    else if (code >= U'A' && code <= U'Z')
        bits = 0xFFFF000000000000ull + (uint64_t(0xFD - (code - U'A')) << 40);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// ---------------------------------------------------------------------------
// Date, time and datetime literals.  Values count from 1 January 1960.

struct Cursor {
    const QKChar *s;
    size_t n;
    size_t i = 0;
    QKChar at(size_t k = 0) const { return i + k < n ? s[i + k] : 0; }
    void blanks() {
        while (i < n && (s[i] == U' ' || s[i] == U'\t')) i++;
    }
    // Reads 1..maxd digits; false when none.
    bool digits(int maxd, int64_t &v, int &count) {
        v = 0;
        count = 0;
        while (count < maxd && isDigit(at())) {
            v = v * 10 + int64_t(at() - U'0');
            i++;
            count++;
        }
        return count > 0;
    }
};

bool parseDate(Cursor &c, int64_t &days) {
    static const char *const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    c.blanks();
    int64_t day, year;
    int nd;
    if (!c.digits(2, day, nd)) return false;
    unsigned month = 0;
    for (unsigned m = 0; m < 12 && !month; m++) {
        if (upper(c.at(0)) == QKChar(months[m][0]) && upper(c.at(1)) == QKChar(months[m][1]) &&
            upper(c.at(2)) == QKChar(months[m][2]))
            month = m + 1;
    }
    if (!month) return false;
    c.i += 3;
    if (!c.digits(4, year, nd) || (nd != 2 && nd != 4)) return false;
    if (nd == 2) year += year <= 25 ? 2000 : 1900;
    if (year < 1582) return false;
    if (!qkCivilValid(year, month, day)) return false;
    days = qkDaysFromCivil(year, month, day) - qkCivilEpoch1960;
    return true;
}

bool parseTime(Cursor &c, double &secs) {
    c.blanks();
    int64_t h, m, s = 0;
    int nd;
    if (!c.digits(2, h, nd)) return false;
    if (c.at() != U':') return false;
    c.i++;
    if (!c.digits(2, m, nd) || m > 59) return false;
    double frac = 0;
    if (c.at() == U':') {
        c.i++;
        if (!c.digits(2, s, nd) || s > 59) return false;
        if (c.at() == U'.') {
            c.i++;
            double scale = 0.1;
            while (isDigit(c.at())) {
                frac += scale * double(c.at() - U'0');
                scale /= 10;
                c.i++;
            }
        }
    }
    c.blanks();
    QKChar a = upper(c.at()), b = upper(c.at(1));
    if ((a == U'A' || a == U'P') && b == U'M') {
        if (h < 1 || h > 12) return false;
        if (h == 12) h = 0;
        if (a == U'P') h += 12;
        c.i += 2;
    }
    secs = double(h * 3600 + m * 60 + s) + frac;
    return true;
}

// Value of the literal kinds from the text between the quotes.
bool literalNumber(int16_t kind, const QKChar *s, size_t n, double &out) {
    Cursor c{s, n};
    if (kind == QKTOK_DATE) {
        int64_t days;
        if (!parseDate(c, days)) return false;
        out = double(days);
    } else if (kind == QKTOK_TIME) {
        if (!parseTime(c, out)) return false;
    } else {
        int64_t days;
        if (!parseDate(c, days)) return false;
        double secs = 0;
        c.blanks();
        if (c.at() == U':') c.i++;
        c.blanks();
        if (c.i < c.n && !parseTime(c, secs)) return false;
        out = double(days) * 86400.0 + secs;
    }
    c.blanks();
    return c.i == c.n;
}

// ---------------------------------------------------------------------------
// Keyword and punctuation spellings of a grammar record.

struct Keywords {
    struct Entry {
        uint32_t off = 0;
        uint32_t len = 0;
        int16_t code = 0;
    };
    std::u32string keys;
    std::vector<Entry> table; // open addressing, size a power of two
    // The code of each one-character ASCII spelling (0: none), read without
    // hashing: most punctuation tokens are one character.
    std::array<int16_t, 128> single{};
    int16_t tokenClasses = 19;

    // Spellings are a few characters: compared in line, not through a call.
    static bool sameText(const QKChar *a, const QKChar *b, size_t n) {
        for (size_t i = 0; i < n; i++)
            if (a[i] != b[i]) return false;
        return true;
    }

    static uint32_t hash(const QKChar *s, size_t n) {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < n; i++) h = (h ^ uint32_t(s[i])) * 16777619u;
        return h;
    }

    void clear() {
        keys.clear();
        table.clear();
        single.fill(0);
    }

    int16_t find(const QKChar *s, size_t n) const {
        if (n == 1 && s[0] < 128) return single[s[0]];
        if (table.empty() || n == 0) return 0;
        size_t mask = table.size() - 1;
        for (size_t i = hash(s, n) & mask;; i = (i + 1) & mask) {
            const Entry &e = table[i];
            if (e.code == 0) return 0;
            if (e.len == n && sameText(keys.data() + e.off, s, n)) return e.code;
        }
    }

    void add(const QKChar *s, size_t n, int16_t code) {
        if (n == 0 || find(s, n)) return; // the first spelling of a text wins
        size_t mask = table.size() - 1;
        size_t i = hash(s, n) & mask;
        while (table[i].code != 0) i = (i + 1) & mask;
        table[i].off = uint32_t(keys.size());
        table[i].len = uint32_t(n);
        table[i].code = code;
        keys.append(s, n);
        if (n == 1 && s[0] < 128) single[s[0]] = code;
    }

    // Reads the terminal name table, index and code map of a grammar record.
    void load(const unsigned char *g) {
        clear();
        if (!g) return;
        int16_t highest, classes;
        const QKChar *names;
        const int16_t *index, *codes;
        std::memcpy(&highest, g + 4, 2);
        std::memcpy(&names, g + 72, sizeof names);
        std::memcpy(&index, g + 80, sizeof index);
        std::memcpy(&codes, g + 88, sizeof codes);
        std::memcpy(&classes, g + 192, 2);
        tokenClasses = classes > 0 ? classes : 19;
        if (!names || !index || !codes || highest <= 0) return;
        size_t size = 16;
        while (size < size_t(highest) * 2) size *= 2;
        table.assign(size, Entry{});
        QKChar key[128];
        for (int i = 0; i < highest; i++) {
            int16_t code = codes[i];
            if (code <= tokenClasses) continue;
            const QKChar *name = names + uint16_t(index[i]);
            size_t len = name[0];
            if (len == 0 || len > sizeof key / sizeof key[0]) continue;
            for (size_t k = 0; k < len; k++) key[k] = upper(name[1 + k]);
            if (len > 1 && key[len - 1] == U'$') len--;
            add(key, len, code);
        }
    }
};

// ---------------------------------------------------------------------------

struct Tokenizer {
    QKTokenizer pub; // first: clients hold &pub
    QKHandle *kernel = nullptr; // names the text in the places of its messages
    QKTokLineFn getLine = nullptr;
    void *user = nullptr;
    void *parser = nullptr;
    uint32_t options = 0;
    QKJournal *jnl = nullptr;
    std::u32string name;

    // Look-ahead queue: ring[(head + k) % cap] for k < count.  With a current
    // token it is ring[head].
    std::vector<Slot *> ring;
    size_t head = 0;
    size_t count = 0;
    bool hasCurrent = false;
    bool eobQueued = false;
    std::vector<Slot *> freeSlots;
    std::vector<Slot *> allSlots;

    // The line being cut.
    QKString *line = nullptr;
    const QKChar *lp = nullptr;
    size_t llen = 0;
    size_t pos = 0;
    size_t lineStart = 0; // index after the last line feed
    int32_t lineNo = 0;
    QKTokPos endPos{0, 1}; // just after the last character cut so far: where the end token stands
    bool haveLine = false;
    bool inputDone = false;
    bool anyLine = false;

    // An open comment and where it began.
    bool inComment = false;
    QKTokPos commentPos{};

    Keywords kw;
    std::u32string scratch; // literal contents while validating
};

Tokenizer *T(QKTokenizer *t) { return reinterpret_cast<Tokenizer *>(t); }

// Grows the slot's buffers to hold chars characters plus terminators,
// keeping both texts.
[[gnu::noinline]] bool slotGrow(Slot *s, uint32_t chars) {
    if (chars > kMaxText) return false;
    uint32_t cap = s->cap ? s->cap : kInitialText;
    while (cap < chars) cap = cap > kMaxText / 2 ? kMaxText : cap * 2;
    auto *block = static_cast<QKChar *>(std::calloc(2 * (size_t(cap) + 1), sizeof(QKChar)));
    if (!block) return false;
    if (s->block) {
        std::memcpy(block, s->tok.source, (size_t(s->cap) + 1) * sizeof(QKChar));
        std::memcpy(block + cap + 1, s->tok.classified, (size_t(s->cap) + 1) * sizeof(QKChar));
        bool wasClassified = s->tok.text == s->tok.classified;
        std::free(s->block);
        s->block = block;
        s->tok.text = nullptr;
        s->tok.source = block;
        s->tok.classified = block + cap + 1;
        s->tok.text = wasClassified ? s->tok.classified : s->tok.source;
    } else {
        s->block = block;
        s->tok.source = block;
        s->tok.classified = block + cap + 1;
        s->tok.text = s->tok.source;
    }
    s->cap = cap;
    s->tok.capacity = cap;
    return true;
}

// Ensures the slot's buffers hold chars characters plus terminators, keeping
// both texts.  Every token passes here: the test for room is inline.
inline bool slotReserve(Slot *s, uint32_t chars) {
    return (s->block && s->cap >= chars) || slotGrow(s, chars);
}

// Copies a token's text: most are a few characters, for which a loop costs
// less than the call.
inline void copyText(QKChar *to, const QKChar *from, size_t n) {
    if (n > 8) {
        std::memcpy(to, from, n * sizeof(QKChar));
        return;
    }
    for (size_t i = 0; i < n; i++) to[i] = from[i];
}

Slot *slotOf(QKToken *tok) { return reinterpret_cast<Slot *>(tok); }

bool ownsToken(Tokenizer *z, const QKToken *tok) { return tok && tok->engine == z; }

Slot *takeSlot(Tokenizer *z) {
    if (!z->freeSlots.empty()) {
        Slot *s = z->freeSlots.back();
        z->freeSlots.pop_back();
        return s;
    }
    auto *s = new (std::nothrow) Slot{};
    if (!s) return nullptr;
    if (!slotReserve(s, kInitialText)) {
        delete s;
        return nullptr;
    }
    // Every slot can sit in the free list at once: reserving that room here
    // keeps recycling free of allocation (and of failure).
    try {
        z->allSlots.push_back(s);
    } catch (...) {
        std::free(s->block);
        delete s;
        return nullptr;
    }
    try {
        z->freeSlots.reserve(z->allSlots.size());
    } catch (...) {
        z->allSlots.pop_back();
        std::free(s->block);
        delete s;
        return nullptr;
    }
    return s;
}

// Fills the slot's record for a new token with the given text.  Every token
// is made here: kept in line in the cutter.
[[gnu::always_inline]] inline bool setToken(Tokenizer *z, Slot *s, int16_t kind, int16_t subkind, const QKChar *text, size_t n,
              QKTokPos pos, uint32_t blanks) {
    if (n > kMaxText || !slotReserve(s, uint32_t(n))) return false;
    QKToken &t = s->tok;
    if (n > 8) {
        std::memcpy(t.source, text, n * sizeof(QKChar));
        std::memcpy(t.classified, text, n * sizeof(QKChar));
    } else {
        for (size_t i = 0; i < n; i++) t.source[i] = t.classified[i] = text[i];
    }
    t.source[n] = 0;
    t.classified[n] = 0;
    t.text = t.source;
    t.kind = kind;
    t.rawkind = kind;
    t.subkind = subkind;
    t.demoted = 0;
    t.settled = 0;
    t.blanks = uint16_t(blanks > 65535 ? 65535 : blanks);
    t.length = uint32_t(n);
    t.pos = pos;
    t.value = 0;
    t.engine = z;
    return true;
}

// Ring operations.  The ring's size is a power of two: a position wraps by
// a mask, not a division per token.
size_t ringIndex(const Tokenizer *z, size_t k) { return (z->head + k) & (z->ring.size() - 1); }

bool ringPush(Tokenizer *z, Slot *s) {
    if (z->count == z->ring.size()) {
        try {
            std::vector<Slot *> bigger(z->ring.empty() ? 16 : z->ring.size() * 2, nullptr);
            for (size_t k = 0; k < z->count; k++) bigger[k] = z->ring[ringIndex(z, k)];
            z->ring.swap(bigger);
        } catch (...) {
            return false;
        }
        z->head = 0;
    }
    z->ring[ringIndex(z, z->count)] = s;
    z->count++;
    return true;
}

Slot *ringAt(Tokenizer *z, size_t k) { return z->ring[ringIndex(z, k)]; }

void releaseLine(Tokenizer *z) {
    if (z->line) z->line->destroy(z->line);
    z->line = nullptr;
    z->lp = nullptr;
    z->llen = 0;
    z->pos = 0;
    z->lineStart = 0;
    z->haveLine = false;
}

// Pulls the next line.  QK_OK with a line, QKTOK_S_NOLINE at the end, or the
// callback's failure.
QKStatus pullLine(Tokenizer *z) {
    releaseLine(z);
    if (z->inputDone) return QKTOK_S_NOLINE;
    int32_t seq = 0;
    QKString *s = nullptr;
    QKStatus st = z->getLine(&seq, &s, z->user);
    if (st == QKTOK_S_NOLINE) {
        if (s) s->destroy(s);
        z->inputDone = true;
        return st;
    }
    if (st != QK_OK) {
        if (s) s->destroy(s);
        return st;
    }
    z->line = s;
    z->lp = s ? s->data : nullptr;
    z->llen = s && s->data ? s->length : 0;
    z->lineNo = seq;
    z->haveLine = true;
    return QK_OK;
}

QKTokPos here(Tokenizer *z) {
    return QKTokPos{z->lineNo, int32_t(z->pos - z->lineStart + 1)};
}

const char *errorText(uint32_t code) {
    switch (code) {
    case QKTOK_ERR_STRING: return "Unterminated quoted string.";
    case QKTOK_ERR_COMMENT: return "Unterminated comment.";
    case QKTOK_ERR_CHAR: return "Invalid character.";
    case QKTOK_ERR_DATE: return "Invalid date, time or datetime constant.";
    case QKTOK_ERR_HEX: return "Invalid hexadecimal constant.";
    default: return "Unknown token error.";
    }
}

QKStatus messageToJnl(QKJournal *jnl, int level, const QKChar *fmt, size_t len, ...) {
    va_list ap;
    va_start(ap, len);
    QKStatus st = jnl->messageToJnl(jnl, level, fmt, len, ap);
    va_end(ap);
    return st;
}

// Appends source text to a message, each character that cannot be shown as
// itself by its code (U+0000).
void appendShown(std::u32string &msg, const QKChar *s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (qktokShowable(s[i])) {
            msg += s[i];
            continue;
        }
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", unsigned(s[i]));
        msg.append(code, code + std::strlen(code));
    }
}

// Writes an error line: the place, the log head, the error's text and the
// offending text for the kinds where it helps.
void reportError(Tokenizer *z, const QKToken &t) {
    if (!z->jnl || !z->jnl->messageToJnl) return;
    std::string head = errorText(t.value);
    head.pop_back(); // the final "."
    try {
        std::u32string msg(head.begin(), head.end());
        if (t.value == QKTOK_ERR_CHAR || t.value == QKTOK_ERR_DATE || t.value == QKTOK_ERR_HEX) {
            msg += U" ";
            appendShown(msg, t.source, t.length > 60 ? 60 : t.length);
        }
        msg += U".";
        QKChar name[QK_SOURCE_NAME_ROOM];
        const size_t namelen = qkSourceName(z->kernel, name, QK_SOURCE_NAME_ROOM);
        std::u32string place(name, namelen);
        const std::string where = (namelen ? ":" : "") + std::to_string(t.pos.line) + ":" +
                                  std::to_string(t.pos.column) + ": ";
        place.append(where.begin(), where.end());
        static const QKChar kFmt[] = U"%.*S%1z%.*S"; // the place, "ERROR: " and the text
        messageToJnl(z->jnl, QK_LVL_ERROR, kFmt, 11, int64_t(place.size()), place.data(), int64_t(msg.size()),
                     msg.data());
    } catch (...) {
        // No memory for the message: the error token still tells the parser.
    }
}

bool errorToken(Tokenizer *z, Slot *s, uint32_t code, const QKChar *text, size_t n, QKTokPos pos,
                uint32_t blanks) {
    if (!setToken(z, s, QKTOK_ERROR, -1, text, n, pos, blanks)) return false;
    s->tok.value = code;
    reportError(z, s->tok);
    return true;
}

// Two-character operators, then the single punctuation characters.
bool isPair(QKChar a, QKChar b) {
    switch (a) {
    case U'*': return b == U'*';
    case U'|': return b == U'|';
    case U'!': return b == U'!';
    case U'<': return b == U'=' || b == U'>';
    case U'>': return b == U'=' || b == U'<';
    case U'^':
    case U'~': return b == U'=' || b == U'<' || b == U'>';
    case U'@': return b == U'@';
    case U'/': return b == U'/';
    default: return false;
    }
}

bool isPunct(QKChar c) {
    switch (c) {
    case U'!': case U'$': case U'&': case U'(': case U')': case U'*': case U'+': case U',':
    case U'-': case U'.': case U'/': case U':': case U';': case U'<': case U'=': case U'>':
    case U'@': case U'[': case U']': case U'^': case U'{': case U'|': case U'}': case U'~':
        return true;
    default:
        return false;
    }
}

// Dequotes text (starting with its quote) into out; false when no closing
// quote is found.
bool dequote(const QKChar *s, size_t n, std::u32string &out) {
    out.clear();
    if (n == 0) return false;
    QKChar q = s[0];
    for (size_t i = 1; i < n; i++) {
        if (s[i] == q) {
            if (i + 1 < n && s[i + 1] == q) {
                out += q;
                i++;
                continue;
            }
            return true;
        }
        out += s[i];
    }
    return false;
}

bool hexDecode(const std::u32string &in, QKChar *buf, size_t room, size_t *len) {
    if (in.size() % 2) return false;
    size_t n = 0;
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
        int hi = hexVal(in[i]), lo = hexVal(in[i + 1]);
        if (hi < 0 || lo < 0) return false;
        if (buf && n < room) buf[n] = QKChar(hi * 16 + lo);
        n++;
    }
    if (len) *len = n;
    return true;
}

// Cuts the next token into the slot.  QK_OK, or a failure of memory or of
// the line callback.
QKStatus lexOne(Tokenizer *z, Slot *s) {
    uint32_t skipped = 0;
    if (z->haveLine && !z->inComment) {
        // Most tokens follow plain blanks on the line in hand: skipped here
        // in one run, the loop below sees the token's first character.
        const QKChar *lp = z->lp;
        const size_t n = z->llen;
        size_t k = z->pos;
        while (k < n && lp[k] == U' ') k++;
        skipped = uint32_t(k - z->pos);
        z->pos = k;
    }
    for (;;) {
        if (!z->haveLine) {
            bool first = !z->anyLine;
            QKStatus st = pullLine(z);
            if (st == QKTOK_S_NOLINE) {
                if (z->inComment) {
                    z->inComment = false;
                    static const QKChar open[] = {U'/', U'*'};
                    if (!errorToken(z, s, QKTOK_ERR_COMMENT, open, 2, z->commentPos, skipped))
                        return QK_E_NOMEM;
                    return QK_OK;
                }
                if (!setToken(z, s, QKTOK_EOB, 0, nullptr, 0, z->endPos, skipped))
                    return QK_E_NOMEM;
                z->eobQueued = true;
                return QK_OK;
            }
            if (st != QK_OK) return st;
            z->anyLine = true;
            if (!first) skipped++;
            continue;
        }
        if (z->pos >= z->llen) {
            z->endPos = here(z);
            releaseLine(z);
            continue;
        }
        QKChar c = z->lp[z->pos];
        if (z->inComment) {
            // The comment's text on this line counts as blanks; its line
            // feeds still count as lines.
            const size_t end = qketokCommentEnd(z->lp, z->llen, z->pos);
            const size_t stop = end == qketokNoEnd ? z->llen : end;
            for (size_t k = z->pos; k < stop; k++) {
                if (z->lp[k] == U'\n') {
                    z->lineNo++;
                    z->lineStart = k + 1;
                }
            }
            skipped += uint32_t(stop - z->pos);
            z->pos = stop;
            z->inComment = end == qketokNoEnd;
            continue;
        }
        if (isSpace(c)) {
            // A run of blanks in one go: most tokens follow one.
            const QKChar *lp = z->lp;
            const size_t n = z->llen;
            size_t k = z->pos;
            do {
                if (lp[k] == U'\n') {
                    z->lineNo++;
                    z->lineStart = k + 1;
                }
                k++;
            } while (k < n && isSpace(lp[k]));
            skipped += uint32_t(k - z->pos);
            z->pos = k;
            continue;
        }
        if (c == U'/' && qketokCommentOpens(z->lp, z->llen, z->pos)) {
            z->inComment = true;
            z->commentPos = here(z);
            z->pos += 2;
            skipped += 2;
            continue;
        }
        break;
    }

    const QKChar *p = z->lp;
    const size_t n = z->llen;
    const size_t start = z->pos;
    const QKTokPos pos = here(z);
    auto at = [&](size_t i) -> QKChar { return i < n ? p[i] : 0; };
    size_t i = start;
    int16_t kind;
    int16_t subkind = 0;
    QKChar c = p[i];

    if (isNameStart(c)) {
        do i++;
        while (i < n && isNameChar(p[i]));
        kind = QKTOK_NAME;
        if (at(i) == U'.') {
            if (isNameStart(at(i + 1))) {
                kind = QKTOK_COMPOUND;
                while (at(i) == U'.' && isNameStart(at(i + 1))) {
                    i += 2;
                    while (isNameChar(at(i))) i++;
                }
            } else {
                kind = QKTOK_FMT;
                i++;
                while (isDigit(at(i))) i++;
            }
        }
    } else if (isDigit(c) || (c == U'.' && isDigit(at(i + 1)))) {
        kind = QKTOK_INT;
        while (i < n && isDigit(p[i])) i++;
        if (at(i) == U'.') {
            kind = QKTOK_NBR;
            i++;
            while (isDigit(at(i))) i++;
        }
        if (at(i) == U'e' || at(i) == U'E') {
            size_t k = i + 1;
            if (at(k) == U'+' || at(k) == U'-') k++;
            if (isDigit(at(k))) {
                kind = QKTOK_NBR;
                i = k;
                while (isDigit(at(i))) i++;
            }
        }
    } else if (c == U'.') {
        kind = QKTOK_MISSING;
        i++;
        subkind = U'.';
        if (isNameStart(at(i)) && !isNameChar(at(i + 1))) {
            subkind = int16_t(upper(at(i)));
            i++;
        }
    } else if (qketokQuoteOpens(p, n, i)) {
        bool closed = false;
        const size_t k = qketokQuoteEnd(p, n, i, closed);
        if (!closed) {
            z->pos = k;
            return errorToken(z, s, QKTOK_ERR_STRING, p + start, k - start, pos, skipped)
                       ? QK_OK
                       : QK_E_NOMEM;
        }
        i = k + 1;
        kind = QKTOK_QS;
        subkind = c == U'\'' ? 1 : 2;
        size_t sfx = i;
        while (isAlpha(at(sfx))) sfx++;
        size_t slen = sfx - i;
        QKChar a = lower(at(i)), b = lower(at(i + 1));
        if (slen == 1 && a == U'n') kind = QKTOK_VLITERAL;
        else if (slen == 1 && a == U'd') kind = QKTOK_DATE;
        else if (slen == 1 && a == U't') kind = QKTOK_TIME;
        else if (slen == 2 && a == U'd' && b == U't') kind = QKTOK_DATETIME;
        else if (slen == 1 && a == U'x') subkind = 3;
        else slen = 0;
        i += slen;
        if (kind == QKTOK_DATE || kind == QKTOK_TIME || kind == QKTOK_DATETIME || subkind == 3) {
            bool ok;
            try {
                dequote(p + start, k + 1 - start, z->scratch);
                if (subkind == 3) {
                    ok = hexDecode(z->scratch, nullptr, 0, nullptr);
                } else {
                    double v;
                    ok = literalNumber(kind, z->scratch.data(), z->scratch.size(), v);
                }
            } catch (...) {
                return QK_E_NOMEM;
            }
            if (!ok) {
                z->pos = i;
                return errorToken(z, s, subkind == 3 ? QKTOK_ERR_HEX : QKTOK_ERR_DATE, p + start,
                                  i - start, pos, skipped)
                           ? QK_OK
                           : QK_E_NOMEM;
            }
        }
    } else if (c == U'$') {
        size_t k = i + 1;
        while (isNameChar(at(k))) k++;
        if (at(k) == U'.') {
            kind = QKTOK_FMT;
            subkind = 1;
            i = k + 1;
            while (isDigit(at(i))) i++;
        } else {
            kind = QKTOK_PUNCT;
            i++;
        }
    } else if (isPunct(c)) {
        kind = QKTOK_PUNCT;
        i += isPair(c, at(i + 1)) ? 2 : 1;
    } else {
        z->pos = i + 1;
        return errorToken(z, s, QKTOK_ERR_CHAR, p + start, 1, pos, skipped) ? QK_OK : QK_E_NOMEM;
    }
    z->pos = i;
    if (!setToken(z, s, kind, subkind, p + start, i - start, pos, skipped)) return QK_E_NOMEM;
    return QK_OK;
}

// Cuts one more token onto the end of the queue (nothing after the end token).
QKStatus lexMore(Tokenizer *z) {
    if (z->eobQueued) return QK_OK;
    Slot *s = takeSlot(z);
    if (!s) return QK_E_NOMEM;
    QKStatus st = lexOne(z, s);
    if (st == QK_OK && !ringPush(z, s)) st = QK_E_NOMEM;
    if (st != QK_OK) {
        z->freeSlots.push_back(s);
        if (s->tok.kind == QKTOK_EOB) z->eobQueued = false;
    }
    return st;
}

// Index in the queue of the token n places after the current one.
size_t queueIndex(Tokenizer *z, uint32_t n) { return z->hasCurrent ? n : n - 1; }

// ---------------------------------------------------------------------------
// Entries.

QKStatus tok_peek(QKTokenizer *t, uint32_t n, QKToken **out) {
    if (!t || !out || n == 0) return QK_E_INVALIDARG;
    Tokenizer *z = T(t);
    size_t want = queueIndex(z, n);
    while (z->count <= want && !z->eobQueued) {
        QKStatus st = lexMore(z);
        if (st != QK_OK) return st;
    }
    if (want >= z->count) want = z->count - 1; // the end token repeats
    *out = &ringAt(z, want)->tok;
    return QK_OK;
}

QKStatus tok_next(QKTokenizer *t, QKToken **out) {
    if (!t || !out) return QK_E_INVALIDARG;
    Tokenizer *z = T(t);
    if (z->hasCurrent) {
        Slot *cur = ringAt(z, 0);
        if (z->count == 1 && cur->tok.rawkind == QKTOK_EOB) {
            // Past the end: the end token stays current, restored to itself.
            if (!setToken(z, cur, QKTOK_EOB, 0, nullptr, 0, cur->tok.pos, 0)) return QK_E_NOMEM;
            *out = &cur->tok;
            return QK_OK;
        }
        if (z->count == 1) {
            if (!z->eobQueued && !z->freeSlots.empty()) {
                // The usual step, nothing looked at ahead: the next token is
                // cut into a free slot that takes the current one's place in
                // the ring, which is left as it stands.
                Slot *s = z->freeSlots.back();
                QKStatus st = lexOne(z, s);
                if (st != QK_OK) return st;
                z->freeSlots.back() = cur;
                z->ring[z->head] = s;
                *out = &s->tok;
                return QK_OK;
            }
            QKStatus st = lexMore(z);
            if (st != QK_OK) return st;
            if (z->count == 1) { // nothing more can come: stay
                *out = &cur->tok;
                return QK_OK;
            }
        }
        z->freeSlots.push_back(cur);
        z->head = ringIndex(z, 1);
        z->count--;
    } else if (z->count == 0) {
        QKStatus st = lexMore(z);
        if (st != QK_OK) return st;
    }
    z->hasCurrent = true;
    *out = &ringAt(z, 0)->tok;
    return QK_OK;
}

QKStatus tok_classify(QKTokenizer *t, QKToken *tok) {
    if (!t || !ownsToken(T(t), tok)) return QK_E_INVALIDARG;
    Tokenizer *z = T(t);
    int16_t k = tok->kind;
    bool spelled = k > z->kw.tokenClasses && k < 0x7FFF;
    if (k != QKTOK_NAME && k != QKTOK_PUNCT && !spelled) return QK_OK;
    uint32_t len = tok->length;
    if (!slotReserve(slotOf(tok), len)) return QK_E_NOMEM;
    const QKChar *cur = tok->text;
    QKChar *cls = tok->classified;
    if (z->options & QKTOK_OPT_NOCASE) {
        for (uint32_t i = 0; i < len; i++) cls[i] = upper(cur[i]);
    } else if (cls != cur) {
        copyText(cls, cur, len);
    }
    cls[len] = 0;
    int16_t code = z->kw.find(cls, len);
    if (code) {
        tok->kind = code;
        tok->value = uint32_t(code);
        tok->text = tok->classified;
        return QK_OK;
    }
    tok->value = 0;
    if (k == QKTOK_NAME || tok->rawkind == QKTOK_NAME) {
        tok->kind = QKTOK_NAME;
        tok->text = tok->source;
    }
    return QK_OK;
}

QKStatus tok_join(QKTokenizer *t, uint32_t n) {
    if (!t) return QK_E_INVALIDARG;
    Tokenizer *z = T(t);
    QKToken *first, *second;
    if (n == 0) {
        if (!z->hasCurrent) return QK_E_INVALIDARG;
        first = &ringAt(z, 0)->tok;
    } else {
        QKStatus st = tok_peek(t, n, &first);
        if (st != QK_OK) return st;
    }
    QKStatus st = tok_peek(t, n + 1, &second);
    if (st != QK_OK) return st;
    if (first == second || first->rawkind == QKTOK_EOB || second->rawkind == QKTOK_EOB)
        return QK_E_INVALIDARG;
    Slot *a = slotOf(first);
    Slot *b = slotOf(second);
    QKToken &x = a->tok;
    uint64_t total = uint64_t(x.length) + second->length;
    if (total > kMaxText || !slotReserve(a, uint32_t(total))) return QK_E_NOMEM;
    std::memcpy(x.source + x.length, second->source, second->length * sizeof(QKChar));
    x.source[total] = 0;
    std::memcpy(x.classified + x.length, second->classified, second->length * sizeof(QKChar));
    x.classified[total] = 0;
    x.length = uint32_t(total);
    // Drop the appended token: the queue entries before it move up one place.
    size_t k = queueIndex(z, n + 1);
    for (; k > 0; k--) z->ring[ringIndex(z, k)] = ringAt(z, k - 1);
    z->freeSlots.push_back(b);
    z->head = ringIndex(z, 1);
    z->count--;
    return QK_OK;
}

int16_t tok_lookup(QKTokenizer *t, const QKChar *text, uint32_t len) {
    if (!t || (len && !text)) return 0;
    QKChar small[64];
    if (len > 64) return 0; // no spelling is that long
    bool nocase = (T(t)->options & QKTOK_OPT_NOCASE) != 0;
    for (uint32_t i = 0; i < len; i++) small[i] = nocase ? upper(text[i]) : text[i];
    return T(t)->kw.find(small, len);
}

QKStatus tok_reserve(QKTokenizer *t, QKToken *tok, uint32_t chars) {
    if (!t || !ownsToken(T(t), tok)) return QK_E_INVALIDARG;
    return slotReserve(slotOf(tok), chars) ? QK_OK : QK_E_NOMEM;
}

QKStatus tok_rewrite(QKTokenizer *t, QKToken *tok, uint32_t which, const QKChar *text, uint32_t len) {
    if (!t || !ownsToken(T(t), tok) || (len && !text) ||
        !(which & (QKTOK_TEXT_SOURCE | QKTOK_TEXT_CLASSIFIED)))
        return QK_E_INVALIDARG;
    Slot *s = slotOf(tok);
    // The new text may be one of the token's own: copy it aside first.
    QKChar small[16];
    std::u32string big;
    const QKChar *src = text;
    if (len) {
        try {
            if (len <= 16) {
                std::memcpy(small, text, len * sizeof(QKChar));
                src = small;
            } else {
                big.assign(text, len);
                src = big.data();
            }
        } catch (...) {
            return QK_E_NOMEM;
        }
    }
    if (!slotReserve(s, len)) return QK_E_NOMEM;
    uint32_t old = tok->length;
    if (which & QKTOK_TEXT_SOURCE) {
        if (len) std::memcpy(tok->source, src, len * sizeof(QKChar));
        tok->source[len] = 0;
    } else {
        for (uint32_t i = old; i <= len; i++) tok->source[i] = 0;
    }
    if (which & QKTOK_TEXT_CLASSIFIED) {
        if (len) std::memcpy(tok->classified, src, len * sizeof(QKChar));
        tok->classified[len] = 0;
    }
    tok->length = len;
    tok->text = (which & QKTOK_TEXT_CLASSIFIED) ? tok->classified : tok->source;
    return QK_OK;
}

bool quotedKind(const QKToken *tok) {
    switch (tok->kind) {
    case QKTOK_QS: case QKTOK_VLITERAL: case QKTOK_DATE: case QKTOK_TIME: case QKTOK_DATETIME:
        return tok->length > 0 && (tok->source[0] == U'\'' || tok->source[0] == U'"');
    default:
        return false;
    }
}

QKStatus tok_value(QKTokenizer *t, const QKToken *tok, QKChar *buf, size_t room, size_t *len) {
    if (!t || !ownsToken(T(t), tok) || (room && !buf)) return QK_E_INVALIDARG;
    Tokenizer *z = T(t);
    size_t n;
    if (quotedKind(tok)) {
        try {
            if (!dequote(tok->source, tok->length, z->scratch)) return QK_E_INVALIDARG;
        } catch (...) {
            return QK_E_NOMEM;
        }
        if (tok->kind == QKTOK_QS && tok->subkind == 3) {
            if (!hexDecode(z->scratch, buf, room, &n)) return QK_E_INVALIDARG;
        } else {
            n = z->scratch.size();
            if (room) std::memcpy(buf, z->scratch.data(), (n < room ? n : room) * sizeof(QKChar));
        }
    } else {
        n = tok->length;
        if (room) std::memcpy(buf, tok->text, (n < room ? n : room) * sizeof(QKChar));
    }
    if (n < room) buf[n] = 0;
    if (len) *len = n;
    return n <= room ? QK_OK : QK_E_ROOM;
}

QKStatus tok_number(QKTokenizer *t, const QKToken *tok, double *out) {
    if (!t || !ownsToken(T(t), tok) || !out) return QK_E_INVALIDARG;
    Tokenizer *z = T(t);
    switch (tok->kind) {
    case QKTOK_MISSING:
        *out = missingValue(QKChar(tok->subkind));
        return QK_OK;
    case QKTOK_DATE:
    case QKTOK_TIME:
    case QKTOK_DATETIME: {
        try {
            if (!dequote(tok->source, tok->length, z->scratch)) return QK_E_INVALIDARG;
        } catch (...) {
            return QK_E_NOMEM;
        }
        return literalNumber(tok->kind, z->scratch.data(), z->scratch.size(), *out)
                   ? QK_OK
                   : QK_E_INVALIDARG;
    }
    case QKTOK_INT:
    case QKTOK_NBR: {
        const QKChar *s = tok->text;
        size_t n = tok->length;
        size_t i = 0;
        bool neg = false;
        if (i < n && (s[i] == U'+' || s[i] == U'-')) {
            neg = s[i] == U'-';
            i++;
        }
        while (i < n && isSpace(s[i])) i++;
        if (i == n || n - i > 4096) return QK_E_INVALIDARG;
        char small[128];
        std::string big;
        char *a = small;
        if (n - i >= sizeof small) {
            try {
                big.resize(n - i);
            } catch (...) {
                return QK_E_NOMEM;
            }
            a = big.data();
        }
        size_t m = 0;
        for (; i < n; i++) {
            QKChar ch = s[i];
            if (ch > 127) return QK_E_INVALIDARG;
            a[m++] = char(ch);
        }
        double v = 0;
        auto r = std::from_chars(a, a + m, v);
        if (r.ec != std::errc() || r.ptr != a + m) {
            if (r.ec == std::errc::result_out_of_range && r.ptr == a + m) {
                v = HUGE_VAL; // an integer or exponent too large for a double
            } else {
                return QK_E_INVALIDARG;
            }
        }
        *out = neg ? -v : v;
        return QK_OK;
    }
    default:
        return QK_E_INVALIDARG;
    }
}

QKStatus tok_setGrammar(QKTokenizer *t, const void *grammar) {
    if (!t) return QK_E_INVALIDARG;
    try {
        T(t)->kw.load(static_cast<const unsigned char *>(grammar));
    } catch (...) {
        T(t)->kw.clear();
        return QK_E_NOMEM;
    }
    return QK_OK;
}

const char *tok_errorText(QKTokenizer *, uint32_t code) { return errorText(code); }

QKStatus tok_skipTo(QKTokenizer *t, QKChar stop) {
    if (!t) return QK_E_INVALIDARG;
    Tokenizer *z = T(t);
    // Tokens already cut ahead of the current one go first.
    size_t first = z->hasCurrent ? 1 : 0;
    while (z->count > first) {
        Slot *s = ringAt(z, first);
        if (s->tok.rawkind == QKTOK_EOB) return QK_OK;
        if (s->tok.length == 1 && s->tok.source[0] == stop) return QK_OK;
        // Remove queue entry `first`: the entries before it move up one.
        for (size_t k = first; k > 0; k--) z->ring[ringIndex(z, k)] = ringAt(z, k - 1);
        z->freeSlots.push_back(s);
        z->head = ringIndex(z, 1);
        z->count--;
    }
    if (z->eobQueued) return QK_OK;
    // Then raw text.  An open comment stays open: the skip is not a token.
    for (;;) {
        if (!z->haveLine) {
            QKStatus st = pullLine(z);
            if (st == QKTOK_S_NOLINE) return QK_OK;
            if (st != QK_OK) return st;
            z->anyLine = true;
            continue;
        }
        while (z->pos < z->llen) {
            QKChar c = z->lp[z->pos];
            if (c == stop) return QK_OK;
            if (c == U'\n') {
                z->lineNo++;
                z->lineStart = z->pos + 1;
            }
            z->pos++;
        }
        z->endPos = here(z);
        releaseLine(z);
    }
}

void tok_destroy(QKTokenizer *t) {
    if (!t) return;
    Tokenizer *z = T(t);
    releaseLine(z);
    for (Slot *s : z->allSlots) {
        std::free(s->block);
        delete s;
    }
    delete z;
}

struct Extension {
    QKTokInterface iface; // first: the loader hands out this record
    QKHandle *kernel;
};

QKTokenizer *ext_create(void *self, const QKChar *name, size_t len, const QKTokCreate *params) {
    if (!params || !params->getLine) return nullptr;
    auto *z = new (std::nothrow) Tokenizer{};
    if (!z) return nullptr;
    try {
        z->kernel = self ? static_cast<Extension *>(self)->kernel : nullptr;
        if (name) z->name.assign(name, len);
        size_t room = params->lookahead ? params->lookahead : 16;
        if (room > 4096) room = 4096;
        while (room & (room - 1)) room += room & -room;  // up to a power of two
        z->ring.assign(room, nullptr);
        z->kw.load(static_cast<const unsigned char *>(params->grammar));
    } catch (...) {
        delete z;
        return nullptr;
    }
    z->getLine = params->getLine;
    z->user = params->user;
    z->parser = params->parser;
    z->options = params->options;
    z->jnl = params->journal;
    QKTokenizer &f = z->pub;
    f.destroy = tok_destroy;
    f.next = tok_next;
    f.peek = tok_peek;
    f.classify = tok_classify;
    f.join = tok_join;
    f.reserve = tok_reserve;
    f.rewrite = tok_rewrite;
    f.value = tok_value;
    f.number = tok_number;
    f.setGrammar = tok_setGrammar;
    f.errorText = tok_errorText;
    f.lookup = tok_lookup;
    f.skipTo = tok_skipTo;
    return &z->pub;
}

} // namespace

extern "C" void *qketokCreateExtension(QKHandle *h, QKJournal *) {
    auto *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    QKTokInterface &f = ext->iface;
    qkext::fillHeader(f.hdr, ext);
    f.create = ext_create;
    ext->kernel = h;
    return ext;
}
