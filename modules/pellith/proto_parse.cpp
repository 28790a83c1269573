// proto_parse.cpp - parses the statements of a PROC PROTO step with the
// procedure's grammar: the kernel's statement scanner hands the statements
// (each without its ';'), the token engine "qketok" cuts them (';' given
// back as the end of a statement) and the parser engine "qkeparse" runs the
// grammar, whose actions go to procust (41-49) or are the procedure
// statement's options (5-9).
//
// EXTERNC capture: the statements are handed to the token engine one at a
// time, only when it needs more text, so when a statement "EXTERNC name"
// comes up every statement before it has been parsed and its functions are
// declared.  The C source that follows is taken as written, up to the word
// EXTERNCEND: the kernel has cut it at each ';', and the line and column of
// every piece put it back together line by line, with its ';'s.  Lines of
// any length are kept.  The grammar then sees the statement "EXTERNC" alone.
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/qkwideutf8.h"
#include "modules/common/mcn.h"
#include "modules/pellith/proto_actions.h"
#include "modules/pellith/proto_parse.h"
#include "qkeparse.h"
#include "qketok.h"
#include "qkproc.h"
#include "qkstring.h"

extern "C" QKParseGrammar *proto_grammar_fill(QKParseGrammar *rec);

namespace proto {

namespace {

struct Statement {
    std::string text;
    int line = 0, column = 0;
};

struct Driver {
    State *s = nullptr;
    std::vector<Statement> stmts;
    size_t next = 0;  // next statement for the token engine
    QKStringInterface *str = nullptr;
    QKTokInterface *tokext = nullptr;
    QKEParseInterface *parseext = nullptr;
    QKTokenizer *tk = nullptr;
    QKParser *parser = nullptr;
    QKJournal *jnl = nullptr;
    int optionSlot = 0;    // value slot awaiting its token
};

thread_local Driver *tDriver = nullptr;

// Statement text is UTF-8; the token engine works on code points.
std::u32string wide(const std::string &s) { return qk_utf8_to_wide(s.data(), s.size()); }

std::string narrow(const QKChar *t, size_t n) { return t ? qk_wide_to_utf8(t, n) : std::string(); }

void *loadExt(const char32_t *name, size_t n) {
    QKHandle *h = Exported_QKHandle;
    return h && h->loadExtension ? h->loadExtension(h, reinterpret_cast<const QKChar *>(name), n, nullptr) : nullptr;
}

void releaseExt(void *rec) {
    if (rec) {
        auto *hdr = static_cast<QKExtHeader *>(rec);
        if (hdr->release) hdr->release(rec);
    }
}

std::string upper(std::string t) {
    for (char &c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Where C source stands between its literals and comments, carried from
// one of the scanner's pieces of an EXTERNC block to the next.
struct CLexState {
    char quote = 0;        // '"' or '\'' inside a literal
    bool escape = false;   // the last character was a backslash in a literal
    bool block = false;    // inside /* */
    bool line = false;     // inside // up to the line end
};

// The position of the word EXTERNCEND (any case) in a piece of C source that
// stands outside C literals and comments, or npos; st follows the piece
// (the caller passes the ';' the scanner cut after a piece as a piece of
// its own).  In a string literal, a character literal or a comment the word
// is C text.
size_t cFindEnd(const std::string &t, CLexState &st) {
    static constexpr char kWord[] = "EXTERNCEND";
    constexpr size_t n = sizeof kWord - 1;
    for (size_t i = 0; i < t.size(); i++) {
        const char c = t[i];
        if (st.line) {
            st.line = c != '\n';
            continue;
        }
        if (st.block) {
            if (c == '*' && i + 1 < t.size() && t[i + 1] == '/') {
                st.block = false;
                i++;
            }
            continue;
        }
        if (st.quote) {
            if (st.escape) st.escape = false;
            else if (c == '\\') st.escape = true;
            else if (c == st.quote || c == '\n') st.quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            st.quote = c;
        } else if (c == '/' && i + 1 < t.size() && (t[i + 1] == '/' || t[i + 1] == '*')) {
            (t[i + 1] == '/' ? st.line : st.block) = true;
            i++;
        } else if ((i == 0 || !isWordChar(t[i - 1])) && t.size() - i >= n &&
                   (t.size() - i == n || !isWordChar(t[i + n])) && upper(t.substr(i, n)) == kWord) {
            return i;
        }
    }
    return std::string::npos;
}

// The words of a statement's text.
std::vector<std::string> words(const std::string &t) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) i++;
        size_t b = i;
        while (i < t.size() && !std::isspace(static_cast<unsigned char>(t[i]))) i++;
        if (i > b) out.push_back(t.substr(b, i - b));
    }
    return out;
}

void splitLines(const std::string &raw, std::vector<std::string> &out) {
    size_t at = 0;
    while (at <= raw.size()) {
        size_t nl = raw.find('\n', at);
        std::string line = raw.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        out.push_back(line);
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    while (!out.empty() && out.front().empty()) out.erase(out.begin());
    while (!out.empty() && out.back().empty()) out.pop_back();
}

// The EXTERNC block whose statement is d.stmts[d.next - 1].  Answers what
// the grammar is to see of it.
std::string captureExternC(Driver &d, const std::vector<std::string> &w) {
    State &s = *d.s;
    const std::string name = w.size() > 1 ? w[1] : std::string();
    Decl *owner = nullptr;
    bool ok = true;
    if (w.size() > 2) {
        msg(27);
        s.stmtRc = 3000;
        ok = false;
    } else if (name == "_GLOBAL_") {
        if (s.globalIndex < 0) {
            Decl g;
            g.name = "_GLOBAL_";
            g.global = true;
            s.globalIndex = static_cast<int>(s.functions.size());
            s.fnTable.add(g.name, s.globalIndex);
            s.functions.push_back(std::move(g));
        }
        owner = &s.functions[static_cast<size_t>(s.globalIndex)];
    } else {
        const int i = name.empty() ? -1 : s.fnTable.find(name, s.functions);
        if (i < 0) {
            msg(26, name);
            s.stmtRc = 3000;
            ok = false;
        } else if (!s.functions[static_cast<size_t>(i)].source.empty()) {
            msg(29, name);
            s.stmtRc = 3000;
            ok = false;
        } else {
            owner = &s.functions[static_cast<size_t>(i)];
        }
    }
    // The raw text, statement by statement, up to EXTERNCEND.
    std::string raw;
    int line = d.stmts[d.next - 1].line, column = 1;
    bool ended = false;
    CLexState lex;
    while (d.next < d.stmts.size()) {
        Statement &st = d.stmts[d.next];
        if (st.line > line) {
            raw.append(static_cast<size_t>(st.line - line), '\n');
            line = st.line;
            column = 1;
            // A line comment or an unended literal ends with its line.
            lex.line = false;
            lex.quote = 0;
            lex.escape = false;
        }
        if (st.column > column) raw.append(static_cast<size_t>(st.column - column), ' ');
        // Only the keyword itself ends the block: the word inside a C
        // literal or comment is C text.
        const size_t end = cFindEnd(st.text, lex);
        if (end != std::string::npos) {
            raw += st.text.substr(0, end);
            // What follows the word in the same statement is parsed.
            st.text = st.text.substr(end + 10);
            ended = true;
            break;
        }
        raw += st.text + ";";
        cFindEnd(";", lex);
        for (char c : st.text) line += c == '\n';
        column = st.column + static_cast<int>(st.text.size()) + 1;
        if (size_t nl = st.text.rfind('\n'); nl != std::string::npos)
            column = static_cast<int>(st.text.size() - nl) + 1;
        d.next++;
    }
    if (!ended) {
        msg(28);
        s.stmtRc = 3000;
        return "EXTERNC";
    }
    if (ok && owner) {
        std::vector<std::string> lines;
        splitLines(raw, lines);
        owner->source.insert(owner->source.end(), lines.begin(), lines.end());
    }
    return "EXTERNC";
}

// Line callback of the token engine: the next statement with its ';'.
QKStatus nextLine(int32_t *seq, QKString **line, void *user) {
    auto *d = static_cast<Driver *>(user);
    if (d->next >= d->stmts.size()) return QKTOK_S_NOLINE;
    Statement &st = d->stmts[d->next++];
    std::string text = st.text;
    const std::vector<std::string> w = words(text.substr(0, 64));
    if (!w.empty() && upper(w[0]) == "EXTERNC") text = captureExternC(*d, words(st.text));
    text += ";";
    const std::u32string u = wide(text);
    *seq = st.line;
    *line = d->str->create(d->str, nullptr, reinterpret_cast<const QKChar *>(u.data()), u.size(), 0);
    return *line ? 0 : QK_E_NOMEM;
}

QKStatus nextToken(void *client, QKParser *, QKParseGrammar *, QKToken **token) {
    auto *d = static_cast<Driver *>(client);
    QKToken *t = nullptr;
    if (QKStatus st = d->tk->next(d->tk, &t); st != 0) return st;
    if (t->kind == QKTOK_PUNCT && t->length == 1 && t->text[0] == U';')
        t->kind = QKTOK_ENDJB;
    else
        d->tk->classify(d->tk, t);
    *token = t;
    return 0;
}

Tok tokOf(Driver &d, const QKToken *t) {
    Tok k;
    if (!t) return k;
    k.kind = t->kind;
    k.line = t->pos.line;
    if (t->kind == QKTOK_EOB) return k;
    k.text = narrow(t->source, std::char_traits<char32_t>::length(reinterpret_cast<const char32_t *>(t->source)));
    k.value = k.text;
    if (t->kind == QKTOK_QS) {
        std::u32string buf(k.text.size() + 1, U'\0');
        size_t len = 0;
        if (d.tk->value(d.tk, t, reinterpret_cast<QKChar *>(buf.data()), buf.size(), &len) == 0)
            k.value = narrow(reinterpret_cast<const QKChar *>(buf.data()), len);
    }
    return k;
}

// The procedure statement's own actions.
void optionAction(Driver &d, const Tok &tok, int code, const int16_t *args, int nargs) {
    State &s = *d.s;
    const int a = nargs > 0 ? args[0] : 0;
    switch (code) {
    case 5:
        switch (a) {
        case 1: s.opt.stdcall = true; break;
        case 2: s.opt.threadsafe = true; break;
        case 3: s.opt.nosignals = true; break;
        case 4: s.opt.demo = true; break;
        case 5: if (!s.opt.pack) s.opt.pack = 1; break;
        case 6: if (!s.opt.pack || s.opt.pack > 2) s.opt.pack = s.opt.pack == 1 ? 1 : 2; break;
        case 7: if (!s.opt.pack || s.opt.pack > 4) s.opt.pack = 4; break;
        case 8: if (!s.opt.pack || s.opt.pack > 8) s.opt.pack = 8; break;
        case 9: if (!s.opt.pack) s.opt.pack = 16; break;
        case 10: s.opt.debug = true; break;
        case 11: s.opt.catchsignals = true; break;
        case 12: s.opt.encode = true; break;
        default: break;
        }
        break;
    case 6:
        if (a == 1) s.opt.package = tok.text;
        if (a == 2) s.opt.label = qk_utf8_prefix(tok.value, 128);
        if (a == 3) s.opt.bridgefile = tok.value;
        break;
    case 8: s.missBit = static_cast<uint16_t>(a); if (a == kMissPtr) s.miss.mask |= kMissPtr; break;
    case 7: {
        // {7:-1} follows a minus sign and {7:1} stands alone: either way the
        // token that follows is the number.
        const double v = std::strtod(tok.text.c_str(), nullptr) * (a < 0 ? -1 : 1);
        s.miss.mask |= s.missBit;
        switch (s.missBit) {
        case kMissShort: s.miss.shrt = static_cast<int16_t>(v); break;
        case kMissUShort: s.miss.ushrt = static_cast<uint16_t>(v); break;
        case kMissInt: s.miss.intv = static_cast<int32_t>(v); break;
        case kMissUInt: s.miss.uintv = static_cast<uint32_t>(v); break;
        case kMissLong: s.miss.longv = static_cast<int32_t>(v); break;
        case kMissULong: s.miss.ulongv = static_cast<uint32_t>(v); break;
        case kMissDouble: s.miss.dbl = v; break;
        default: break;
        }
        break;
    }
    case 9:
        if (a == 1) s.opt.converts.emplace_back(tok.text, std::string());
        if (a == 2 && !s.opt.converts.empty()) s.opt.converts.back().second = tok.text;
        break;
    default: break;
    }
}

int onAction(QKParseGrammar *, QKToken *token, const int16_t *shorts) {
    Driver &d = *tDriver;
    const int code = shorts[0], n = shorts[1];
    const Tok tok = tokOf(d, token);
    if (code >= 41 && code <= 49)
        procust(*d.s, tok, code, shorts + 2, n);
    else
        optionAction(d, tok, code, shorts + 2, n);
    return 0;
}

QKParseGrammar *grammarOf(QKParseGrammar *rec) { return proto_grammar_fill(rec); }

void release(Driver &d) {
    if (d.parser) d.parser->destroy(d.parser);
    if (d.tk) d.tk->destroy(d.tk);
    if (d.jnl) d.jnl->destroy(d.jnl);
    releaseExt(d.str);
    releaseExt(d.tokext);
    releaseExt(d.parseext);
    d = Driver{};
}

}  // namespace

int parseStep(State &s, const std::vector<StepStatement> &input) {
    Driver d;
    d.s = &s;
    for (const StepStatement &st : input) d.stmts.push_back(Statement{st.text, st.line, st.column});
    d.str = static_cast<QKStringInterface *>(loadExt(U"qkstring", 8));
    d.tokext = static_cast<QKTokInterface *>(loadExt(U"qketok", 6));
    d.parseext = static_cast<QKEParseInterface *>(loadExt(U"qkeparse", 8));
    QKHandle *h = Exported_QKHandle;
    if (!d.str || !d.tokext || !d.parseext || !h) {
        release(d);
        return 1016;
    }
    QKJournalParams jp{};
    jp.size = sizeof jp;
    d.jnl = h->createJournal ? h->createJournal(h, &jp, nullptr, reinterpret_cast<const QKChar *>(U"PROTO")) : nullptr;
    QKParseCreate pc{};
    pc.grammar = grammarOf;
    pc.token = nextToken;
    pc.action = onAction;
    pc.client = &d;
    d.parser = d.parseext->create(d.parseext, &pc);
    QKTokCreate tc{};
    tc.getLine = nextLine;
    tc.user = &d;
    tc.options = QKTOK_OPT_NOCASE;
    tc.grammar = d.parser ? d.parser->control(d.parser) : nullptr;
    tc.journal = d.jnl;
    d.tk = d.parser ? d.tokext->create(d.tokext, reinterpret_cast<const QKChar *>(U"PROTO"), 5, &tc) : nullptr;
    if (!d.parser || !d.tk) {
        release(d);
        return 1016;
    }
    Driver *outer = tDriver;
    tDriver = &d;
    int rc = 0;
    for (;;) {
        QKToken *ahead = nullptr;
        if (d.tk->peek(d.tk, 1, &ahead) != 0 || !ahead || ahead->kind == QKTOK_EOB) break;
        // Each statement starts afresh; a structure's members belong to its
        // statement.
        s.haveItem = s.haveDecl = false;
        s.declKind = State::DeclKind::None;
        s.structMode = s.typedefMode = false;
        s.sign = 1;
        QKStatus st = d.parser->parse(d.parser, d.jnl);
        if (st == QKEPARSE_E_SYNTAX) {
            s.error = true;
            s.stmtRc = 3000;
        } else if (st != 0) {
            rc = st == QK_E_NOMEM ? 1016 : 3000;
            break;
        }
    }
    tDriver = outer;
    release(d);
    return rc;
}

}  // namespace proto
