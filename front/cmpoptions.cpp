// Compile options: the option text read word by word into the compile state and context.
#include "front/cmpoptions.h"

#include <string.h>

#include <charconv>
#include <string>
#include <string_view>

#include "base/client/qkclient.h"
#include "base/cmpmem.h"
#include "base/lockdown.h"
#include "front/cmpcust.h"
#include "front/cmpdecl.h"
#include "front/qkcmpobj.h"
#include "runtime/cmprt.h"

namespace {

using std::string_view;

constexpr QKStatus QKCMP_OUTPUT_NOMEM = 0x80FFC9CFu;
constexpr QKStatus QKCMP_DBG_CONNECTFAILED = 0x80FFCA30u;
constexpr QKStatus QKCMP_DBG_INVALID_OPTSTR = 0x80FFCA3Du;  // Invalid debugger host string
// The debugger's session key is exactly this long.
constexpr int32_t kDebugKeyLen = 32;

struct Keyword {
    string_view name;
    CMPOPTKW kw;
};

constexpr Keyword kKeywords[] = {
    {"EXTRAMATH", CMPOPT_EXTRAMATH},     {"MISSCHECK", CMPOPT_MISSCHECK},
    {"PRECISE", CMPOPT_PRECISE},         {"FUNCDIFFERENCING", CMPOPT_FUNCDIFFERENCING},
    {"GENSYMNAMES", CMPOPT_GENSYMNAMES}, {"PROFILE", CMPOPT_PROFILE},
    {"SHORTCIRCUIT", CMPOPT_SHORTCIRCUIT}, {"LOCKDOWN", CMPOPT_LOCKDOWN},
    {"PYTHON", CMPOPT_PYTHON},           {"PYTHON_EMBED", CMPOPT_PYTHON_EMBED},
    {"DUMPQKGCODE", CMPOPT_DUMPQKGCODE}, {"DEBUGHOST", CMPOPT_DEBUGHOST},
    {"DEBUGPORT", CMPOPT_DEBUGPORT},
};
static_assert(std::size(kKeywords) == CMPOPT_NKEYWORDS);

// The listing words: each names the switches it sets (TRACE three of them).
struct ListingWord {
    string_view name;
    uint16_t switches;  // bit i: switch CMPLSTOPT i
};
constexpr uint16_t sw(CMPLSTOPT s) { return (uint16_t)(1u << s); }
constexpr ListingWord kListingWords[] = {
    {"DETAILS", sw(CMPLST_DETAILS)},
    {"FLOW", sw(CMPLST_FLOW)},
    {"PRINT", sw(CMPLST_PRINT)},
    {"PRINTALL", sw(CMPLST_PRINTALL)},
    {"TRACE", (uint16_t)(sw(CMPLST_FLOW) | sw(CMPLST_PRINT) | sw(CMPLST_PRINTALL))},
    {"DEBUG", sw(CMPLST_DEBUG)},
    {"DEBUGD", sw(CMPLST_DEBUGD)},
    {"DEBUGP", sw(CMPLST_DEBUGP)},
    {"DEBUGXG", sw(CMPLST_DEBUGXG)},
    {"DERFLOW", sw(CMPLST_DERFLOW)},
    {"MEMTRACE", sw(CMPLST_MEMTRACE)},
};

const ListingWord *findListingWord(string_view w) {
    for (const ListingWord &k : kListingWords)
        if (k.name == w) return &k;
    return nullptr;
}

// The compile state's byte of each listing switch.
uint8_t *switchByte(CMPOPTSW &o, int s) {
    switch (s) {
    case CMPLST_DETAILS: return &o.details;
    case CMPLST_FLOW: return &o.flow;
    case CMPLST_PRINT: return &o.print;
    case CMPLST_PRINTALL: return &o.printall;
    case CMPLST_DEBUG: return &o.debug;
    case CMPLST_DEBUGD: return &o.debugd;
    case CMPLST_DEBUGP: return &o.debugp;
    case CMPLST_DEBUGXG: return &o.debugxg;
    case CMPLST_DERFLOW: return &o.derflow;
    case CMPLST_MEMTRACE: return &o.memtrace;
    default: return nullptr;
    }
}

// The worker threads' trace byte of a listing switch, or -1 for a switch
// the threads do not carry.
int threadByte(int s) {
    switch (s) {
    case CMPLST_FLOW: return CMP_OPT_FLOW;
    case CMPLST_PRINT: return CMP_OPT_PRINT;
    case CMPLST_PRINTALL: return CMP_OPT_PRINTALL;
    default: return -1;
    }
}

// Sets the switches of mask to v in the compile state and, for the trace
// switches, in every worker thread's option bytes (where the generator and
// the run time read them).  1 when the compile state's switches cannot be
// had (no memory).
int applySwitches(GCMP *ctx, uint16_t mask, uint8_t v) {
    CMPSTATE *cs = ctx->cs;
    CMPDOEXT *x = cmpdoext(cs);
    const int n = ctx->nthreads > 0 ? ctx->nthreads : 1;
    for (int s = 0; s < CMPLST_NSWITCHES; s++) {
        if (!(mask & (1u << s))) continue;
        if (x) *switchByte(x->opt, s) = v;
        const int b = threadByte(s);
        if (b >= 0 && cs->thopts)
            for (int t = 0; t < n; t++) cs->thopts[(size_t)t * CMP_THREAD_OPTBYTES + (size_t)b] = v;
    }
    return x ? 0 : 1;
}

// Which bit each keyword owns in the compile state's and the context's bytes.
struct BitOf {
    CMPOPTKW kw;
    uint8_t bit;
};
constexpr BitOf kStateBits[] = {{CMPOPT_EXTRAMATH, CMPOPT_BIT_EXTRAMATH},
                                {CMPOPT_MISSCHECK, CMPOPT_BIT_MISSCHECK},
                                {CMPOPT_PRECISE, CMPOPT_BIT_PRECISE}};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads the option text one word at a time.
struct Scanner {
    string_view s;
    size_t pos = 0;

    void skipBlanks() {
        while (pos < s.size() && isBlank(s[pos])) pos++;
    }
    bool atEnd() {
        skipBlanks();
        return pos >= s.size();
    }
    // The next word up to a blank, or up to "=" when stopAtEq.
    string_view word(bool stopAtEq) {
        skipBlanks();
        size_t b = pos;
        while (pos < s.size() && !isBlank(s[pos]) && !(stopAtEq && s[pos] == '=')) pos++;
        return s.substr(b, pos - b);
    }
    bool take(char c) {
        skipBlanks();
        if (pos < s.size() && s[pos] == c) {
            pos++;
            return true;
        }
        return false;
    }
    char peek() { return pos < s.size() ? s[pos] : 0; }
};

const Keyword *findKeyword(string_view w) {
    for (const Keyword &k : kKeywords)
        if (k.name == w) return &k;
    return nullptr;
}

// The value of a keyword that takes one: after "=", or, without "=", the
// next word when accept() says it is a value (so that a keyword written
// after a bare DEBUGHOST is not eaten as its value).
template <class Accept>
bool valueOf(Scanner &sc, string_view &out, Accept accept) {
    size_t save = sc.pos;
    if (sc.take('=')) {
        out = sc.word(false);
        return !out.empty();
    }
    string_view w = sc.word(false);
    if (!w.empty() && accept(w)) {
        out = w;
        return true;
    }
    sc.pos = save;
    return false;
}

// Counts a word that is no option and keeps the first, to be named.
void unknownWord(CMPOPTIONS *o, string_view w) {
    if (o->unknownWords++ == 0 && !w.empty() && w.size() <= INT32_MAX) {
        o->unknown = w.data();
        o->unknownLen = (int32_t)w.size();
    }
}

// PROTOLIBS=( value ): quoted values end at the same quote, others at ")".
// Without its closing character the rest of the text is the (unusable) value.
void readProtolibs(Scanner &sc, CMPOPTIONS *o) {
    if (!sc.take('=') || !sc.take('(')) {
        unknownWord(o, "PROTOLIBS");
        return;
    }
    string_view s = sc.s;
    size_t start = sc.pos;
    char close = ')';
    if (start < s.size() && (s[start] == '\'' || s[start] == '"')) close = s[start++];
    size_t end = s.find(close, start);
    if (end == string_view::npos || end - start > INT32_MAX) {
        sc.pos = s.size();
        unknownWord(o, "PROTOLIBS");
        return;
    }
    o->protolibs = s.data() + start;
    o->protolibsLen = (int32_t)(end - start);
    o->protolibsGiven = 1;
    sc.pos = end + 1;
    if (close != ')') sc.take(')');
}

bool isPortText(string_view w) {
    size_t i = (w.size() > 0 && (w[0] == '+' || w[0] == '-')) ? 1 : 0;
    if (i >= w.size()) return false;
    for (; i < w.size(); i++)
        if (w[i] < '0' || w[i] > '9') return false;
    return true;
}

void readDebugHost(Scanner &sc, CMPOPTIONS *o) {
    string_view v;
    if (!valueOf(sc, v, [](string_view w) { return w.find('@') != string_view::npos; })) return;
    size_t at = v.find('@');
    if (at == string_view::npos) {
        o->debugKey = nullptr;
        o->debugKeyLen = -1;
        o->debugHost = nullptr;
        o->debugHostLen = 0;
        return;
    }
    o->debugKey = v.data();
    o->debugKeyLen = (int32_t)at;
    o->debugHost = v.data() + at + 1;
    o->debugHostLen = (int32_t)(v.size() - at - 1);
}

void readDebugPort(Scanner &sc, CMPOPTIONS *o) {
    string_view v;
    if (!valueOf(sc, v, isPortText)) return;
    o->portValid = 0;
    if (v.size() > CMPOPT_PORT_MAX || !isPortText(v)) return;
    if (v[0] == '+') v.remove_prefix(1);
    int32_t port = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), port);
    if (r.ec == std::errc() && r.ptr == v.data() + v.size()) {
        o->debugPort = port;
        o->portValid = 1;
    }
}

bool stateBitsGiven(const CMPOPTIONS *o, CMPOPTKW kw) { return o->setting[kw] != CMPOPT_UNSET; }

void setBit(uint8_t &bits, uint8_t bit, int8_t setting) {
    if (setting == CMPOPT_ON) bits |= bit;
    else if (setting == CMPOPT_OFF) bits &= (uint8_t)~bit;
}

// Copies n bytes into a NUL-terminated block from pool; null when short of memory.
char *copyText(CMPSTATE *cs, QKPool *pool, const char *src, int32_t n) {
    char *p = (char *)cmpalloc(cs, pool, (size_t)n + 1, QK_ZEROFILL, CMPMU_OTHER);
    if (p && n > 0) memcpy(p, src, (size_t)n);
    return p;
}

void report(GCMP *ctx, QKStatus code) { qklStatusToJnl(ctx->errjnl, QK_LVL_ERROR, code); }

// Steps 10-12 of the debugger connection: key, host and port.
void applyDebugger(GCMP *ctx, const CMPOPTIONS *o) {
    CMPSTATE *cs = ctx->cs;
    CMPDBGCONN *dc = cs->dbgconn;
    bool nomem = false;
    // DEBUGHOST's value is 32 token bytes, "@" and a host name; another
    // form is reported as such and changes nothing.
    if (o->debugKeyLen != kDebugKeyLen || !o->debugKey || o->debugHostLen <= 0) {
        report(ctx, QKCMP_DBG_INVALID_OPTSTR);
        return;
    }
    if (o->debugKeyLen >= 0 && o->debugKey) {
        if (!dc->token) {
            char *k = copyText(cs, cs->pgmpool, o->debugKey, o->debugKeyLen);
            if (k) {
                dc->token = k;
                dc->tokenlen = o->debugKeyLen;
            } else {
                nomem = true;
            }
        }
        if (!nomem && o->debugHostLen > 0) {
            // An existing host buffer holds hostlen + 1 bytes; keep it when large enough.
            if (dc->host && dc->hostlen >= o->debugHostLen) {
                memcpy(dc->host, o->debugHost, (size_t)o->debugHostLen);
                dc->host[o->debugHostLen] = 0;
                dc->hostlen = o->debugHostLen;
            } else if (char *h = copyText(cs, cs->pgmpool, o->debugHost, o->debugHostLen)) {
                dc->host = h;
                dc->hostlen = o->debugHostLen;
            } else {
                nomem = true;
            }
        }
        if (nomem) report(ctx, QKCMP_OUTPUT_NOMEM);
    }
    if (!nomem && o->portValid) dc->port = o->debugPort;
    if (!dc->token || dc->tokenlen != kDebugKeyLen) report(ctx, QKCMP_DBG_CONNECTFAILED);
}

}  // namespace

extern "C" {

void cmpopt_parse(const char *text, int64_t len, CMPOPTIONS *o) {
    if (!o) return;
    *o = CMPOPTIONS{};
    o->debugKeyLen = -1;
    if (!text) return;
    Scanner sc{len < 0 ? string_view(text) : string_view(text, (size_t)len)};
    std::string folded;
    while (!sc.atEnd()) {
        const string_view written = sc.word(true);
        if (written.empty()) {  // a stray "="
            unknownWord(o, sc.s.substr(sc.pos, 1));
            sc.pos++;
            continue;
        }
        // Option words are read without regard to case, as the language's
        // keywords are (lockdown is LOCKDOWN); values keep theirs.
        folded.assign(written);
        for (char &c : folded)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const string_view w = folded;
        if (w == "PROTOLIBS") {
            readProtolibs(sc, o);
            continue;
        }
        const bool no = w.size() > 2 && w.substr(0, 2) == "NO";
        int8_t v = CMPOPT_ON;
        const ListingWord *lw = findListingWord(w);
        if (!lw && no) {
            lw = findListingWord(w.substr(2));
            v = CMPOPT_OFF;
        }
        if (lw) {
            for (int s = 0; s < CMPLST_NSWITCHES; s++)
                if (lw->switches & (1u << s)) o->listing[s] = v;
            continue;
        }
        int8_t setting = CMPOPT_ON;
        const Keyword *k = findKeyword(w);
        if (!k && no) {
            k = findKeyword(w.substr(2));
            setting = CMPOPT_OFF;
        }
        if (!k) {
            // A word with an "=" that is not an option: pass over its value too.
            if (sc.peek() == '=') sc.word(false);
            unknownWord(o, written);
            continue;
        }
        o->setting[k->kw] = setting;
        if (setting == CMPOPT_ON && k->kw == CMPOPT_DEBUGHOST) readDebugHost(sc, o);
        if (setting == CMPOPT_ON && k->kw == CMPOPT_DEBUGPORT) readDebugPort(sc, o);
    }
}

uint8_t cmpopt_state_bits(const CMPOPTIONS *o, uint8_t old) {
    uint8_t bits = old & (uint8_t)~(CMPOPT_BIT_EXTRAMATH | CMPOPT_BIT_MISSCHECK | CMPOPT_BIT_PRECISE);
    if (!o) return bits;
    for (const BitOf &b : kStateBits)
        if (stateBitsGiven(o, b.kw)) setBit(bits, b.bit, o->setting[b.kw]);
    return bits;
}

uint8_t cmpopt_context_bits(const CMPOPTIONS *o, uint8_t old) {
    uint8_t bits = old;
    if (!o) return bits;
    if (o->setting[CMPOPT_LOCKDOWN] == CMPOPT_UNSET) {
        bits &= (uint8_t)~(CMPLD_DECIDED | CMPLD_ON);
    } else {
        bits |= CMPLD_DECIDED;
        setBit(bits, CMPLD_ON, o->setting[CMPOPT_LOCKDOWN]);
    }
    int8_t python = o->setting[CMPOPT_PYTHON];
    if (python == CMPOPT_UNSET && o->setting[CMPOPT_PYTHON_EMBED] == CMPOPT_ON) python = CMPOPT_ON;
    setBit(bits, CMPLD_PYTHON, python);
    setBit(bits, CMPLD_EMBED, o->setting[CMPOPT_PYTHON_EMBED]);
    setBit(bits, CMPOPT_BIT_DUMPQKGCODE, o->setting[CMPOPT_DUMPQKGCODE]);
    return bits;
}

int qkcmp_cmpopt(GCMP *ctx, const char *text) {
    if (!ctx || !ctx->cs) return 1;
    CMPSTATE *cs = ctx->cs;
    cs->optbits = cmpopt_state_bits(nullptr, cs->optbits);
    ctx->shortcircuit = 1;
    if (!text || !*text) return 0;

    CMPOPTIONS o;
    cmpopt_parse(text, -1, &o);
    // A word that is no option (a misspelt FLOW, say) is named, never
    // dropped in silence; the others still take effect.
    if (o.unknownWords > 0 && ctx->errjnl) {
        static constexpr char32_t kMsg[] = U"%2z%.*hS is not a compile option; it was ignored.";
        static constexpr char32_t kMore[] = U"%2z%.*hS and %li more words are not compile options; they were ignored.";
        const int64_t len = o.unknown ? o.unknownLen : 0;
        const char *word = o.unknown ? o.unknown : "";
        if (o.unknownWords == 1)
            qklMessageToJnl(ctx->errjnl, QK_LVL_WARNING, kMsg, std::char_traits<char32_t>::length(kMsg), len, word);
        else
            qklMessageToJnl(ctx->errjnl, QK_LVL_WARNING, kMore, std::char_traits<char32_t>::length(kMore), len, word,
                            (long)(o.unknownWords - 1));
    }
    cs->optbits = cmpopt_state_bits(&o, cs->optbits);
    auto byteOf = [&](CMPOPTKW kw, uint8_t &field) {
        if (o.setting[kw] != CMPOPT_UNSET) field = o.setting[kw] == CMPOPT_ON ? 1 : 0;
    };
    byteOf(CMPOPT_FUNCDIFFERENCING, cs->funcdiff);
    byteOf(CMPOPT_GENSYMNAMES, cs->gensymnames);
    byteOf(CMPOPT_PROFILE, ctx->profile);
    byteOf(CMPOPT_SHORTCIRCUIT, ctx->shortcircuit);

    if (o.protolibsGiven) {
        // Two spare zero bytes: readers take the value as NUL-terminated.
        char *p = (char *)cmpalloc(cs, cs->mainpool, (size_t)o.protolibsLen + 2, QK_ZEROFILL, CMPMU_OTHER);
        if (!p) return 1;
        memcpy(p, o.protolibs, (size_t)o.protolibsLen);
        cs->protolibs = p;
        cs->protolibslen = o.protolibsLen;
    }

    // Listing switches: the state the words left, switch by switch.
    for (int s = 0; s < CMPLST_NSWITCHES; s++)
        if (o.listing[s] != CMPOPT_UNSET && applySwitches(ctx, (uint16_t)(1u << s), o.listing[s] == CMPOPT_ON) != 0)
            return 1;

    ctx->optbits = cmpopt_context_bits(&o, ctx->optbits);
    if (cmpBuildLockDownPathList(ctx) != QK_OK) {
        static constexpr char32_t kMsg[] = U"%1zUnable to process ZUR internal LOCKDOWN whitelist";
        qklMessageToJnl(ctx->errjnl, QK_LVL_ERROR, kMsg, std::char_traits<char32_t>::length(kMsg));
        return 1;
    }

    CMPDBGCONN *dc = cs->dbgconn;
    if (!dc) return 0;
    if (o.setting[CMPOPT_DEBUGHOST] == CMPOPT_ON) dc->asked = 1;
    else if (o.setting[CMPOPT_DEBUGHOST] == CMPOPT_OFF) dc->asked = 0;
    if (o.setting[CMPOPT_DEBUGPORT] != CMPOPT_ON || !dc->asked) return 0;
    applyDebugger(ctx, &o);
    return 0;
}

int cmpsopt(const char *word, GCMP *ctx) {
    if (!word || !ctx || !ctx->cs) return 1;
    // The word upper-cased in a scratch of 16 bytes: a longer word is no
    // option word.
    char up[16];
    size_t n = 0;
    for (; word[n]; n++) {
        if (n >= sizeof up) return 1;
        char c = word[n];
        up[n] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    string_view w(up, n);
    uint8_t v = 1;
    if (w.size() >= 2 && w.substr(0, 2) == "NO") {
        w.remove_prefix(2);
        v = 0;
    }
    const ListingWord *lw = findListingWord(w);
    if (!lw) return 1;
    applySwitches(ctx, lw->switches, v);
    return 0;
}

int qkcmp_setsysopt(QKCMP *obj, const char *word) {
    if (!obj || !obj->gcmp) return 1;
    return cmpsopt(word, obj->gcmp);
}

int cmpopt_hiddensrc(const CMPSTATE *cs) { return cs && cs->further[CMPOPT_HIDDENSRC_SLOT] ? 1 : 0; }

void cmpopt_sethiddensrc(CMPSTATE *cs, int on) {
    // Any non-null word marks it; the word points at the state itself.
    if (cs) cs->further[CMPOPT_HIDDENSRC_SLOT] = on ? static_cast<void *>(cs) : nullptr;
}

uint8_t cmpopt_tracelevel(GCMP *ctx) {
    if (!ctx || !ctx->cs) return 0;
    CMPSTATE *cs = ctx->cs;
    bool on = false;
    // The compile state's switches, read without making the actions' state
    // when the parse never did.
    auto *as = static_cast<const CMPACTST *>(cs->actext);
    if (const auto *x = as ? static_cast<const CMPDOEXT *>(as->doext) : nullptr)
        on = x->opt.flow || x->opt.print || x->opt.printall;
    if (!on && cs->thopts) {
        const int n = ctx->nthreads > 0 ? ctx->nthreads : 1;
        for (int t = 0; t < n && !on; t++) {
            const uint8_t *op = cs->thopts + static_cast<size_t>(t) * CMP_THREAD_OPTBYTES;
            on = op[CMP_OPT_FLOW] || op[CMP_OPT_PRINT] || op[CMP_OPT_PRINTALL];
        }
    }
    if (!on) return 0;
    return cmpopt_hiddensrc(cs) ? 2 : 1;
}

int cmpglib_validate(char *text, QKPool *) {
    if (!text) return 1;
    size_t n = strlen(text);
    if (n == 0) return 1;
    for (size_t i = 0; i < n; i++)
        if (text[i] == '(' || text[i] == ')' || text[i] == '"') text[i] = ' ';
    size_t b = 0, e = n;
    while (b < e && text[b] == ' ') b++;
    while (e > b && text[e - 1] == ' ') e--;
    if (b == e) return 1;
    // In place: the result is never longer than what it is read from.  A blank
    // goes when a blank or "-" follows it or a "-" was the last byte kept.
    size_t out = 0;
    for (size_t i = b; i < e; i++) {
        char c = text[i];
        if (c == ' ' && ((i + 1 < e && (text[i + 1] == ' ' || text[i + 1] == '-')) ||
                         (out > 0 && text[out - 1] == '-')))
            continue;
        text[out++] = c;
    }
    text[out] = 0;
    return 0;
}

}  // extern "C"
