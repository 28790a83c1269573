// cmpin.cpp - loading a stored program into a compiler (contract in
// cmpoutx.h): rows read in data-set order, symbols and their values defined
// again, statement texts pushed to the compiler's tokenizer.
#include "store/cmpoutx.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>
#include <string_view>

#include "base/client/qkclient.h"
#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "base/mlxml.h"
#include "dataflow/cmpdfla.h"
#include "front/qkcmpobj.h"
#include "front/cmpoptions.h"
#include "front/cmptoken.h"
#include "base/cmppare.h"
#include "runtime/cmpfunc.h"
#include "store/cmpstoremsg.h"
#include "store/cmpsymsize.h"
#include "store/cmpxmlval.h"

extern "C" int cmpqk_wsttext(GCMP *ctx, CMPSTMT *st, const char *text, int64_t len);

namespace {

constexpr int kStmtTextSlot = 13;  // CMPSTATE.further: the statement-text buffer

struct StmtText {
    int64_t room;
    int64_t length;
    char *text;
};

std::string_view col(CMPSTRD *d) { return d && d->text ? std::string_view(d->text, static_cast<size_t>(d->len)) : ""; }

// Messages naming the data set and the key.
struct Where {
    std::string member, key;
};

Where whereOf(CMPXML *x) {
    Where w;
    int16_t ml = 0;
    const char *m = cmpxml_getDatasetName(x, &ml);
    if (m) w.member.assign(m, static_cast<size_t>(ml));
    // The data set as a user names it: its library in front unless that
    // is WORK, so that a member is not read as a file name.
    if (const char *lib = cmpdsx_getLibname(cmpxml_getDsxHandle(x)); lib && m) {
        std::string ref(lib, strnlen(lib, 8));
        while (!ref.empty() && ref.back() == ' ') ref.pop_back();
        if (!ref.empty() && strcasecmp(ref.c_str(), "WORK") != 0) w.member = ref + "." + w.member;
    }
    CMPSTRD k{};
    cmpxml_getKey(x, &k);
    if (k.text) w.key.assign(k.text, static_cast<size_t>(k.len));
    return w;
}

void report2(GCMP *ctx, int level, QKStatus code, const std::string &a, const std::string &b) {
    if (ctx->errjnl)
        qklStatusToJnl(ctx->errjnl, level, code, static_cast<int64_t>(a.size()), a.data(), static_cast<int64_t>(b.size()),
                       b.data());
}

void reportText(GCMP *ctx, const char32_t *fmt, std::string_view a) {
    if (ctx->errjnl)
        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, reinterpret_cast<const QKChar *>(fmt),
                        std::char_traits<char32_t>::length(fmt), static_cast<int64_t>(a.size()), a.data());
}

// The types of rows the store writes under a program's or function's key.
bool storedRowType(std::string_view t) {
    for (std::string_view k : {"Header", "Prototype", "Statement Source", "Statement", "Symbol", "Symbol Value", "Array"})
        if (t == k) return true;
    return false;
}

// A row named for a message: its Sequence and key, its owner and type.
std::string rowOf(CMPXML *x, const std::string &key, std::string_view owner, std::string_view type) {
    double seq = 0;
    std::memcpy(&seq, x->cols[CMPXML_COL_SEQUENCE].text, sizeof seq);
    char num[32];
    std::snprintf(num, sizeof num, "%.17g", seq);
    return "with Sequence " + std::string(num) + " of key " + key + " (owner '" + std::string(owner) + "', type '" +
           std::string(type) + "')";
}

// A statement's text handed to the tokenizer, then a line feed; a comment
// line is left out.  The text is numbered as line `at` of the program when
// at is above 0 (else it takes the line after the last one pushed).
bool pushText(GCMP *ctx, std::string_view text, int64_t at) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '*') return true;
    auto *obj = static_cast<QKCMP *>(ctx->owner);
    if (!obj) return true;
    if (text.size() >= INT32_MAX) return false;
    // One push is one line of the program's text.
    std::string line(text);
    line += '\n';
    if (at > 0 && at <= INT32_MAX)
        return qkcmp_pushline(obj, line.data(), static_cast<int>(line.size()), static_cast<int32_t>(at)) == 0;
    return qkcmp_push(obj, line.data(), static_cast<int>(line.size())) == 0;
}

// The lines of the file the statements were stored from.  A store that
// keeps them opens each statement's text with the line feeds from the end
// of the statement before it (at least one before the first): the text is
// numbered from the line they bring it to.  Texts stored without them (an
// older store) are read one statement a line, numbered as they are pushed.
struct StoredLines {
    bool seen = false;   // a statement text was read
    bool kept = false;   // the texts keep their lines
    int64_t ended = 0;   // the line where the last statement ended

    // The text without its leading line feeds, and its line (0: none kept).
    std::string_view take(std::string_view text, int64_t &line) {
        size_t feeds = 0;
        while (feeds < text.size() && text[feeds] == '\n') ++feeds;
        if (!seen) kept = feeds > 0;
        seen = true;
        line = 0;
        if (!kept) return text;
        text.remove_prefix(feeds);
        line = ended + static_cast<int64_t>(feeds);
        ended = line + std::count(text.begin(), text.end(), '\n');
        return text;
    }
};

// Statement kinds a stored node may have: declarations and comments, which
// generate no code, so that a node made from a row never reaches the
// generator without the operations a parse would have given it.
bool storableKind(double v) {
    if (std::isnan(v)) return true;
    return v == 101 || v == 102 || (v >= 51 && v <= 59);
}

// A statement row kept as a node of its own, with its text, appended to
// the statement list being filled.
bool keepNode(GCMP *ctx, std::string_view name, double code, std::string_view text) {
    CMPSTATE *cs = ctx->cs;
    if (!storableKind(code)) {
        reportText(ctx, U"%1zThe stored statement %.*hs has a kind that must be parsed; it is not kept as it stands.",
                   name);
        return false;
    }
    CMPSTMT *st = cmpst(cs);
    if (!st) return false;
    st->kind = std::isnan(code) ? 102 : static_cast<uint16_t>(code);
    std::memset(st->name, ' ', sizeof st->name);
    std::memcpy(st->name, name.data(), std::min(name.size(), sizeof st->name));
    st->srcpos = 257;
    if (cmpSizeStmtText(cs, static_cast<int64_t>(text.size()) + 1)) return false;
    auto *b = static_cast<StmtText *>(cs->further[kStmtTextSlot]);
    // The store drops one leading blank of the text it is handed: the blank
    // in front of it stands for the one the tokenizer leaves there.
    b->text[0] = ' ';
    if (!text.empty()) std::memcpy(b->text + 1, text.data(), text.size());
    b->length = static_cast<int64_t>(text.size()) + 1;
    if (cmpqk_wsttext(ctx, st, b->text, b->length)) return false;
    if (st->kind != 101) ++cs->stcounter;
    st->number = cs->stbase + cs->stcounter + (st->kind == 101 ? 1 : 0);
    cmppass_link(cs, st);
    return true;
}

// A SUBMIT block's text, line by line: a line ends at a line feed (a
// carriage return just before it is dropped); the rest after the last line
// feed is a last line when there is any.  False after a line too long.
template <class Fn>
bool eachSubmitLine(std::string_view text, Fn &&fn) {
    constexpr size_t kMaxLine = 255;
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxLine) return false;
        fn(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return true;
}

// The row of a SUBMIT block: its Name is SUBMITSR (compared blank-padded).
bool isSubmitBlock(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name == "SUBMITSR";
}

// An initial value appended to a symbol's values: false when it does not
// fit the room the symbol's record gives it.
bool appendInit(GCMP *ctx, CMPSYM *s, double v) {
    CMPSTATE *cs = ctx->cs;
    if (!s->info && !(s->info = cmpsymi(ctx))) return false;
    CMPSYMI *info = s->info;
    if (!info->initvals) {
        int64_t room = std::max<int64_t>(s->size, 8 * static_cast<int64_t>(s->ninit));
        if (room <= 0) room = 8;
        info->initvals = cmpalloc(cs, cs->mainpool, static_cast<size_t>(room), QK_ZEROFILL, CMPMU_SYMI);
        if (!info->initvals) return false;
        info->initlen = room;
        s->ninit = 0;
    }
    int64_t room = info->initlen;
    if ((static_cast<int64_t>(s->ninit) + 1) * 8 > room) return false;
    static_cast<double *>(info->initvals)[s->ninit++] = v;
    return true;
}

// A numeric literal's stored value is the number its text reads as: a
// row whose value says otherwise would run a program other than the one
// its statements show.  Texts that are no decimal number (missing values,
// hexadecimal or character literals) are not compared.
bool literalAgrees(const std::string &text, double v) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.' || text[0] == '-' ||
                          text[0] == '+'))
        return true;
    for (char c : text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+'))
            return true;
    char *end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (!end || *end || end == text.c_str()) return true;
    return d == v;
}

// A Symbol row of a function body is well formed: its value parses as one
// symbol's attribute list, of the name the row gives, with a type and a
// kind.  The body's parse defines its symbols itself; the row is only
// checked.
bool symbolRowReadable(MLPARSER *parser, std::string_view value, const std::string &name) {
    if (value.empty()) return false;
    reset_xml_parser(parser);
    maplist *ml = xml2ml(value.data(), static_cast<int64_t>(value.size()), nullptr, parser);
    mlentry *first = ml ? ml_get_entry_by_index(ml, 0) : nullptr;
    auto *sml = e_is_maplist(first) ? static_cast<maplist *>(e_get_value(first)) : nullptr;
    const char *stored = nullptr, *type = nullptr, *kind = nullptr;
    if (sml) {
        mlread_string(sml, "Name", &stored, nullptr);
        mlread_string(sml, "Type", &type, nullptr);
        mlread_string(sml, "Kind", &kind, nullptr);
    }
    return stored && name == stored && type && std::strlen(type) == 1 && kind && std::strlen(kind) == 1;
}

}  // namespace

extern "C" {

int cmpSizeStmtText(CMPSTATE *cs, int64_t n) {
    if (!cs || n < 0) return 1;
    auto *b = static_cast<StmtText *>(cs->further[kStmtTextSlot]);
    if (!b) {
        b = static_cast<StmtText *>(cmpalloc(cs, cs->mainpool, sizeof(StmtText), QK_ZEROFILL, CMPMU_TEXT));
        if (!b) return 1;
        cs->further[kStmtTextSlot] = b;
    }
    if (b->room >= n && b->text) return 0;
    char *t = static_cast<char *>(cmpalloc(cs, cs->mainpool, static_cast<size_t>(n > 0 ? n : 1), 0, CMPMU_TEXT));
    if (!t) return 1;
    if (b->text) cmprelease(cs->mainpool, b->text, static_cast<size_t>(b->room), CMPMU_TEXT);
    b->text = t;
    b->room = n;
    b->length = 0;
    return 0;
}

int cmpin_statementNode(GCMP *ctx, const char *name, int64_t namelen, double kind, const char *text, int64_t len) {
    if (!ctx || !ctx->cs || namelen < 0 || len < 0) return 1;
    return keepNode(ctx, std::string_view(name ? name : "", name ? static_cast<size_t>(namelen) : 0), kind,
                    std::string_view(text ? text : "", text ? static_cast<size_t>(len) : 0))
               ? 0
               : 1;
}

int cmpinxml(GCMP *ctx, CMPXML *x, void *, int report, int library, void *) {
    return cmpinxml_reported(ctx, x, report, library, nullptr);
}

int cmpinxml_reported(GCMP *ctx, CMPXML *x, int report, int library, const CMPINREPORT *rep) {
    if (!ctx || !ctx->cs || !x) return 1;
    Where w = whereOf(x);
    // A failure the caller reports in its own words, else the journal's
    // status (code) with the data set and key, or with the line limit.
    auto failedAs = [&](int kind, QKStatus code) {
        if (rep && rep->failed) {
            rep->failed(rep->arg, kind, w.member.data(), static_cast<int64_t>(w.member.size()), w.key.data(),
                        static_cast<int64_t>(w.key.size()));
        } else if (kind == CMPIN_FAIL_LINE) {
            if (ctx->errjnl) qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code, 255);
        } else if (code) {
            report2(ctx, QK_LVL_ERROR, code, w.member, w.key);
        }
    };
    // A record used, told to the caller that keeps it (its text as read).
    auto keptAs = [&](std::string_view t, std::string_view sub, std::string_view name, std::string_view value,
                      bool isxml) {
        if (!rep || !rep->kept) return true;
        return rep->kept(rep->arg, t.data(), static_cast<int64_t>(t.size()), sub.data(),
                         static_cast<int64_t>(sub.size()), name.data(), static_cast<int64_t>(name.size()), value.data(),
                         static_cast<int64_t>(value.size()), isxml ? 1 : 0) == 0;
    };
    auto *parser = static_cast<MLPARSER *>(cmpxml_resetParser(ctx));
    if (!parser) return 1016;
    bool any = false, failed = false;
    StoredLines lines;
    int rc;
    while ((rc = cmpxml_readRecord(x)) == 0 && !failed) {
        // Every row under a program's or a function's key is one this
        // system wrote: of owner ZUR and of a type it writes.  Another owner
        // or type is a damaged row; skipping it would run the program
        // without the statement or symbol the row held.
        if (const std::string_view owner = col(cmpxml_getOwner(x)), rowtype = col(cmpxml_getType(x));
            owner != "ZUR" || !storedRowType(rowtype)) {
            reportText(ctx, U"%1zThe row %.*hs is no row of a stored program or function.",
                       rowOf(x, w.key, owner, rowtype));
            failed = true;
            break;
        }
        // Encoded values are decoded by the codec the compiler module
        // hands in; without one (or when it refuses the text) the program
        // is refused, never read as text.
        std::string decoded;
        const bool encodedRow = cmpxml_getEncodingLength(x) > 0;
        if (encodedRow) {
            CMPXMLCODEC codec = cmpxml_codec();
            if (!codec) {
                reportText(ctx, U"%1zThe stored program %.*hs holds encoded records, which this build cannot read.",
                           w.member + "." + w.key);
                failed = true;
                break;
            }
            int64_t room = 3 * (static_cast<int64_t>(x->xml.length) / 4) + 1;
            decoded.assign(static_cast<size_t>(room), '\0');
            if (codec(x->xml.text, x->xml.length, 1, decoded.data(), &room) != 0 ||
                decoded.find('\0') < static_cast<size_t>(room)) {
                reportText(ctx, U"%1zThe stored program %.*hs holds an encoded record that cannot be decoded.",
                           w.member + "." + w.key);
                failed = true;
                break;
            }
            decoded.resize(static_cast<size_t>(room));
            x->nencoded++;
        }
        any = true;
        std::string_view type = col(cmpxml_getType(x)), sub = col(cmpxml_getSubtype(x));
        std::string name(col(cmpxml_getName(x)));
        std::string_view value = encodedRow ? std::string_view(decoded)
                                            : std::string_view(x->xml.text ? x->xml.text : "",
                                                               static_cast<size_t>(x->xml.length));
        if (type == "Symbol Value") {
            if (library) continue;
            double v = cmpxml_getValueData(x);
            CMPSYM *s = sub == "Literal" ? nullptr : cmpsyms(name.data(), static_cast<int64_t>(name.size()), ctx);
            if (sub == "Estimate") {
                if (!s || !s->info || !s->info->est) {
                    failedAs(CMPIN_FAIL_SYMBOL, QKCMP_CMPIN_RDSYMERR);
                    failed = true;
                } else {
                    s->info->est->value = v;
                }
            } else if (sub == "Literal") {
                if (!literalAgrees(name, v)) {
                    reportText(ctx, U"%1zThe stored value of the literal %.*hs contradicts its text.", name);
                    failed = true;
                } else if (!cmplit(name.data(), static_cast<int64_t>(name.size()), ctx, v)) {
                    failed = true;
                }
            } else if (sub == "InitVal") {
                if (!s || s->type != 'n') {
                    reportText(ctx, U"%1zThe stored initial value of %.*hs has no numeric symbol to go to.", name);
                    failed = true;
                } else if (!appendInit(ctx, s, v)) {
                    reportText(ctx, U"%1zThe stored initial values of %.*hs are more than the symbol holds.", name);
                    failed = true;
                }
            }
            continue;
        }
        bool statement = type == "Statement Source" || type == "Statement";
        // A function body is parsed again from its statements alone: its
        // symbols belong to its own compile state, made by that parse.  Its
        // Symbol rows are still checked: a row cut short or naming another
        // symbol is damage, and the body is not used.
        if (library && type == "Symbol") {
            if (!symbolRowReadable(parser, value, name)) {
                failedAs(CMPIN_FAIL_SYMBOL, QKCMP_CMPIN_RDSYMERR);
                failed = true;
            }
            continue;
        }
        if (library && !statement) continue;
        maplist *ml = nullptr;
        mlentry *first = nullptr;
        if (type != "Statement Source") {
            // An empty value is no XML: the parser is not asked (it would
            // measure a text of length 0 itself, up to a zero byte).
            reset_xml_parser(parser);
            ml = value.empty() ? nullptr : xml2ml(value.data(), static_cast<int64_t>(value.size()), nullptr, parser);
            first = ml ? ml_get_entry_by_index(ml, 0) : nullptr;
            if (!ml) {
                if (sub == "Comment") continue;
                if (type == "Array" && rep && rep->failed) failedAs(CMPIN_FAIL_ARRAY, 0);
                else reportText(ctx, U"%1zA stored record of %.*hs is not well-formed XML.", name.empty() ? w.key : name);
                failed = true;
                continue;
            }
        }
        if (statement) {
            std::string_view text = value;
            // The store writes no statement without its text.
            if (type == "Statement Source" && text.empty()) {
                reportText(ctx, U"%1zThe row %.*hs holds no statement text.", rowOf(x, w.key, "ZUR", type));
                if (rep) failedAs(CMPIN_FAIL_STATEMENT, 0);
                failed = true;
                continue;
            }
            if (ml) {
                const char *code = nullptr;
                mlread_string(ml, "Code", &code, nullptr);
                text = code ? code : "";
            }
            // Executable statements are parsed again; declarations are kept
            // as nodes, their symbols coming from their own records, except
            // in a function body, which has no such records.
            bool push = sub == "Executable" || sub.empty() || (sub == "Declarative" && library);
            double code = cmpxml_getValueData(x);
            int64_t at = 0;
            text = lines.take(text, at);
            auto piece = [&](std::string_view t) {
                const auto len = static_cast<int64_t>(t.size());
                const bool done = !push                ? keepNode(ctx, name, code, t)
                                  : rep && rep->parse ? rep->parse(rep->arg, t.data(), len) == 0
                                                      : pushText(ctx, t, at);
                if (at > 0) ++at;  // a SUBMIT block's next line
                return done;
            };
            bool ok = true;
            if (isSubmitBlock(name)) {
                if (!eachSubmitLine(text, [&](std::string_view line) { return ok = ok && piece(line); })) {
                    failedAs(CMPIN_FAIL_LINE, QKCMP_FL_BLKTOOLONG);
                    failed = true;
                    continue;
                }
            } else {
                ok = piece(text);
            }
            if (!ok) {
                failedAs(CMPIN_FAIL_STATEMENT, QKCMP_CMPIN_RDSTMTERR);
                failed = true;
            } else if (!keptAs(type, sub, name, value, ml != nullptr)) {
                failed = true;
            }
        } else if (type == "Symbol") {
            maplist *sml = e_is_maplist(first) ? static_cast<maplist *>(e_get_value(first)) : nullptr;
            if (!sml || !cmpxml_extractSymbol(sml, ctx)) {
                failedAs(CMPIN_FAIL_SYMBOL, QKCMP_CMPIN_RDSYMERR);
                failed = true;
            } else if (!keptAs(type, sub, name, value, true)) {
                failed = true;
            }
        } else if (type == "Array") {
            CMPSYM *s = cmpsyms(name.data(), static_cast<int64_t>(name.size()), ctx);
            maplist *aml = e_is_maplist(first) ? static_cast<maplist *>(e_get_value(first)) : nullptr;
            if (!s) {
                if (ctx->errjnl)
                    qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, QKCMP_CMPXML_ARRNOSYM, static_cast<int64_t>(name.size()),
                                   name.data());
                failed = true;
            } else if (!aml || cmpxml_extractSymbolArray(ctx, aml, s) != 0) {
                if (rep && rep->failed) failedAs(CMPIN_FAIL_ARRAY, 0);
                else reportText(ctx, U"%1zThe stored elements of the array %.*hs do not match it.", name);
                failed = true;
            }
        }
    }
    reset_xml_parser(parser);
    if (!failed && rc != 0 && rc != CMPDSX_END) {
        // A read that stopped short (sequence or store failure) was reported
        // where it happened.
        failed = true;
    }
    if (!failed && !ctx->status && cmppdv_claimRefused(ctx, ("the stored program " + w.member + "." + w.key).c_str()))
        failed = true;
    if (failed || ctx->status) {
        if (report) report2(ctx, QK_LVL_ERROR, QKCMP_CMPIN_RDPRGMERR, w.member, w.key);
        return 1;
    }
    if (!any) {
        if (report) report2(ctx, QK_LVL_NOTE, QKCMP_CMPIN_NOEXECST, w.member, w.key);
        return -1;
    }
    // A program stored encoded keeps its source hidden in this compiler.
    if (x->nencoded > 0 && !library) cmpopt_sethiddensrc(ctx->cs, 1);
    if (report) report2(ctx, QK_LVL_NOTE, QKCMP_CMPIN_READPRGM, w.member, w.key.size() > 2 ? w.key.substr(2) : w.key);
    return 0;
}

int cmpin_model(const char *name, const char *model, GCMP *ctx) {
    if (!ctx || !ctx->cs) return 1;
    if (ctx->status) return 1;
    int st = 0;
    CMPXML *x = name ? cmpxml_input_prefix(name, static_cast<int64_t>(std::strlen(name)), model,
                                           model ? static_cast<int64_t>(std::strlen(model)) : 0, nullptr, 0, nullptr, &st)
                     : nullptr;
    int rc = x ? cmpinxml(ctx, x, nullptr, 1, 0, nullptr) : 1;
    cmpxml_cleanup(x);
    // Every failure names its cause: a data set that cannot be opened, or
    // one without the program asked for.
    if (!x && name) {
        const std::string ds(name);
        reportText(ctx,
                   cmpdsx_exists(name, static_cast<int64_t>(ds.size())) > 0
                       ? U"%1zThe program store %.*hs could not be opened for reading."
                       : U"%1zThe data set %.*hs does not exist or is not a program store of its library.",
                   ds);
    } else if (rc < 0) {
        // Without a program named, the store's program MODEL was looked for.
        const std::string what = std::string(model && *model ? model : "MODEL") + " in " + name;
        reportText(ctx, U"%1zThere is no stored program %.*hs.", what);
    }
    if (rc != 0) {
        ctx->status = 1;
        return 1;
    }
    return 0;
}

int cmpin(const char *name, GCMP *ctx) { return cmpin_model(name, nullptr, ctx); }

long cmpinfo(int letter, GCMP *ctx) {
    if (!ctx || !ctx->cs) return 0;
    CMPSTATE *cs = ctx->cs;
    switch (letter) {
    case 'f': {
        auto *t = static_cast<CMPFUNCTAB *>(ctx->funcs);
        long n = 0;
        for (CMPFUNC *f = t ? t->head : nullptr; f; f = f->next) n += (f->flags2 & CMPFN_F2_SOURCEARGS) ? 1 : 0;
        return n;
    }
    case 'g': {
        long lag = 0;
        for (CMPSYM *s = cs->var_head; s; s = s->chain) lag = std::max<long>(lag, s->maxlag);
        for (CMPSYM *s = cs->arr_head; s; s = s->chain) lag = std::max<long>(lag, s->maxlag);
        return lag;
    }
    case 's': return static_cast<long>(cs->stbase);
    // The counts the dataflow analysis keeps: the longest lag, the calls of
    // random-number functions, the symbols assigned on every observation
    // for a lag, and the symbols it numbered.  0 before an analysis.
    case 'l':
    case 'r':
    case 'x':
    case 'v': {
        auto *area = static_cast<CMPDERAREA *>(cs->derext);
        if (!area) return 0;
        const CMPDFLARES &r = area->df;
        return letter == 'l' ? r.maxlaglen : letter == 'r' ? r.nrandom : letter == 'x' ? r.nexeclag : static_cast<long>(r.nindex);
    }
    default: return 0;
    }
}

long qkcmp_info(QKCMP *obj, int letter) { return cmpinfo(letter, obj ? obj->gcmp : nullptr); }

}  // extern "C"
