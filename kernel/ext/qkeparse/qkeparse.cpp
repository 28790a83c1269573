// qkeparse.cpp - the table-driven LL(1) parser engine "qkeparse", with
// least-cost error repair by the grammar's insertion and deletion costs.
//
// The normal path touches only the parse list, the production list and the
// stack: one table probe per nonterminal, one comparison per terminal, no
// allocation.  A nonterminal expanded under a look-ahead is replaced at once
// by what the stack holds once every nonterminal that comes to its top has
// been expanded under the same look-ahead (an expression's term passes a
// dozen one-symbol productions between two operators): the chain is worked
// out on its first use and kept per entry of the parse list.  Everything the repair needs (per-terminal tables of the
// cheapest way to reach a terminal from each nonterminal) is built on the
// first syntax error of a parser and kept.
#include "qkeparse.h"
#include "qkplace.h"
#include "kernel/ext/extheader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <queue>
#include <string>
#include <vector>

namespace {

constexpr long kInf = 1L << 40;
constexpr int kNameCode = QKTOK_NAME;    // the name terminal a demoted keyword becomes
constexpr int kEndStmtCode = QKTOK_ENDJB; // end of statement: a repair never reads past it
constexpr int kMaxArgs = 64;              // arguments of one action symbol
constexpr size_t kMaxStack = 1u << 18;    // symbols on the stack before the parse gives up
constexpr int kMaxRepairsPerUnit = 256;   // a unit needing more repairs is skipped
constexpr size_t kShownExpected = 10;     // expected terminals named in a message
constexpr int kMaxChain = 64;             // symbols a chained expansion may leave, and steps it may take

// A token as the parser holds it.  `rec` is the token engine's record; it is
// valid only while `serial` is the parser's latest fetch (the token engine
// reuses its records).
struct TokInfo {
    QKToken *rec = nullptr;
    uint64_t serial = 0;
    int16_t code = 0;         // terminal taken for the parse; 0 matches nothing
    bool eof = false;         // end of input: taken as the end marker
    bool canBeName = false;   // a keyword cut as a name, which may stand for a name
    bool inserted = false;    // made up by a repair
    QKTokPos pos{};
};

// Per terminal a: for each nonterminal n the least cost of a terminal string
// w with n =>* w a ..., and the production and position of a through which
// that cost is reached.
struct ReachRow {
    std::vector<long> cost;
    std::vector<int32_t> prod, pos;
};

// The parse stack.  Its array only grows (to the deepest statement seen),
// and a production's right side is written above the top in one go after a
// single check for room: the engine pushes a right side per nonterminal it
// expands, a dozen per term of an expression.
class SymStack {
public:
    size_t size() const { return n_; }
    int16_t operator[](size_t i) const { return a_[i]; }
    int back() const { return a_[n_ - 1]; }
    void pop_back() { --n_; }
    void clear() { n_ = 0; }
    void reserve(size_t n) {
        if (n > room_) grow(n);
    }
    void push_back(int16_t s) { *push(1) = s; }
    // Room for k more symbols, taken: the caller writes them bottom first.
    int16_t *push(size_t k) {
        if (n_ + k > room_) grow(std::max(2 * room_, n_ + k));
        int16_t *w = a_.get() + n_;
        n_ += k;
        return w;
    }

private:
    void grow(size_t room) {
        std::unique_ptr<int16_t[]> b(new int16_t[room]);
        if (n_) std::memcpy(b.get(), a_.get(), n_ * sizeof(int16_t));
        a_ = std::move(b);
        room_ = room;
    }
    std::unique_ptr<int16_t[]> a_;  // room_ symbols; a_[0 .. n_-1] are on the stack
    size_t room_ = 0, n_ = 0;
};

// The interface record the loader hands out, with the kernel that made it.
struct Extension {
    QKEParseInterface iface;  // first: the loader hands out this record
    QKHandle *kernel;
};

struct Parser {
    QKParser pub;  // first: the object clients hold
    QKHandle *kernel = nullptr;  // names the text in the places of its messages
    QKParseGrammar ctl;
    QKParseCreate params;
    int T = 0, N = 0, P = 0, A = 0, endMarker = 0, maxClass = 0, maxCost = 127, window = 0;

    SymStack stack;
    // Per action symbol k, from actionAt[k]: its code, its argument count
    // and the arguments, the words an action receives, laid out once.
    std::vector<int16_t> actionWords;
    std::vector<int32_t> actionAt;
    // Chained expansions.  Per parse-list entry, from chainAt (-1: not yet
    // worked out): the count of symbols left, the most the stack grows on the
    // way (the depth limit is checked against it), then the symbols bottom
    // first, as a production's right side is pushed.
    std::vector<int16_t> chains;
    std::vector<int32_t> chainAt;
    // Per nonterminal (made on its first expansion), per terminal code
    // 0..T: the offset of the chain in chains, kNoEntry when the table has
    // no entry, kUnknown before the first look.  One probe per expansion in
    // place of the table's index, bounds and left-side checks.
    std::vector<std::unique_ptr<int32_t[]>> chainRows;
    TokInfo la;
    bool haveLa = false;
    std::deque<TokInfo> queue;  // tokens after la: fetched ahead by a repair, or inserted
    QKToken *cur = nullptr;     // the token engine's latest record
    // The last word of the unit taken as a keyword where a name could have
    // stood as well (LL(1) cannot tell them apart there): a syntax error
    // after it says so, since the user may have meant the name.
    std::u32string ambiguousText;
    QKTokPos ambiguousPos{};
    uint64_t ambiguousSerial = 0;
    uint64_t unitStartTokens = 0; // stats.tokens when the unit began: its first word is the statement's
    uint64_t serial = 0;
    QKParseStats stats{};

    // Repair tables, made on the first syntax error.
    bool repairReady = false;
    std::vector<int16_t> rhsFlat;          // right sides left to right
    std::vector<int32_t> rhsStart;         // per production, into rhsFlat (one extra at the end)
    std::vector<long> prefixCost;          // per rhsFlat position: cost of inserting what precedes it
    std::vector<std::vector<int32_t>> occ; // per symbol (1..T+N): rhsFlat positions where it occurs
    std::vector<int32_t> prodOfPos;        // per rhsFlat position: its production
    std::vector<std::unique_ptr<ReachRow>> rows;
    std::vector<int16_t> insertion;        // scratch: the terminals a repair inserts
};

Parser *self(QKParser *p) { return p ? static_cast<Parser *>(p->kernel_private) : nullptr; }

// ---- Table access ---------------------------------------------------------

// The parse-list entry of nonterminal n under terminal t, -1 when the table
// has none.
inline long entryAt(const Parser &p, int n, int t) {
    const QKParseGrammar &g = p.ctl;
    long pos = static_cast<long>(g.parseIndex[n]) + t;
    if (pos < 0 || pos >= g.parseListLen) return -1;
    int e = g.parseList[pos];
    if (!e || g.lhs[std::abs(e) - 1] != n) return -1;
    return pos;
}

// kUnknown is all bits set, so that a new row is filled by memset.
constexpr int32_t kUnknown = -1, kNoEntry = -2;

int32_t makeChain(Parser &p, long pos, int t);

// The chain of nonterminal n under terminal code t (0..T), kNoEntry when the
// parse table has no entry.
inline int32_t chainOf(Parser &p, int n, int t) {
    std::unique_ptr<int32_t[]> &row = p.chainRows[static_cast<size_t>(n)];
    if (!row) {
        row.reset(new int32_t[static_cast<size_t>(p.T) + 1]);
        std::memset(row.get(), 0xFF, (static_cast<size_t>(p.T) + 1) * sizeof(int32_t));
    }
    int32_t &c = row[t];
    if (c == kUnknown) {
        const long pos = entryAt(p, n, t);
        if (pos < 0) {
            c = kNoEntry;
        } else {
            int32_t &at = p.chainAt[static_cast<size_t>(pos)];
            if (at < 0) at = makeChain(p, pos, t);
            c = at;
        }
    }
    return c;
}

inline int lookup(const Parser &p, int n, int t) {
    long pos = entryAt(p, n, t);
    return pos < 0 ? 0 : p.ctl.parseList[pos];
}

inline bool isTerminal(const Parser &p, int s) { return s > 0 && s <= p.T; }

// Whether terminal t can be taken from the current stack: walks down through
// nonterminals that would derive the empty string before t.
bool accepts(const Parser &p, int t) {
    if (t <= 0) return false;
    for (size_t i = p.stack.size(); i-- > 0;) {
        int x = p.stack[i];
        if (x < 0) continue;
        if (x <= p.T) return x == t;
        int e = lookup(p, x - p.T - 1, t);
        if (e > 0) return true;
        if (e == 0) return false;
    }
    return false;
}

// ---- Tokens ---------------------------------------------------------------

[[gnu::always_inline]] inline void describe(const Parser &p, QKToken *t, TokInfo &ti) {
    ti.rec = t;
    ti.serial = p.serial;
    ti.pos = t->pos;
    ti.eof = false;
    ti.canBeName = false;
    ti.inserted = false;
    int k = t->kind;
    if (k == QKTOK_EOB) {
        ti.eof = true;
        ti.code = static_cast<int16_t>(p.endMarker);
        return;
    }
    if (t->subkind == -1 || k < 1 || k >= p.endMarker) {
        ti.code = 0;
        return;
    }
    if (t->demoted && k > p.maxClass) {
        ti.code = kNameCode;
        return;
    }
    ti.code = static_cast<int16_t>(k);
    ti.canBeName = k > p.maxClass && t->rawkind == QKTOK_NAME;
}

[[gnu::always_inline]] inline QKStatus fetch(Parser &p, TokInfo &out) {
    QKToken *t = p.cur;
    QKStatus st = p.params.token(p.params.client, &p.pub, &p.ctl, &t);
    if (st) return st;
    if (!t) return QK_E_INVALIDARG;
    p.cur = t;
    ++p.serial;
    describe(p, t, out);
    return QK_OK;
}

// Makes the next token the look-ahead.  A keyword that cannot stand here
// while a name can is taken as the name it was written as.
QKStatus nextLookahead(Parser &p) {
    if (!p.queue.empty()) {
        p.la = p.queue.front();
        p.queue.pop_front();
    } else {
        QKStatus st = fetch(p, p.la);
        if (st) return st;
    }
    p.haveLa = true;
    TokInfo &la = p.la;
    if (la.canBeName && la.code != kNameCode && !accepts(p, la.code) && accepts(p, kNameCode)) {
        la.code = kNameCode;
        if (la.rec && la.serial == p.serial) {
            QKToken *r = la.rec;
            r->kind = r->rawkind;
            r->demoted = 1;
            r->text = r->source;
        }
    } else if (la.canBeName && la.code != kNameCode && !la.inserted && la.rec && la.serial == p.serial &&
               !la.rec->settled && p.stats.tokens > p.unitStartTokens && accepts(p, la.code) &&
               accepts(p, kNameCode)) {
        p.ambiguousText.assign(la.rec->source, std::char_traits<char32_t>::length(la.rec->source));
        p.ambiguousPos = la.pos;
        p.ambiguousSerial = la.serial;
    }
    return QK_OK;
}

// The k-th token after the look-ahead (k >= 1), fetched when needed.
QKStatus peekAhead(Parser &p, size_t k, TokInfo *&out) {
    while (p.queue.size() < k) {
        TokInfo ti;
        QKStatus st = fetch(p, ti);
        if (st) return st;
        p.queue.push_back(ti);
    }
    out = &p.queue[k - 1];
    return QK_OK;
}

// ---- Messages -------------------------------------------------------------

std::u32string ascii(const char *s) { return std::u32string(s, s + std::strlen(s)); }

// How a terminal is named in a message; empty for terminals never produced.
std::u32string displayName(const Parser &p, int t) {
    static const char *const kClasses[] = {nullptr,      "\";\"",         "a name",        "a quoted string",
                                           "an integer", "a number",      "a compound name", "a format",
                                           "a date",     "a time",        "a datetime",    "a missing value",
                                           "a name literal"};
    if (t <= p.maxClass) {
        if (t < static_cast<int>(sizeof kClasses / sizeof *kClasses) && kClasses[t]) return ascii(kClasses[t]);
        return {};
    }
    if (t == p.endMarker) return {};
    const QKParseGrammar &g = p.ctl;
    const QKChar *w = g.termNames + g.termNameIndex[t - 1];
    std::u32string name(w + 1, w + 1 + w[0]);
    if (name.size() > 1 && name.front() == U'$' && name.back() == U'$') return {};
    if (name == U"%$") name = U"=";
    else if (name == U"+=") name = U"+";
    else if (name == U"%%L") name = U"ALL";
    else if (name == U"%%Y") name = U"KEY";
    else if (name == U"%%TA") name = U"DATA";
    else if (name == U"NOTIN") name = U"NOT IN";
    else if (name.size() > 1 && name.back() == U'$') name.pop_back();
    return U"\"" + name + U"\"";
}

// Writes one error line: the place and the text, each as a length (64-bit)
// and the characters, with the head between them.
QKStatus journalWrite(QKJournal *jnl, ...) {
    static const QKChar kFmt[] = U"%.*S%1z%.*S";
    va_list ap;
    va_start(ap, jnl);
    QKStatus st = jnl->messageToJnl(jnl, QK_LVL_ERROR, kFmt, sizeof kFmt / sizeof kFmt[0] - 1, ap);
    va_end(ap);
    return st;
}

// Writes one error line, the place (line, column) of the text it is about
// in front of it.
QKStatus journalLine(const Parser &p, QKJournal *jnl, const QKTokPos &pos, const std::u32string &msg) {
    QKChar name[QK_SOURCE_NAME_ROOM];
    const size_t namelen = qkSourceName(p.kernel, name, QK_SOURCE_NAME_ROOM);
    std::u32string line(name, namelen);
    if (namelen) line += U":";
    line += ascii(std::to_string(pos.line).c_str()) + U":" + ascii(std::to_string(pos.column).c_str()) + U": ";
    return journalWrite(jnl, static_cast<int64_t>(line.size()), line.data(), static_cast<int64_t>(msg.size()),
                        msg.data());
}

// The nesting passed the stack's limit at the look-ahead: where, and why
// the statement is refused (a shortage of memory it is not).
void reportDepth(const Parser &p, QKJournal *jnl) {
    if (!jnl || !jnl->messageToJnl) return;
    journalLine(p, jnl, p.la.pos, U"The statement nests too deeply to be parsed.");
}

void reportError(const Parser &p, QKJournal *jnl) {
    if (!jnl || !jnl->messageToJnl) return;
    const TokInfo &la = p.la;
    std::u32string msg = U"Syntax error: found ";
    if (la.eof) {
        msg += U"the end of the input";
    } else if (la.rec && la.serial == p.serial && la.rec->source) {
        const QKToken *r = la.rec;
        // An error token's text is the offending characters, a NUL among
        // them; any other source text ends at its first NUL (a rewritten
        // token's source is padded with them).
        size_t n = r->subkind == -1 ? r->length : std::char_traits<char32_t>::length(r->source);
        std::u32string text;
        for (size_t i = 0; i < n && i < 32; ++i) {
            if (qktokShowable(r->source[i])) {
                text += r->source[i];
            } else {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(r->source[i]));
                text += ascii(code);
            }
        }
        if (n > 32) text += U"...";
        msg += U"\"" + text + U"\"";
    } else {
        msg += displayName(p, la.code);
    }
    std::vector<std::u32string> expected;
    for (int t = 1; t < p.endMarker; ++t) {
        if (!accepts(p, t)) continue;
        std::u32string d = displayName(p, t);
        if (!d.empty() && std::find(expected.begin(), expected.end(), d) == expected.end()) expected.push_back(d);
    }
    if (expected.size() == 1) {
        msg += U"; expected " + expected[0];
    } else if (!expected.empty()) {
        msg += U"; expected one of: ";
        for (size_t i = 0; i < expected.size() && i < kShownExpected; ++i) msg += (i ? U", " : U"") + expected[i];
        if (expected.size() > kShownExpected) msg += U", ...";
    }
    msg += U".";
    if (!p.ambiguousText.empty() && p.ambiguousSerial != la.serial)
        msg += U" The word \"" + p.ambiguousText + U"\" at line " +
               ascii(std::to_string(p.ambiguousPos.line).c_str()) + U", column " +
               ascii(std::to_string(p.ambiguousPos.column).c_str()) + U" is a keyword there.";
    journalLine(p, jnl, la.pos, msg);
}

// ---- Repair ---------------------------------------------------------------

long symbolCost(const Parser &p, int s) {
    if (s < 0) return 0;
    int c = p.ctl.insertCost[s - 1];
    return c >= p.maxCost ? kInf : c;
}

void prepareRepair(Parser &p) {
    if (p.repairReady) return;
    const QKParseGrammar &g = p.ctl;
    p.rhsStart.assign(p.P + 1, 0);
    for (int q = 0; q < p.P; ++q) {
        const int16_t *pr = g.prodList + g.prodIndex[q];
        int n = pr[0];
        p.rhsStart[q] = static_cast<int32_t>(p.rhsFlat.size());
        for (int j = 0; j < n; ++j) p.rhsFlat.push_back(pr[n - j]);  // stored last first
    }
    p.rhsStart[p.P] = static_cast<int32_t>(p.rhsFlat.size());
    p.prefixCost.assign(p.rhsFlat.size(), 0);
    p.prodOfPos.assign(p.rhsFlat.size(), 0);
    p.occ.assign(p.T + p.N + 1, {});
    for (int q = 0; q < p.P; ++q) {
        long c = 0;
        for (int32_t i = p.rhsStart[q]; i < p.rhsStart[q + 1]; ++i) {
            p.prefixCost[i] = c;
            p.prodOfPos[i] = q;
            int s = p.rhsFlat[i];
            if (s > 0) p.occ[s].push_back(i);
            c = std::min(kInf, c + symbolCost(p, s));
        }
    }
    p.rows.resize(p.T + 1);
    p.repairReady = true;
}

// Least costs of reaching terminal a from each nonterminal (Dijkstra over
// the occurrences of a, then of the nonterminals settled, in cost order; a
// choice only ever refers to a nonterminal settled earlier).
const ReachRow &reachRow(Parser &p, int a) {
    auto &slot = p.rows[a];
    if (slot) return *slot;
    auto row = std::make_unique<ReachRow>();
    row->cost.assign(p.N, kInf);
    row->prod.assign(p.N, -1);
    row->pos.assign(p.N, -1);
    std::vector<bool> done(p.N, false);
    using Item = std::pair<long, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    auto relax = [&](int sym, long base) {
        for (int32_t i : p.occ[sym]) {
            int q = p.prodOfPos[i];
            int l = p.ctl.lhs[q];
            if (done[l] || p.prefixCost[i] >= kInf) continue;
            long c = p.prefixCost[i] + base;
            if (c < row->cost[l]) {
                row->cost[l] = c;
                row->prod[l] = q;
                row->pos[l] = i;
                heap.push({c, l});
            }
        }
    };
    relax(a, 0);
    while (!heap.empty()) {
        auto [c, n] = heap.top();
        heap.pop();
        if (done[n] || c != row->cost[n]) continue;
        done[n] = true;
        relax(p.T + 1 + n, c);
    }
    slot = std::move(row);
    return *slot;
}

// Cheapest insertion after which terminal t can be taken from the current
// stack: its cost and the stack position it goes through (-1: none).
long stackCost(Parser &p, int t, int &where) {
    where = -1;
    if (t <= 0) return kInf;
    long acc = 0, best = kInf;
    const ReachRow *row = nullptr;
    for (size_t i = p.stack.size(); i-- > 0;) {
        int x = p.stack[i];
        if (x < 0) continue;
        if (x <= p.T) {
            if (x == t) {
                if (acc < best) { best = acc; where = static_cast<int>(i); }
                break;
            }
        } else {
            if (!row) row = &reachRow(p, t);
            long c = row->cost[x - p.T - 1];
            if (c < kInf && acc + c < best) { best = acc + c; where = static_cast<int>(i); }
        }
        long s = symbolCost(p, x);
        if (s >= kInf) break;
        acc += s;
        if (acc >= best) break;
    }
    return best;
}

void appendFull(Parser &p, int s) {
    if (s < 0) return;
    if (s <= p.T) { p.insertion.push_back(static_cast<int16_t>(s)); return; }
    const QKParseGrammar &g = p.ctl;
    int at = g.insertIndex[s - p.T - 1];
    for (int j = 1; j <= g.insertTable[at]; ++j) p.insertion.push_back(g.insertTable[at + j]);
}

// The terminals to insert so that t comes next, through stack position where.
void buildInsertion(Parser &p, int t, int where) {
    p.insertion.clear();
    for (size_t i = p.stack.size(); i-- > static_cast<size_t>(where) + 1;) appendFull(p, p.stack[i]);
    int x = p.stack[where];
    while (x > p.T) {
        const ReachRow &row = reachRow(p, t);
        int n = x - p.T - 1;
        int q = row.prod[n], at = row.pos[n];
        for (int32_t i = p.rhsStart[q]; i < at; ++i) appendFull(p, p.rhsFlat[i]);
        x = p.rhsFlat[at];
    }
}

// Drops the rest of the statement: tokens up to and including its end (the
// end of the input is left for the next reader).
QKStatus skipStatement(Parser &p) {
    while (true) {
        if (p.la.eof) break;
        if (p.la.code == kEndStmtCode && !p.la.inserted) { p.haveLa = false; break; }
        QKStatus st = nextLookahead(p);
        if (st) return st;
    }
    p.queue.clear();
    return QK_OK;
}

// Repairs at the current look-ahead.  Sets giveUp when no repair exists.
QKStatus repair(Parser &p, bool &giveUp) {
    prepareRepair(p);
    giveUp = false;
    long best = kInf, del = 0;
    size_t bestK = 0;
    int bestWhere = -1, bestCode = 0;
    for (size_t k = 0;; ++k) {
        TokInfo *tk = &p.la;
        if (k > 0) {
            QKStatus st = peekAhead(p, k, tk);
            if (st) return st;
        }
        int codes[2] = {tk->code, tk->canBeName ? kNameCode : 0};
        for (int c : codes) {
            if (!c) continue;
            int where;
            long cost = stackCost(p, c, where);
            if (where >= 0 && del + cost < best) {
                best = del + cost;
                bestK = k;
                bestWhere = where;
                bestCode = c;
            }
        }
        if (tk->eof || tk->code == kEndStmtCode) break;
        long dc = tk->code > 0 ? p.ctl.deleteCost[tk->code - 1] : 10;
        if (dc >= p.maxCost) break;
        del += dc;
        if (del >= best || k + 1 > static_cast<size_t>(p.window)) break;
    }
    if (bestWhere < 0) {
        giveUp = true;
        return QK_OK;
    }
    // Delete bestK tokens, then put the inserted terminals in front.
    for (size_t k = 0; k < bestK; ++k) {
        p.la = p.queue.front();
        p.queue.pop_front();
    }
    buildInsertion(p, bestCode, bestWhere);
    if (!p.insertion.empty()) {
        TokInfo target = p.la;
        if (bestCode == kNameCode) target.code = kNameCode;
        p.queue.push_front(target);
        for (size_t i = p.insertion.size(); i-- > 1;) {
            TokInfo v;
            v.code = p.insertion[i];
            v.inserted = true;
            v.pos = target.pos;
            p.queue.push_front(v);
        }
        TokInfo v;
        v.code = p.insertion[0];
        v.inserted = true;
        v.pos = target.pos;
        p.la = v;
    } else if (bestCode == kNameCode) {
        p.la.code = kNameCode;
    }
    p.stats.deleted += static_cast<uint32_t>(bestK);
    p.stats.inserted += static_cast<uint32_t>(p.insertion.size());
    p.stats.lastCost = static_cast<uint32_t>(best);
    p.stats.lastDeleted = static_cast<uint32_t>(bestK);
    p.stats.lastInserted = static_cast<uint32_t>(p.insertion.size());
    std::memset(p.stats.lastInsert, 0, sizeof p.stats.lastInsert);
    for (size_t i = 0; i < p.insertion.size() && i < 16; ++i) p.stats.lastInsert[i] = p.insertion[i];
    return QK_OK;
}

// ---- The parse ------------------------------------------------------------

// Works out the chain of parse-list entry pos (nonterminal n under terminal
// t): what the engine does, one symbol at a time, from the production's
// right side pushed in n's place until the look-ahead t is taken or the
// work reaches the symbols that were below n.  A nonterminal on top with an
// entry under t is replaced by its right side; an action on top is taken off
// and noted, to be handed to the callback in order; t itself on top is taken
// (the end marker never: it ends the unit).  The chain stops at that, at a
// terminal other than t or a nonterminal without an entry (the error is found
// there as it would be without the chain), when it empties (what lies below
// is the stack's) or after kMaxChain steps.  None of this depends on more
// than n and t: actions see the look-ahead, never the stack.
//
// Record in p.chains, from the offset returned: the count of actions, the
// actions (action symbol k as k-1), 1 when t was taken, the count of symbols
// left, the most the stack grows on the way (the depth limit is checked
// against it), then the symbols left bottom first, as a production's right
// side is pushed.
int32_t makeChain(Parser &p, long pos, int t) {
    const QKParseGrammar &g = p.ctl;
    std::vector<int16_t> seq;  // bottom first
    std::vector<int16_t> acts;
    bool taken = false;
    const int16_t *pr = g.prodList + g.prodIndex[std::abs(g.parseList[pos]) - 1];
    seq.assign(pr + 1, pr + 1 + pr[0]);
    size_t peak = seq.size();
    for (int steps = 1; steps < kMaxChain && !seq.empty(); ++steps) {
        const int top = seq.back();
        if (top < 0) {
            acts.push_back(static_cast<int16_t>(-top - 1));
            seq.pop_back();
            continue;
        }
        if (top <= p.T) {
            if (top == t && top != p.endMarker) {
                taken = true;
                seq.pop_back();
            }
            break;
        }
        const long at = entryAt(p, top - p.T - 1, t);
        if (at < 0) break;
        pr = g.prodList + g.prodIndex[std::abs(g.parseList[at]) - 1];
        const size_t n = static_cast<size_t>(pr[0]);
        // Past the length kept, the nonterminal on top is left for the
        // loop to expand through a chain of its own.
        if (seq.size() - 1 + n > static_cast<size_t>(kMaxChain)) break;
        seq.pop_back();
        seq.insert(seq.end(), pr + 1, pr + 1 + n);
        peak = std::max(peak, seq.size());
    }
    const int32_t at = static_cast<int32_t>(p.chains.size());
    p.chains.push_back(static_cast<int16_t>(acts.size()));
    p.chains.insert(p.chains.end(), acts.begin(), acts.end());
    p.chains.push_back(taken ? 1 : 0);
    p.chains.push_back(static_cast<int16_t>(seq.size()));
    p.chains.push_back(static_cast<int16_t>(peak));
    p.chains.insert(p.chains.end(), seq.begin(), seq.end());
    return at;
}

// Hands action k (its symbol is -k-1) to the callback with the look-ahead
// token: false when the callback asks to stop.
inline bool runAction(Parser &p, int k) {
    QKParseGrammar &g = p.ctl;
    if (g.suppressActions || !p.params.action) return true;
    const int16_t *shorts = p.actionWords.data() + p.actionAt[static_cast<size_t>(k)];
    ++p.stats.actions;
    QKToken *tok = (p.la.serial == p.serial && !p.la.inserted) ? p.la.rec : nullptr;
    return p.params.action(&g, tok, shorts) == 0;
}

QKStatus parseUnit(Parser &p, QKJournal *jnl) {
    QKParseGrammar &g = p.ctl;
    p.stack.clear();
    p.queue.clear();
    p.haveLa = false;
    p.ambiguousText.clear();
    p.ambiguousSerial = 0;
    p.unitStartTokens = p.stats.tokens;
    g.suppressActions = 0;
    bool hadError = false;
    int repairs = 0;
    p.stack.push_back(static_cast<int16_t>(p.T + 1));
    QKStatus st = nextLookahead(p);
    if (st) return st;
    if (p.la.eof) return QK_OK;  // nothing left to parse
    while (true) {
        int top = p.stack.back();
        if (top == p.endMarker) {
            p.stack.pop_back();
            break;
        }
        if (!p.haveLa) {
            st = nextLookahead(p);
            if (st) return st;
        }
        if (top < 0) {
            p.stack.pop_back();
            if (!runAction(p, -top - 1)) return QKEPARSE_E_STOPPED;
            continue;
        }
        if (top <= p.T) {
            if (p.la.code == top) {
                p.stack.pop_back();
                p.haveLa = false;
                if (!p.la.inserted) ++p.stats.tokens;
                continue;
            }
        } else {
            const int32_t at = chainOf(p, top - p.T - 1, p.la.code);
            if (at != kNoEntry) {
                p.stack.pop_back();
                const int16_t *c = p.chains.data() + at;
                const int16_t *acts = c + 1;
                c = acts + c[0];
                const bool taken = c[0] != 0;
                const int len = c[1];
                if (p.stack.size() + static_cast<size_t>(c[2]) > kMaxStack) {
                    // Near the limit the production is expanded alone, so
                    // that the limit is met where it would be without chains.
                    const long pos = entryAt(p, top - p.T - 1, p.la.code);
                    const int16_t *pr = g.prodList + g.prodIndex[std::abs(g.parseList[pos]) - 1];
                    if (p.stack.size() + static_cast<size_t>(pr[0]) > kMaxStack) {
                        reportDepth(p, jnl);
                        return QKEPARSE_E_DEPTH;
                    }
                    int16_t *w = p.stack.push(static_cast<size_t>(pr[0]));
                    for (int j = 0; j < pr[0]; ++j) w[j] = pr[j + 1];
                    continue;
                }
                for (const int16_t *a = acts; a != c; ++a)
                    if (!runAction(p, *a)) return QKEPARSE_E_STOPPED;
                // What is left is a few symbols: written one by one, not
                // through a copy call per chain.
                const int16_t *rhs = c + 3;
                int16_t *w = p.stack.push(static_cast<size_t>(len));
                for (int j = 0; j < len; ++j) w[j] = rhs[j];
                if (taken) {
                    p.haveLa = false;
                    if (!p.la.inserted) ++p.stats.tokens;
                }
                continue;
            }
        }
        // Syntax error at the look-ahead.
        ++p.stats.errors;
        if (!hadError) {
            reportError(p, jnl);
            hadError = true;
            g.suppressActions = 1;
        }
        bool giveUp = false;
        if (++repairs <= kMaxRepairsPerUnit) {
            st = repair(p, giveUp);
            if (st) return st;
        } else {
            giveUp = true;
        }
        if (giveUp) {
            st = skipStatement(p);
            if (st) return st;
            return QKEPARSE_E_SYNTAX;
        }
    }
    ++p.stats.units;
    return hadError ? QKEPARSE_E_SYNTAX : QK_OK;
}

// ---- Parser object --------------------------------------------------------

void parserDestroy(QKParser *pub) { delete self(pub); }

QKStatus parserParse(QKParser *pub, QKJournal *jnl) {
    Parser *p = self(pub);
    if (!p) return QK_E_INVALIDARG;
    try {
        return parseUnit(*p, jnl);
    } catch (const std::bad_alloc &) {
        return QK_E_NOMEM;
    }
}

QKParseGrammar *parserControl(QKParser *pub) {
    Parser *p = self(pub);
    return p ? &p->ctl : nullptr;
}

QKStatus parserStats(QKParser *pub, QKParseStats *out) {
    Parser *p = self(pub);
    if (!p || !out) return QK_E_INVALIDARG;
    *out = p->stats;
    return QK_OK;
}

// Checks every index the engine follows, so that a damaged or foreign
// grammar record is refused at creation instead of read out of bounds.
bool wellFormed(const QKParseGrammar &g) {
    if (g.format != 2 || g.maxTerminal < 2 || g.codes != g.maxTerminal + 1 || g.nonterminals < 1 ||
        g.productions < 1 || g.actions < 0 || g.prodListLen < 1 || g.parseListLen < 0 || g.argTableLen < 0 ||
        g.insertTableLen < 1 || g.maxClass < 0 || g.maxClass >= g.maxTerminal || g.maxCost < 1 ||
        g.repairWindow < 0)
        return false;
    if (!g.prodList || !g.prodIndex || !g.lhs || !g.parseList || !g.parseIndex || !g.termNames ||
        !g.termNameIndex || !g.termCodes || !g.deleteCost || !g.insertCost || !g.insertIndex || !g.insertTable)
        return false;
    if (g.actions > 0 && (!g.actionMap || !g.argIndex)) return false;
    if (g.argTableLen > 0 && !g.argTable) return false;
    const int T = g.maxTerminal, N = g.nonterminals, P = g.productions;
    if (T + N > 32767) return false;
    for (int q = 0; q < P; ++q) {
        int at = g.prodIndex[q];
        if (at < 0 || at >= g.prodListLen) return false;
        int n = g.prodList[at];
        if (n < 0 || at + n >= g.prodListLen) return false;
        for (int j = 1; j <= n; ++j) {
            int s = g.prodList[at + j];
            if (s == 0 || s > T + N || (s < 0 && -s > g.actions)) return false;
        }
        if (g.lhs[q] < 0 || g.lhs[q] >= N) return false;
    }
    for (int t = 0; t < T; ++t)
        if (g.termNameIndex[t] < 0) return false;
    for (int i = 0; i < g.parseListLen; ++i)
        if (std::abs(static_cast<int>(g.parseList[i])) > P) return false;
    for (int k = 0; k < g.actions; ++k) {
        int at = g.argIndex[k];
        if (at == -1) continue;
        if (at < 0 || at >= g.argTableLen) return false;
        int n = g.argTable[at];
        if (n < 0 || n > kMaxArgs || at + n >= g.argTableLen) return false;
    }
    for (int n = 0; n < N; ++n) {
        int at = g.insertIndex[n];
        if (at < 0 || at >= g.insertTableLen) return false;
        int c = g.insertTable[at];
        if (c < 0 || at + c >= g.insertTableLen) return false;
        for (int j = 1; j <= c; ++j)
            if (g.insertTable[at + j] < 1 || g.insertTable[at + j] > T) return false;
    }
    return true;
}

QKParser *parserCreate(void *self, const QKParseCreate *params) {
    if (!params || !params->grammar || !params->token) return nullptr;
    auto *p = new (std::nothrow) Parser;
    if (!p) return nullptr;
    try {
        p->kernel = self ? static_cast<Extension *>(self)->kernel : nullptr;
        p->params = *params;
        std::memset(static_cast<void *>(&p->ctl), 0, sizeof p->ctl);
        if (params->grammar(&p->ctl) != &p->ctl || !wellFormed(p->ctl)) {
            delete p;
            return nullptr;
        }
        QKParseGrammar &g = p->ctl;
        g.user = params->user;
        g.client = params->client;
        g.parser = &p->pub;
        p->T = g.maxTerminal;
        p->N = g.nonterminals;
        p->P = g.productions;
        p->A = g.actions;
        p->endMarker = g.maxTerminal;
        p->maxClass = g.maxClass;
        p->maxCost = g.maxCost;
        p->window = g.repairWindow;
        p->stack.reserve(1024);
        p->chainAt.assign(static_cast<size_t>(g.parseListLen), -1);
        p->chainRows.resize(static_cast<size_t>(g.nonterminals));
        p->actionAt.resize(static_cast<size_t>(g.actions));
        for (int k = 0; k < g.actions; ++k) {
            const int at = g.argIndex[k];
            const int n = at < 0 ? 0 : g.argTable[at];
            p->actionAt[static_cast<size_t>(k)] = static_cast<int32_t>(p->actionWords.size());
            p->actionWords.push_back(g.actionMap[k]);
            p->actionWords.push_back(static_cast<int16_t>(n));
            for (int j = 0; j < n; ++j) p->actionWords.push_back(g.argTable[at + 1 + j]);
        }
        // The words an action was handed were an array of the longest
        // argument list: a reader past its count stays inside the array.
        p->actionWords.resize(p->actionWords.size() + kMaxArgs);
        p->insertion.reserve(64);
        p->pub.kernel_private = p;
        p->pub.reserved = nullptr;
        p->pub.destroy = parserDestroy;
        p->pub.parse = parserParse;
        p->pub.control = parserControl;
        p->pub.stats = parserStats;
        return &p->pub;
    } catch (const std::bad_alloc &) {
        delete p;
        return nullptr;
    }
}

}  // namespace

// ---- The extension --------------------------------------------------------

extern "C" void *qkeparseCreateExtension(QKHandle *h, QKJournal *) {
    auto *ext = new (std::nothrow) Extension{};
    if (!ext) return nullptr;
    qkext::fillHeader(ext->iface.hdr, ext);
    ext->iface.create = parserCreate;
    ext->kernel = h;
    return ext;
}
