// grammar_fixture.h - helpers of the grammar tests: grammars built from text
// at test time, a scripted token stream, a journal that keeps its lines, and
// a parser driven over them.
#ifndef TESTS_UNIT_GRAMMAR_FIXTURE_H
#define TESTS_UNIT_GRAMMAR_FIXTURE_H

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "front/grammar/qkquelixg.h"
#include "qkeparse.h"
#include "tools/grammargen/grammar.h"

namespace gtest_grammar {

// Drives the parser engine from plain text, with no real tokenizer. OwnGrammar reads and packs a
// grammar and fills an engine record from it; ownGetter does the same for whichever grammar
// currentOwnGrammar points at, so that pointer must be set first. Script cuts a text into tokens
// against a record and hands them out through its callback, while ParseRun joins getter, script
// and action callback in one parser whose messages can go to a KeptJournal. Records and tokens
// only point into the grammar and script they came from, so both must outlive the parser.
inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The environment variable wins over the compiled-in directory. With neither, the path is
// relative, so the test must then run from the source root.
inline std::string statementGrammarPath() {
    const char *src = std::getenv("QK_SOURCE_DIR");
#ifdef QK_GRAMMAR_SOURCE_DIR
    if (!src) src = QK_GRAMMAR_SOURCE_DIR;
#endif
    return std::string(src ? src : ".") + "/front/grammar/statements.grammar";
}

// The path always holds a '/', because statementGrammarPath appends one, so find_last_of cannot
// miss.
inline std::string statementGrammarDir() {
    std::string path = statementGrammarPath();
    return path.substr(0, path.find_last_of('/'));
}

// A grammar read and packed at test time, handed to the engine through
// ownGetter (which fills the record from the grammar made current).
struct OwnGrammar {
    grammargen::Grammar g;
    grammargen::Tables t;
    // parseGrammar reports into error and buildTables into errors, so a failed build may have its
    // reason in either.
    std::string error;
    std::vector<std::string> errors;

    // Included files are looked up in dir, or in files when dir is empty.
    std::string dir;
    std::map<std::string, std::string> files;

    // Tables are built only when the text was read without error. The include callback returns
    // false for a file it cannot find and leaves the message to the grammar reader.
    bool build(const std::string &text) {
        auto include = [this](const std::string &file, std::string &body) {
            if (!dir.empty()) {
                // Opened only to learn whether the file exists: readFile returns an empty string
                // for a missing file, which would look like an empty include.
                std::ifstream in(dir + "/" + file, std::ios::binary);
                if (!in) return false;
                body = readFile(dir + "/" + file);
                return true;
            }
            auto it = files.find(file);
            if (it == files.end()) return false;
            body = it->second;
            return true;
        };
        return grammargen::parseGrammar(text, g, error, include) && grammargen::buildTables(g, t, errors);
    }

    // Copies counts but lends the tables: the pointers are into this object's vectors, so building
    // again or destroying it leaves the record dangling.
    void fill(QKParseGrammar *r) const {
        // Fields not set below, such as flags and user, stay zero. The cast to void * keeps
        // compilers from warning about clearing a class object with memset.
        std::memset(static_cast<void *>(r), 0, sizeof *r);
        r->format = 2;
        // One more than the number of terminals, since codes start at 1: 218 terminals give 219.
        r->codes = static_cast<int16_t>(g.terminalCount() + 1);
        r->maxTerminal = static_cast<int16_t>(g.terminalCount());
        // Sizes are stored in 16 bits, so each table here must stay within 32767 entries.
        r->parseListLen = static_cast<int16_t>(t.parseList.size());
        r->prodList = t.prodList.data();
        r->prodIndex = t.prodIndex.data();
        r->lhs = t.lhs.data();
        r->parseList = t.parseList.data();
        r->parseIndex = t.parseIndex.data();
        r->actionMap = t.actionMap.data();
        r->argIndex = t.argIndex.data();
        r->argTable = t.argTable.data();
        // Relies on the generator's name units having the same size and layout as QKChar.
        r->termNames = reinterpret_cast<const QKChar *>(t.termNames.data());
        r->termNameIndex = t.termNameIndex.data();
        r->termCodes = t.termCodes.data();
        r->deleteCost = t.deleteCost.data();
        r->insertCost = t.insertCost.data();
        r->insertIndex = t.insertIndex.data();
        r->insertTable = t.insertTable.data();
        r->maxCost = 127;
        r->repairWindow = static_cast<int16_t>(g.repairWindow);
        r->insertTableLen = static_cast<int16_t>(t.insertTable.size());
        r->productions = static_cast<int16_t>(g.productions.size());
        r->nonterminals = static_cast<int16_t>(g.nonterminals.size());
        r->actions = static_cast<int16_t>(g.actions.size());
        r->prodListLen = static_cast<int16_t>(t.prodList.size());
        r->argTableLen = static_cast<int16_t>(t.argTable.size());
        // Codes up to maxClass are token classes; those above it are terminals known by their
        // spelling. Script depends on this border.
        r->maxClass = static_cast<int16_t>(g.tokenClasses);
    }
};

// Returns the pointer by reference so that a test can assign to it. It is null at first, shared by
// the whole process, and does not own the grammar.
inline const OwnGrammar *&currentOwnGrammar() {
    static const OwnGrammar *g = nullptr;
    return g;
}

// Both the current grammar and r must be non-null; neither is checked.
inline QKParseGrammar *ownGetter(QKParseGrammar *r) {
    currentOwnGrammar()->fill(r);
    return r;
}

// Looks a spelling up in a grammar record the way the tokenizer does: codes
// above the token classes, a trailing "$" dropped, without regard to case.
inline int spelledCode(const QKParseGrammar &g, const std::u32string &text) {
    auto up = [](char32_t c) { return (c >= U'a' && c <= U'z') ? c - 32 : c; };
    for (int code = g.maxClass + 1; code < g.maxTerminal; ++code) {
        // A name is stored as its length followed by its characters, and the name of code c is
        // entry c - 1.
        const QKChar *w = g.termNames + g.termNameIndex[code - 1];
        std::u32string name(w + 1, w + 1 + w[0]);
        // "%$" is thus matched by "%", while a name that is just "$" keeps its only character.
        if (name.size() > 1 && name.back() == U'$') name.pop_back();
        if (name.size() != text.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) same = up(name[i]) == up(text[i]);
        if (same) return code;
    }
    return 0;
}

// Cuts text into tokens for a grammar record: names (keywords classified),
// integers, 'quoted strings', ";" as ENDJB and punctuation spelled by the
// grammar (longest first; "%" is the assignment terminal "%$").
struct Script {
    std::vector<QKToken> toks;
    // These own the characters that the tokens point to, so a copied Script would hold tokens
    // pointing into the original.
    std::vector<std::u32string> src, cls;
    QKToken eob{};
    size_t next = 0;
    QKStatus failAt = 0;     // nonzero: the token callback fails with it ...
    size_t failIndex = 0;    // ... when asked for this token
    // Counts successful calls, end-of-input tokens included. With failIndex 2 the third call
    // fails, and so does every later one, because a failure does not advance the count.
    size_t fetched = 0;

    // Works in two passes: the text is first cut into Raw pieces, then tokens are made once the
    // strings have their final place.
    Script(const QKParseGrammar &g, const std::string &text) {
        std::map<std::u32string, int> spelled;  // upper-case spelling -> code
        for (int code = g.maxClass + 1; code < g.maxTerminal; ++code) {
            const QKChar *w = g.termNames + g.termNameIndex[code - 1];
            std::u32string name(w + 1, w + 1 + w[0]);
            if (name.size() > 1 && name.back() == U'$') name.pop_back();
            // emplace keeps the first entry, so of two terminals with one spelling the lower code
            // wins, as in the free spelledCode.
            spelled.emplace(name, code);
        }
        // Hides the free function of the same name and searches the map instead; t is taken by
        // value because it is upper-cased here.
        auto spelledCode = [&](const QKParseGrammar &, std::u32string t) {
            for (auto &ch : t)
                if (ch >= U'a' && ch <= U'z') ch -= 32;
            auto it = spelled.find(t);
            return it == spelled.end() ? 0 : it->second;
        };
        int line = 1, col = 1;
        size_t i = 0;
        struct Raw { int16_t kind, rawkind; std::u32string s, c; int line, col; };
        std::vector<Raw> raw;
        auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
        while (i < text.size()) {
            char c = text[i];
            if (c == '\n') { ++line; col = 1; ++i; continue; }
            // A tab counts as one column.
            if (c == ' ' || c == '\t') { ++col; ++i; continue; }
            size_t j = i;
            Raw r{0, 0, {}, {}, line, col};
            // The "." must not be followed by a word character: "best12. y" starts with a format,
            // while "a.b" does not. Tested before plain names, which would otherwise take "best12"
            // and leave the dot.
            if ((std::isalpha(static_cast<unsigned char>(c)) || c == '_') && [&] {
                    size_t k = i;
                    while (k < text.size() && isWord(text[k])) ++k;
                    return k < text.size() && text[k] == '.' && (k + 1 == text.size() || !isWord(text[k + 1]));
                }()) {  // a format: a name and a "."
                while (text[j] != '.') ++j;
                ++j;
                r.s = r.c = std::u32string(text.begin() + i, text.begin() + j);
                r.kind = r.rawkind = QKTOK_FMT;
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                while (j < text.size() && isWord(text[j])) ++j;
                r.s = std::u32string(text.begin() + i, text.begin() + j);
                r.rawkind = QKTOK_NAME;
                int code = spelledCode(g, r.s);
                // A keyword gets its own code as kind but keeps QKTOK_NAME as rawkind. For "if"
                // the source stays "if" and the classified text becomes "IF".
                r.kind = static_cast<int16_t>(code ? code : QKTOK_NAME);
                r.c = r.s;
                if (code) for (auto &ch : r.c) if (ch >= U'a' && ch <= U'z') ch -= 32;
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
                // A dot after the digits is enough: "12" is QKTOK_INT, while "8.2" and "8." are
                // QKTOK_NBR.
                bool fraction = j < text.size() && text[j] == '.';
                if (fraction)
                    for (++j; j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]));) ++j;
                r.s = r.c = std::u32string(text.begin() + i, text.begin() + j);
                r.kind = r.rawkind = fraction ? QKTOK_NBR : QKTOK_INT;
            } else if (c == '\'') {
                j = text.find('\'', i + 1) + 1;
                r.s = r.c = std::u32string(text.begin() + i, text.begin() + j);
                r.kind = r.rawkind = QKTOK_QS;
            } else if (c == ';') {
                j = i + 1;
                r.s = r.c = U";";
                r.kind = QKTOK_ENDJB;
                r.rawkind = QKTOK_PUNCT;
            } else {
                r.rawkind = QKTOK_PUNCT;
                // Two characters are tried before one, so "+=" is not cut into "+" and "=". At the
                // last character the two-character try is skipped.
                for (size_t len = 2; len >= 1 && !r.kind; --len) {
                    if (i + len > text.size()) continue;
                    std::u32string s(text.begin() + i, text.begin() + i + len);
                    int code = spelledCode(g, s);
                    if (code) { r.kind = static_cast<int16_t>(code); r.s = r.c = s; j = i + len; }
                }
                if (!r.kind) {  // not spelled by the grammar: an error token
                    r.kind = QKTOK_ERROR;
                    r.s = r.c = std::u32string(1, static_cast<char32_t>(c));
                    j = i + 1;
                }
            }
            col += static_cast<int>(j - i);
            i = j;
            raw.push_back(r);
        }
        toks.resize(raw.size());
        src.reserve(raw.size());
        cls.reserve(raw.size());
        for (size_t k = 0; k < raw.size(); ++k) {
            src.push_back(raw[k].s);
            cls.push_back(raw[k].c);
        }
        // Pointers are taken only after both vectors are full: a vector that grows moves its
        // strings, and a short string keeps its characters inside the string object itself.
        for (size_t k = 0; k < raw.size(); ++k) {
            QKToken &t = toks[k];
            t = QKToken{};
            t.kind = raw[k].kind;
            t.rawkind = raw[k].rawkind;
            t.subkind = raw[k].kind == QKTOK_ERROR ? -1 : 0;
            t.source = src[k].data();
            t.classified = cls[k].data();
            // Spelled terminals show their upper-case form, token classes the text as written.
            t.text = raw[k].kind > g.maxClass ? t.classified : t.source;
            t.length = static_cast<uint32_t>(src[k].size());
            t.pos = {raw[k].line, raw[k].col};
        }
        eob.kind = QKTOK_EOB;
        eob.source = eob.classified = eob.text = const_cast<QKChar *>(U"");
        // The end token stands just past the text: for "x % 1" it is at column 6.
        eob.pos = {line, col};
    }

    size_t repeats = 1;  // the tokens are handed out this many times over

    static QKStatus callback(void *client, QKParser *, QKParseGrammar *, QKToken **tok) {
        auto *s = static_cast<Script *>(client);
        if (s->failAt && s->fetched == s->failIndex) return s->failAt;
        ++s->fetched;
        // Rewinds only while another round is left, so repeats 3 gives the tokens three times.
        // After that next stays at the end and each call returns eob.
        if (s->next == s->toks.size() && s->repeats > 1) {
            --s->repeats;
            s->next = 0;
        }
        *tok = s->next < s->toks.size() ? &s->toks[s->next++] : &s->eob;
        return QK_OK;
    }
};

// A journal that keeps the lines written to it ("ERROR: " heads included).
struct KeptJournal {
    QKJournal pub{};
    std::vector<std::string> lines;

    KeptJournal() {
        // The journal points back at this object, so a KeptJournal must not be copied or moved
        // while in use.
        pub.kernel_private = this;
        pub.messageToJnl = [](QKJournal *j, int level, const QKChar *fmt, size_t fmtlen, va_list ap) -> QKStatus {
            auto *self = static_cast<KeptJournal *>(j->kernel_private);
            // The engine's one format: the place, the head and the text.
            std::u32string f(fmt, fmtlen);
            // The arguments are read by fixed types below, so another format is refused instead of
            // misreading them.
            if (f != U"%.*S%1z%.*S") return QK_E_INVALIDARG;
            std::string line;
            for (int part = 0; part < 2; part++) {
                int64_t len = va_arg(ap, int64_t);
                const QKChar *text = va_arg(ap, const QKChar *);
                // The head goes between the two texts: place "1:8: ", then "ERROR: ", then the
                // message. It takes no argument of its own.
                if (part == 1 && level == QK_LVL_ERROR) line += "ERROR: ";
                for (int64_t i = 0; i < len; ++i) line += static_cast<char>(text[i] < 128 ? text[i] : '?');
            }
            self->lines.push_back(line);
            return QK_OK;
        };
    }
};

// One action as the callback saw it: code, arguments and current token text.
struct SeenAction {
    std::vector<int> shorts;  // code, then the arguments
    std::string token;        // source text of the current token, "" for none
};

// Stops at the terminating zero and gives "" for null; characters outside ASCII become '?'.
inline std::string narrow(const QKChar *s) {
    std::string out;
    for (; s && *s; ++s) out += static_cast<char>(*s < 128 ? *s : '?');
    return out;
}

// A parser over a grammar getter and a script, recording actions.
struct ParseRun {
    QKEParseInterface *ext = nullptr;
    QKParser *parser = nullptr;
    Script *script = nullptr;
    std::vector<SeenAction> seen;
    int stopAtCode = -1;  // the action callback asks to stop at this code
    bool record = true;   // keep what each action saw
    uint64_t count = 0;   // actions seen

    // The engine passes the code, the argument count and then the arguments; the count is dropped,
    // so 41, 1, 10 is kept as {41, 10}. The stopping action is recorded too and is therefore the
    // last one in seen.
    static int action(QKParseGrammar *ctl, QKToken *tok, const int16_t *shorts) {
        auto *run = static_cast<ParseRun *>(ctl->user);
        ++run->count;
        // Without recording, actions are still counted and stopAtCode still works, which suits
        // long runs.
        if (!run->record) return shorts[0] == run->stopAtCode ? 1 : 0;
        SeenAction a;
        a.shorts.push_back(shorts[0]);
        for (int i = 0; i < shorts[1]; ++i) a.shorts.push_back(shorts[2 + i]);
        a.token = tok ? narrow(tok->source) : "";
        run->seen.push_back(a);
        return shorts[0] == run->stopAtCode ? 1 : 0;
    }

    // Call it once for each object, since a second call would replace ext and parser without
    // destroying them. False means that no extension or no parser was made.
    bool start(QKParseGrammarFn getter, Script &s) {
        script = &s;
        ext = static_cast<QKEParseInterface *>(qkeparseCreateExtension(nullptr, nullptr));
        if (!ext) return false;
        QKParseCreate c{};
        c.grammar = getter;
        c.token = Script::callback;
        c.action = action;
        // Comes back to action as ctl->user, so this object must keep its address while the parser
        // lives.
        c.user = this;
        c.client = &s;
        parser = ext->create(ext, &c);
        return parser != nullptr;
    }

    QKParseStats stats() const {
        QKParseStats st{};
        parser->stats(parser, &st);
        return st;
    }

    // The parser goes before the extension that created it. The null tests cover a start that
    // failed or was never called.
    ~ParseRun() {
        if (parser) parser->destroy(parser);
        if (ext) ext->hdr.destroy(ext);
    }
};

}  // namespace gtest_grammar

#endif
