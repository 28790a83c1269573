// cmptoken.cpp - the token callback: the language's context-sensitive lexical
// rules on top of the token engine, the statement text, and the readers with
// which grammar actions take the value of the current token.
//
// The engine's tokens are looked at in three states (front/cmptoken.h lists
// the rules): the token just fetched is classified (keywords and
// punctuation have their terminal codes); tokens looked at ahead of it are
// not, so they are compared by their text, without regard to case.
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "base/cmppare.h"
#include "base/cmpstr.h"
#include "front/cmptoken.h"
#include "front/qkcmpobj.h"
#include "qknls.h"

namespace {

constexpr int16_t kParen = 30;            // "(" after classification
constexpr int16_t kFirstSpelled = 20;     // keywords and punctuation: 20 to the code before
constexpr int16_t kLastSpelled = 217;     // the end marker (217 in the statement grammar)
constexpr size_t kStmtGrow = 256;

// Text of a token compared with an ASCII word, without regard to case.  The
// word's length is known where it is written: most tokens fail on it.
template <size_t N> bool textIs(const QKToken *t, const char (&word)[N]) {
    constexpr size_t n = N - 1;
    if (t->length != n) return false;
    for (size_t i = 0; i < n; i++) {
        QKChar c = t->text[i];
        if (c >= U'a' && c <= U'z') c -= 32;
        if (c != QKChar(static_cast<unsigned char>(word[i]))) return false;
    }
    return true;
}

bool isChar(const QKToken *t, QKChar c) { return t->length == 1 && t->text[0] == c; }

bool startsWith(const QKToken *t, const char *word) {
    size_t n = std::strlen(word);
    if (t->length < n) return false;
    for (size_t i = 0; i < n; i++) {
        QKChar c = t->text[i];
        if (c >= U'a' && c <= U'z') c -= 32;
        if (c != QKChar(static_cast<unsigned char>(word[i]))) return false;
    }
    return true;
}

// Where a scan ahead stops: the end of the statement, an engine error token
// or the end of the input.
bool stops(const QKToken *t) {
    return isChar(t, U';') || t->kind == QKTOK_ENDJB || t->subkind == -1 || t->kind == QKTOK_EOB;
}

bool opens(const QKToken *t) {
    return isChar(t, U'(') || isChar(t, U'[') || isChar(t, U'{') || textIs(t, "IF");
}

bool closes(const QKToken *t) {
    return isChar(t, U')') || isChar(t, U']') || isChar(t, U'}') || textIs(t, "THEN");
}

size_t utf8Size(const QKChar *s, size_t n) {
    size_t b = 0;
    for (size_t i = 0; i < n; i++) b += s[i] < 0x80 ? 1 : s[i] < 0x800 ? 2 : s[i] < 0x10000 ? 3 : 4;
    return b;
}

size_t utf8Put(const QKChar *s, size_t n, char *out, size_t room) {
    size_t w = 0;
    for (size_t i = 0; i < n; i++) {
        QKChar c = s[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        char b[4];
        size_t k;
        if (c < 0x80) {
            b[0] = char(c);
            k = 1;
        } else if (c < 0x800) {
            b[0] = char(0xC0 | (c >> 6));
            b[1] = char(0x80 | (c & 0x3F));
            k = 2;
        } else if (c < 0x10000) {
            b[0] = char(0xE0 | (c >> 12));
            b[1] = char(0x80 | ((c >> 6) & 0x3F));
            b[2] = char(0x80 | (c & 0x3F));
            k = 3;
        } else {
            b[0] = char(0xF0 | (c >> 18));
            b[1] = char(0x80 | ((c >> 12) & 0x3F));
            b[2] = char(0x80 | ((c >> 6) & 0x3F));
            b[3] = char(0x80 | (c & 0x3F));
            k = 4;
        }
        if (w + k > room) break; // never half a character
        std::memcpy(out + w, b, k);
        w += k;
    }
    return w;
}

QKTranscoder *encoder(GCMP *ctx) { return ctx ? static_cast<QKTranscoder *>(ctx->senc) : nullptr; }

// Whether the session encoding writes the first 128 characters as the bytes
// of their codes (UTF-8 and the single-byte Latin encodings; also when there
// is no transcoder, the text going out as UTF-8).  Source text is almost all
// such characters, and its tokens are then their own session text: the
// transcoder, a call per token and per measure, is not needed for them.
bool asciiSession(const QKTranscoder *enc) {
    if (!enc || !enc->convert) return true;
    return qkcmp_ceiascii(enc->toCei) != 0;
}

bool allAscii(const QKChar *s, size_t n) {
    QKChar any = 0;
    for (size_t i = 0; i < n; i++) any |= s[i];
    return any < 0x80;
}

struct Call {
    QKCMP *obj;
    CMPTOKSTATE *ts;
    QKTokenizer *t;
    GCMP *ctx;
    CMPSTATE *cs;
    int16_t lastSpelled;  // highest keyword or punctuation code of the parser's grammar
    bool ascii;           // the session encoding writes ASCII as its codes (asciiSession)
};

QKToken *ahead(Call &c, uint32_t n) {
    QKToken *k = nullptr;
    if (c.t->peek(c.t, n, &k) != QK_OK) return nullptr;
    return k;
}

QKStatus appendStmtSlow(Call &c, CMPTEXTBUF *tb, const QKChar *s, size_t n, bool blank);

// Grows a buffer of pool to hold need bytes: half as much again
// (at least kStmtGrow), as a fixed step would move a long statement's text
// once per few tokens.  False when memory ran out (reported).
bool growText(Call &c, QKPool *pool, char **data, int64_t *capacity, size_t need) {
    if (*data && need <= size_t(*capacity)) return true;
    size_t cap = size_t(*data ? *capacity : 0);
    cap += cap / 2 > kStmtGrow ? cap / 2 : kStmtGrow;
    if (cap < need) cap = need;
    char *nd = nullptr;
    if (pool) nd = static_cast<char *>(*data ? pool->realloc(pool, *data, cap, 0) : pool->alloc(pool, cap, 0));
    if (!nd) {
        if (c.ctx && c.ctx->errjnl) qklStatusToJnl(c.ctx->errjnl, QK_LVL_ERROR, QKCMP_PARSE_NOMEM_TOK);
        return false;
    }
    *data = nd;
    *capacity = int64_t(cap);
    return true;
}

// The statement text laid out as written (CMPTOKSTATE.further[kLaidSlot]):
// the same tokens as the statement text, each at its line and column
// relative to the statement's first token, so that a statement stored and
// parsed again names the places of the file it came from.  It shadows one
// statement-text buffer at a time and starts again with another.
constexpr int kLaidSlot = 0;
struct LaidText {
    const CMPTEXTBUF *of;   // the statement text it shadows
    char *data;             // NUL-ended, in the object's pool (the parse pool is emptied between parses)
    int64_t length, capacity;
    int32_t line, column;   // where its last token ended; line 0: no token yet
};

LaidText *laidOf(CMPTOKSTATE *ts, bool make) {
    if (!ts) return nullptr;
    auto *l = static_cast<LaidText *>(ts->further[kLaidSlot]);
    if (!l && make && ts->objpool) {
        l = static_cast<LaidText *>(ts->objpool->alloc(ts->objpool, sizeof(LaidText), QK_ZEROFILL));
        ts->further[kLaidSlot] = l;
    }
    return l;
}

// Appends the token's text to the laid-out text where the token stands in
// the source: the line feeds and blanks that lead there from the end of the
// token before it (one blank when asked and the source gives no place
// further on, as for tokens a rule put in).
QKStatus appendLaid(Call &c, const CMPTEXTBUF *tb, const QKChar *s, size_t n, bool blank, QKTokPos pos) {
    LaidText *l = laidOf(c.ts, true);
    if (!l) return QK_OK;  // no room for it: the statement text stands in
    if (l->of != tb || tb->length == 0) {
        l->of = tb;
        l->length = 0;
        l->line = 0;
    }
    int64_t feeds = 0, blanks = 0;
    if (l->line <= 0 || l->length == 0) {
        l->length = 0;
    } else if (pos.line > l->line) {
        feeds = pos.line - l->line;
        blanks = pos.column > 1 ? pos.column - 1 : 0;
    } else if (pos.line == l->line && pos.column >= l->column) {
        blanks = pos.column - l->column;
    } else {
        blanks = blank ? 1 : 0;
    }
    // ASCII text of a session that writes it as its codes (almost every
    // token) is copied as it is, without measuring and converting.
    const bool plain = c.ascii && allAscii(s, n);
    const size_t text = plain ? n : cmptok_sessionsize(c.ctx, s, n);
    const size_t need = size_t(l->length) + size_t(feeds) + size_t(blanks) + text + 1;
    if ((!l->data || need > size_t(l->capacity)) && !growText(c, c.ts->objpool, &l->data, &l->capacity, need))
        return QK_E_NOMEM;
    char *o = l->data + l->length;
    for (int64_t i = 0; i < feeds; i++) *o++ = '\n';
    for (int64_t i = 0; i < blanks; i++) *o++ = ' ';
    if (plain) {
        for (size_t i = 0; i < n; i++) *o++ = static_cast<char>(s[i]);
    } else {
        o += cmptok_tosession(c.ctx, s, n, o, text);
    }
    *o = 0;
    l->length = int64_t(o - l->data);
    // Where the token ends: a quoted string may run over lines.
    int64_t line = pos.line > 0 ? pos.line : l->line, col = pos.column + int64_t(n);
    for (size_t i = 0; i < n; i++)
        if (s[i] == U'\n') {
            line++;
            col = int64_t(n - i);
        }
    l->line = int32_t(line);
    l->column = int32_t(col);
    return QK_OK;
}

// Appends one blank (when asked) and the text to the statement text, and
// the text at its place to the laid-out text.
inline QKStatus appendStmt(Call &c, const QKChar *s, size_t n, bool blank, QKTokPos pos) {
    CMPTEXTBUF *tb = c.cs ? cmptok_stmttext(c.cs) : nullptr;
    if (!tb) return QK_OK;
    if (QKStatus st = appendLaid(c, tb, s, n, blank, pos); st != QK_OK) return st;
    if (tb->data && tb->length >= 0 && size_t(tb->length) + (blank ? 1 : 0) + n + 1 <= size_t(tb->capacity) &&
        c.ascii) {
        // Most tokens: ASCII text that fits, copied as the session text it
        // is.  The copy tests the characters on the way; the length is set
        // only when all were ASCII, else the slow path writes over it.
        char *o = tb->data + tb->length;
        if (blank) *o++ = ' ';
        QKChar any = 0;
        for (size_t i = 0; i < n; i++) {
            any |= s[i];
            *o++ = static_cast<char>(s[i]);
        }
        if (any < 0x80) {
            *o = 0;
            tb->length = int64_t(o - tb->data);
            return QK_OK;
        }
    }
    return appendStmtSlow(c, tb, s, n, blank);
}

// The rest: text to convert, or a buffer to grow.
[[gnu::noinline]] QKStatus appendStmtSlow(Call &c, CMPTEXTBUF *tb, const QKChar *s, size_t n, bool blank) {
    size_t need = size_t(tb->length) + (blank ? 1 : 0) + cmptok_sessionsize(c.ctx, s, n) + 1;
    if (!tb->data) tb->length = 0;
    if (!growText(c, c.cs->parsepool, &tb->data, &tb->capacity, need)) return QK_E_NOMEM;
    if (blank) tb->data[tb->length++] = ' ';
    tb->length += int64_t(cmptok_tosession(c.ctx, s, n, tb->data + tb->length, size_t(tb->capacity - tb->length - 1)));
    tb->data[tb->length] = 0;
    return QK_OK;
}

void demote(QKToken *tok, int16_t fetched) {
    tok->kind = fetched;
    tok->demoted = 1;
    tok->text = tok->source;
}

// The "=" that follows an assignment target becomes the assignment operator.
QKStatus makeAssign(Call &c, QKToken *eq) {
    const QKChar pct = U'%';
    return c.t->rewrite(c.t, eq, QKTOK_TEXT_CLASSIFIED, &pct, 1);
}

// Scans from the n-th token ahead to the end of the statement: true when no
// "=" stands outside brackets (IF ... THEN counting as brackets).
bool sumTest(Call &c, uint32_t n) {
    int depth = 0;
    for (;; n++) {
        QKToken *k = ahead(c, n);
        if (!k || stops(k)) return true;
        if (opens(k)) depth++;
        else if (closes(k)) depth--;
        else if (depth == 0 && isChar(k, U'=')) return false;
    }
}

// Makes the "+" token a "+=" and reclassifies it.
QKStatus makeSum(Call &c, QKToken *plus) {
    QKStatus st = c.t->reserve(c.t, plus, 3);
    if (st != QK_OK) return st;
    const QKChar pe[2] = {U'+', U'='};
    st = c.t->rewrite(c.t, plus, QKTOK_TEXT_CLASSIFIED, pe, 2);
    if (st != QK_OK) return st;
    return c.t->classify(c.t, plus);
}

// Rules at the start of a statement (the token is the statement's first).
QKStatus statementStart(Call &c, QKToken *tok, int16_t fetched) {
    c.ts->user->stmtstart = 0;
    // Whatever the rules below leave the word, keyword or name, is what the
    // statement's context says it is.
    tok->settled = 1;
    if (tok->kind > QKTOK_ERROR && textIs(tok, "FILE")) c.ts->filestmt = 1;
    if (isChar(tok, U'*')) {
        // A comment statement: "*" and raw text up to the next ";" are the
        // terminal CMT; quotes inside it mean nothing.
        static const QKChar kCmt[] = {U'C', U'M', U'T'};
        int16_t code = c.t->lookup(c.t, kCmt, 3);
        if (!code) return QK_OK;
        tok->kind = code;
        return c.t->skipTo(c.t, U';');
    }
    if (fetched != QKTOK_NAME && fetched != QKTOK_COMPOUND && fetched != QKTOK_VLITERAL) return QK_OK;
    QKToken *nx = ahead(c, 1);
    if (!nx) return QK_OK;
    if (isChar(nx, U'=')) {
        QKStatus st = makeAssign(c, nx);
        // The target is a name as written, even when it is spelled as a
        // keyword: its symbol keeps the case the program gave it.
        tok->demoted = 1;
        tok->text = tok->source;
        return st;
    }
    if (isChar(nx, U'[') || isChar(nx, U'{')) {
        // An element reference: find its closing bracket.
        int depth = 0;
        uint32_t n = 1;
        for (;; n++) {
            QKToken *k = ahead(c, n);
            if (!k || stops(k)) { // no closing bracket in the statement
                demote(tok, fetched);
                return QK_OK;
            }
            if (isChar(k, U'[') || isChar(k, U'{')) depth++;
            else if ((isChar(k, U']') || isChar(k, U'}')) && --depth == 0) break;
        }
        QKToken *after = ahead(c, n + 1);
        if (after && isChar(after, U'=')) {
            QKStatus st = makeAssign(c, after);
            demote(tok, fetched);
            return st;
        }
        if (after && isChar(after, U'+')) {
            QKStatus st = QK_OK;
            if (sumTest(c, n + 2)) st = makeSum(c, after);
            demote(tok, fetched);
            return st;
        }
        demote(tok, fetched);
        return QK_OK;
    }
    if (isChar(nx, U'+')) {
        QKToken *after = ahead(c, 2);
        if (!after || stops(after)) return QK_OK;
        if (isChar(after, U'=')) {
            QKStatus st = c.t->join(c.t, 1);
            demote(tok, fetched);
            return st;
        }
        bool keyword = tok->kind >= kFirstSpelled && tok->kind <= c.lastSpelled;
        if (keyword && !textIs(tok, "DO")) return QK_OK;
        QKStatus st = QK_OK;
        if (sumTest(c, 3)) st = makeSum(c, nx);
        demote(tok, fetched);
        return st;
    }
    if (nx->length == 2 && (nx->text[0] == U'*' || nx->text[0] == U'<' || nx->text[0] == U'>')) {
        demote(tok, fetched);
        return QK_OK;
    }
    return QK_OK;
}

// Joins the next token onto tok and makes the result a name, reclassified;
// the joined text goes to the statement text too.
QKStatus merge(Call &c, QKToken *tok) {
    QKToken *nx = ahead(c, 1);
    if (!nx) return QK_E_NOMEM;
    QKStatus st = appendStmt(c, nx->source, nx->length, nx->blanks > 0, nx->pos);
    if (st != QK_OK) return st;
    st = c.t->join(c.t, 0);
    if (st != QK_OK) return st;
    tok->kind = QKTOK_NAME;
    tok->subkind = 0;
    tok->demoted = 0;
    tok->text = tok->source;
    return c.t->classify(c.t, tok);
}

void endjbToParen(QKToken *k) {
    if (k && k->kind == QKTOK_ENDJB) k->kind = kParen;
}

// Rules inside a statement.
QKStatus insideStatement(Call &c, QKToken *tok) {
    if (c.ts->signednum && (isChar(tok, U'+') || isChar(tok, U'-'))) {
        QKToken *nx = ahead(c, 1);
        if (nx && (nx->kind == QKTOK_INT || nx->kind == QKTOK_NBR)) {
            tok->kind = nx->kind;
            tok->subkind = nx->subkind;
            QKStatus st = appendStmt(c, nx->source, nx->length, nx->blanks > 0, nx->pos);
            if (st != QK_OK) return st;
            st = c.t->join(c.t, 0);
            tok->text = tok->source;
            return st;
        }
        return QK_OK;
    }
    if (tok->kind == QKTOK_INT && tok->length == 1 && (tok->text[0] == U'2' || tok->text[0] == U'3')) {
        QKToken *nx = ahead(c, 1);
        if (nx && nx->kind == QKTOK_NAME && nx->blanks == 0 && startsWith(nx, "SLS")) return merge(c, tok);
        return QK_OK;
    }
    if (tok->kind != QKTOK_NAME && textIs(tok, "NOT")) {
        QKToken *nx = ahead(c, 1);
        if (!nx || !textIs(nx, "IN")) return QK_OK;
        QKToken *n2 = ahead(c, 2);
        if (!n2 || !(isChar(n2, U'(') || isChar(n2, U':'))) return QK_OK;
        endjbToParen(nx);
        endjbToParen(n2);
        return merge(c, tok);
    }
    if (textIs(tok, "ALL") || textIs(tok, "KEY") || textIs(tok, "DATA")) {
        QKToken *nx = ahead(c, 1);
        if (!nx || !isChar(nx, U':')) return QK_OK;
        QKToken *n2 = ahead(c, 2);
        if (!n2) return QK_OK;
        bool value = n2->kind == QKTOK_QS || n2->kind == QKTOK_INT || n2->kind == QKTOK_NBR ||
                     isChar(n2, U'+') || isChar(n2, U'-');
        if (!value) return QK_OK;
        endjbToParen(nx);
        endjbToParen(n2);
        // ALL, KEY, DATA become %%L, %%Y, %%TA in both texts.
        std::u32string both(tok->source, tok->length);
        both[0] = both[1] = U'%';
        for (size_t i = 2; i < both.size(); i++)
            if (both[i] >= U'a' && both[i] <= U'z') both[i] -= 32;
        QKStatus st = c.t->rewrite(c.t, tok, QKTOK_TEXT_SOURCE | QKTOK_TEXT_CLASSIFIED, both.data(),
                                   uint32_t(both.size()));
        if (st != QK_OK) return st;
        tok->kind = QKTOK_NAME;
        st = c.t->classify(c.t, tok);
        // Its context (a colon and a value after it) made it the keyword:
        // the parser's messages never name the internal spelling as a
        // word that could have been a name.
        tok->settled = 1;
        return st;
    }
    if (c.ts->filestmt && (tok->kind == QKTOK_NAME || tok->kind >= kFirstSpelled)) {
        // FILE options spelled with "=" (LS=, PS=, N=, ...).
        QKToken *nx = ahead(c, 1);
        if (nx && isChar(nx, U'=') && tok->length < 32) {
            QKChar word[33];
            std::memcpy(word, tok->source, tok->length * sizeof(QKChar));
            word[tok->length] = U'=';
            if (c.t->lookup(c.t, word, tok->length + 1)) {
                QKStatus st = appendStmt(c, nx->source, nx->length, nx->blanks > 0, nx->pos);
                if (st != QK_OK) return st;
                st = c.t->join(c.t, 0);
                if (st != QK_OK) return st;
                tok->kind = QKTOK_NAME;
                tok->text = tok->source;
                return c.t->classify(c.t, tok);
            }
        }
    }
    return QK_OK;
}

} // namespace

extern "C" {

CMPTEXTBUF *cmptok_stmttext(CMPSTATE *cs) { return cs ? cs->textbuf[1] : nullptr; }

void cmptok_endstmt(GCMP *ctx) {
    if (ctx && ctx->cs) {
        if (CMPTEXTBUF *tb = cmptok_stmttext(ctx->cs)) tb->length = 0;
    }
    if (CMPTOKSTATE *ts = cmptok_stateof(ctx)) {
        ts->labellen = 0;
        ts->label[0] = 0;
        if (LaidText *l = laidOf(ts, false)) {
            l->length = 0;
            l->line = 0;
        }
    }
}

const char *cmptok_laidtext(GCMP *ctx, const char *text, int64_t *len) {
    const CMPTEXTBUF *tb = ctx && ctx->cs ? cmptok_stmttext(ctx->cs) : nullptr;
    const LaidText *l = laidOf(cmptok_stateof(ctx), false);
    if (!tb || !l || l->of != tb || !text || text != tb->data || l->length <= 0 || !l->data) return nullptr;
    if (len) *len = l->length;
    return l->data;
}

size_t cmptok_sessionsize(GCMP *ctx, const QKChar *s, size_t n) {
    if (!n) return 0;
    QKTranscoder *enc = encoder(ctx);
    if (asciiSession(enc) && allAscii(s, n)) return n;
    size_t need = 0;
    if (enc && enc->measure && enc->measure(enc, s, n * sizeof(QKChar), &need) == QK_OK) return need;
    return utf8Size(s, n);
}

int cmptok_asciiencof(GCMP *ctx) { return asciiSession(encoder(ctx)) ? 1 : 0; }

size_t cmptok_asciisession(GCMP *ctx, const QKChar *s, char *out, size_t room) {
    if (!s || !asciiSession(encoder(ctx))) return size_t(-1);
    for (size_t i = 0; i < room; i++) {
        const QKChar c = s[i];
        if (c >= 0x80) break;
        out[i] = static_cast<char>(c);
        if (!c) return i;
    }
    return size_t(-1);
}

size_t cmptok_tosession(GCMP *ctx, const QKChar *s, size_t n, char *out, size_t room) {
    if (!n || !room) return 0;
    QKTranscoder *enc = encoder(ctx);
    if (asciiSession(enc) && allAscii(s, n)) {
        const size_t w = n < room ? n : room;
        for (size_t i = 0; i < w; i++) out[i] = static_cast<char>(s[i]);
        return w;
    }
    if (enc && enc->convert) {
        size_t written = 0;
        enc->convert(enc, s, n * sizeof(QKChar), out, room, &written, nullptr);
        return written > room ? room : written;
    }
    return utf8Put(s, n, out, room);
}

QKStatus qkcmp_tokenizer(void *client, QKParser *, QKParseGrammar *ctl, QKToken **io) {
    auto *obj = static_cast<QKCMP *>(client);
    CMPTOKSTATE *ts = cmptok_state(obj);
    if (!ts || !ts->tokenizer || !ts->user || !io) return QK_E_INVALIDARG;
    // A procedure's grammar spells more words than the statement grammar.
    const int16_t lastSpelled = ctl && ctl->maxTerminal > kFirstSpelled ? int16_t(ctl->maxTerminal - 1) : kLastSpelled;
    Call c{obj, ts, ts->tokenizer, obj->gcmp, obj->gcmp ? obj->gcmp->cs : nullptr, lastSpelled,
           cmptok_asciienc(ts, obj->gcmp) != 0};

    QKToken *tok = nullptr;
    QKStatus st = c.t->next(c.t, &tok);
    if (st != QK_OK) return st;
    int16_t fetched = tok->kind;
    c.t->classify(c.t, tok);
    if (ctl) ctl->flags &= ~uint32_t(QKPARSE_F_LOOKAHEAD);
    *io = tok;

    for (;;) {
        // The end of a statement.
        if (isChar(tok, U';')) {
            tok->kind = QKTOK_ENDJB;
            tok->subkind = 10;
            ts->filestmt = 0;
            return appendStmt(c, tok->source, 1, true, tok->pos);
        }
        // A statement label: a word cut as a name and followed by ":" at the
        // start of a statement, even when it is spelled as a keyword (no
        // statement begins with a keyword and a colon).
        if (!ts->user->stmtstart || fetched != QKTOK_NAME) break;
        QKToken *colon = ahead(c, 1);
        if (!colon || !isChar(colon, U':')) break;
        // One statement carries one label: a second label in a row would
        // silently replace the first and strand every GOTO to it.
        if (ts->labellen > 0) {
            char second[CMPTOK_LABEL_MAX + 1];
            size_t m = cmptok_tosession(c.ctx, tok->source, tok->length, second, CMPTOK_LABEL_MAX);
            second[m] = 0;
            if (c.ctx && c.ctx->errjnl)
                qklStatusToJnl(c.ctx->errjnl, QK_LVL_ERROR, QKCMP_LABEL_NOCODE, (int64_t)ts->labellen, ts->label,
                               (int64_t)ts->labellen, ts->label, (int64_t)m, second);
            if (c.cs) c.cs->errflag = 1;
        }
        size_t n = cmptok_tosession(c.ctx, tok->source, tok->length, ts->label, CMPTOK_LABEL_MAX);
        ts->label[n] = 0;
        ts->labellen = int16_t(n);
        if ((st = c.t->next(c.t, &tok)) != QK_OK) return st; // the colon
        if ((st = c.t->next(c.t, &tok)) != QK_OK) return st; // the token after it
        fetched = tok->kind;
        c.t->classify(c.t, tok);
        *io = tok;
    }
    if (tok->kind == QKTOK_EOB) return QK_OK;

    // The statement text: "+=" made from a lone "+" counts as written.
    uint32_t shown = tok->length;
    if (tok->length == 2 && tok->classified[0] == U'+' && tok->classified[1] == U'=' && tok->source[1] != U'=')
        shown = 1;
    if ((st = appendStmt(c, tok->source, shown, true, tok->pos)) != QK_OK) return st;

    // Keywords that the grammar wants before "=" or "(".
    if (tok->kind >= kFirstSpelled && tok->kind <= c.lastSpelled) {
        QKToken *nx = nullptr;
        if (ts->kwbeforeeq && (nx = ahead(c, 1)) && nx->length && nx->text[0] == U'=') {
            tok->demoted = 0;
            return QK_OK;
        }
        if (ts->kwbeforeparen && (nx = ahead(c, 1)) && nx->length && nx->text[0] == U'(') {
            tok->demoted = 0;
            return QK_OK;
        }
    }
    return ts->user->stmtstart ? statementStart(c, tok, fetched) : insideStatement(c, tok);
}

// ---------------------------------------------------------------------------
// Readers of the current token.

namespace {

QKTokenizer *engineOf(CMPACTREC *rec) {
    CMPTOKSTATE *ts = rec ? cmptok_state(rec->qkcmp) : nullptr;
    return ts ? ts->tokenizer : nullptr;
}

GCMP *ctxOf(CMPACTREC *rec) { return rec && rec->qkcmp ? rec->qkcmp->gcmp : nullptr; }

// The token's value as wide text into buf (room characters); its full length
// through *n; false when it cannot be read.
bool wideValue(CMPACTREC *rec, QKChar *buf, size_t room, size_t *n) {
    QKTokenizer *t = engineOf(rec);
    if (!t || !rec->token) return false;
    QKStatus st = t->value(t, rec->token, buf, room, n);
    return st == QK_OK || st == QK_E_ROOM;
}

// Converts a value into at most room bytes: raw bytes for a hexadecimal
// string (each character one byte), else the session encoding.
size_t valueBytes(CMPACTREC *rec, const QKChar *v, size_t n, char *out, size_t room) {
    if (rec->kind == QKTOK_QS && rec->subkind == 3) {
        size_t k = n < room ? n : room;
        for (size_t i = 0; i < k; i++) out[i] = char(v[i] & 0xFF);
        return k;
    }
    return cmptok_tosession(ctxOf(rec), v, n, out, room);
}

// Reads the value whole (through the parse pool when longer than the stack
// area), converted and cut to room bytes.  -1 when it cannot be read.
int64_t readValue(CMPACTREC *rec, char *out, size_t room) {
    QKChar small[260];
    size_t n = 0;
    if (!wideValue(rec, small, 260, &n)) return -1;
    if (n <= 260) return int64_t(valueBytes(rec, small, n, out, room));
    CMPTOKSTATE *ts = cmptok_state(rec->qkcmp);
    QKPool *pool = ts ? ts->parsepool : nullptr;
    if (!pool) return -1;
    auto *big = static_cast<QKChar *>(pool->alloc(pool, (n + 1) * sizeof(QKChar), 0));
    if (!big) return -1;
    size_t m = 0;
    int64_t r = -1;
    if (wideValue(rec, big, n + 1, &m)) r = int64_t(valueBytes(rec, big, m, out, room));
    pool->free(pool, big);
    return r;
}

} // namespace

int xtokstr(CMPACTREC *rec, char *buf) {
    if (!buf) return -1;
    int64_t n = readValue(rec, buf, 257);
    if (n < 0) {
        buf[0] = 0;
        return -1;
    }
    buf[n] = 0;
    return int(n);
}

int xtokqstr(CMPACTREC *rec, char *buf) {
    if (!buf) return -1;
    int64_t n = readValue(rec, buf, 32768);
    if (n < 0) {
        buf[0] = 0;
        return -1;
    }
    buf[n] = 0;
    return int(n);
}

int64_t xtok2str(CMPACTREC *rec, char **out, int limit) {
    if (!out) return -1;
    *out = nullptr;
    CMPTOKSTATE *ts = rec ? cmptok_state(rec->qkcmp) : nullptr;
    QKPool *pool = ts ? ts->parsepool : nullptr;
    size_t n = 0;
    if (!pool || !wideValue(rec, nullptr, 0, &n)) return -1;
    auto *w = static_cast<QKChar *>(pool->alloc(pool, (n + 1) * sizeof(QKChar), 0));
    if (!w) return -1;
    size_t m = 0;
    int64_t r = -1;
    if (wideValue(rec, w, n + 1, &m)) {
        size_t bytes = rec->kind == QKTOK_QS && rec->subkind == 3 ? m : cmptok_sessionsize(ctxOf(rec), w, m);
        if (limit >= 1 && bytes > size_t(limit)) bytes = size_t(limit);
        char *s = static_cast<char *>(pool->alloc(pool, bytes + 1, 0));
        if (s) {
            size_t k = valueBytes(rec, w, m, s, bytes);
            s[k] = 0;
            *out = s;
            r = int64_t(k);
        }
    }
    pool->free(pool, w);
    return r;
}

int xtoknam(CMPACTREC *rec, char *buf, int size, int pad) {
    if (!buf || size <= 0) return 0;
    const char *src = rec && rec->source ? rec->source : "";
    size_t n = rec && rec->source ? rec->len : 0;
    size_t room = pad ? size_t(size) : size_t(size) - 1;
    if (n > room) n = room;
    std::memcpy(buf, src, n);
    if (pad) std::memset(buf + n, ' ', size_t(size) - n);
    else buf[n] = 0;
    return int(n);
}

QKStatus xtoknum(CMPACTREC *rec, double *out) {
    if (!out) return QK_E_INVALIDARG;
    QKTokenizer *t = engineOf(rec);
    QKStatus st = t && rec->token ? t->number(t, rec->token, out) : QK_E_INVALIDARG;
    if (st != QK_OK) {
        const uint64_t miss = 0xFFFFFE0000000000ull;
        std::memcpy(out, &miss, sizeof *out);
    }
    return st;
}

int xtok2char8(CMPACTREC *rec, char *buf) {
    if (!buf) return -1;
    std::memset(buf, ' ', 8);
    QKChar w[9];
    size_t n = 0;
    if (!wideValue(rec, w, 9, &n)) return -1;
    if (n > 9) n = 9;
    char tmp[40];
    size_t k = valueBytes(rec, w, n, tmp, sizeof tmp);
    std::memcpy(buf, tmp, k < 8 ? k : 8);
    return 0;
}

int64_t xtoktransize(CMPACTREC *rec) {
    if (!rec || !rec->token) return 1;
    const QKToken *t = rec->token;
    QKTranscoder *enc = encoder(ctxOf(rec));
    size_t need = 0;
    if (enc && enc->measure) {
        if (enc->measure(enc, t->source, size_t(t->length) * sizeof(QKChar), &need) == QK_OK)
            return int64_t(need) + 1;
        return int64_t(t->length) * 5 / 2 + 1;
    }
    return int64_t(utf8Size(t->source, t->length)) + 1;
}

} // extern "C"
