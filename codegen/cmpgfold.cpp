// Folding a fast block's temporaries into the expressions that read them.
//
// A statement's operations come out one C statement each, their
// intermediate results in temporaries:
//
//     _V___dbl1 = qkv_0 * qkk_0;
//     _V___dbl2 = _V___dbl1 + qkv_1;
//     qkv_10 = _V___dbl2 - qkk_1;
//
// libtcc keeps no value in a register from one C statement to the next, so
// each temporary costs a store and a load on the block's critical path.
// Where a temporary is assigned by one operation and read once afterwards,
// the read takes the assigned expression in parentheses instead:
//
//     qkv_10 = ((qkv_0 * qkk_0) + qkv_1) - qkk_1;
//
// The operations, their operands and their order within each operation stay
// as written, so every value has the same bits; the floating-point
// conditions are sticky and read once at the block's end, so computing an
// operation a little later raises the same ones.  A fold is made only when
// all of these hold (otherwise the temporary stays, as before):
//  - the assignment is one C statement "T = E;" with no braces or further
//    statements in E (the inline host functions write if/else: not folded);
//  - T is read exactly once before it is assigned again or the block ends,
//    by a later operation of the same statement and the same part of it (the
//    value, or the derivative code that runs only when asked: an operation
//    moved into that branch would not run, nor raise its conditions, when
//    derivatives are not asked);
//  - the reader is one C statement "R = F;" whose F has no conditional
//    evaluation (?:, &&, ||, the QK_ power macros that read their argument
//    more than once): the folded expression is computed exactly once, and
//    always;
//  - no operation between the two assigns a variable E reads, itself or
//    through the temporaries folded into it (or, when the
//    block's variables keep their own references and may share storage, any
//    variable at all);
//  - T is not one that any statement of the program reads before assigning
//    it (a value that would live from one statement into another).
// The fast copy's text is captured per operation while it is written (the
// line buffer hands it here instead of to the unit, CMPGSTEXT::capture), the
// temporaries written as markers that stand for them, into one buffer that
// the pieces divide.  A fold changes no text: it links the assignment's
// piece into its reader's, and the text is written out once, each folded
// right side in parentheses where its marker stands and what is left of
// each marker as the temporary's name.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "codegen/cmpentrytemps.h"
#include "codegen/cmpgstmt.h"
#include "codegen/cmpgsymnumbers.h"
#include "codegen/cmppdv.h"

using namespace cmpg;

namespace {

// Bytes that never occur in generated C text: a marker is one, the
// temporary's number, the other.  The number is written in base 32, most
// significant digit first, its digits 0-9 and a-v: bytes of a name (a
// marker reads as one operand, primary), none of them one that the scans
// look for (kByteClass), and fewer of them to write and read than decimal
// digits (a statement of 100,000 terms writes 200,000 markers).
constexpr char kOpen = '\x01', kClose = '\x02';
constexpr char kMarkDigits[] = "0123456789abcdefghijklmnopqrstuv";
// Each byte's value as a digit of a marker's number, or kNoDigit.
constexpr uint8_t kNoDigit = 0xFF;
constexpr std::array<uint8_t, 256> kMarkDigit = [] {
    std::array<uint8_t, 256> t{};
    t.fill(kNoDigit);
    for (uint8_t v = 0; v < 32; v++) t[static_cast<unsigned char>(kMarkDigits[v])] = v;
    return t;
}();

// How deep folded expressions nest: a chain of n operations would otherwise
// become one expression n parentheses deep, whose parse recurses n deep in
// the C compiler, as would the walk that writes it out here (walk).  Past
// this depth the temporary stays, and the next fold starts a new expression
// on it.
constexpr int kFoldDepth = 24;
static_assert(kFoldDepth < 32, "a piece keeps its depth in 5 bits");
// How far after a temporary's assignment its one read may stand for a fold
// (the operations between the two are each checked against the folded
// expression).
constexpr size_t kScanPieces = 256;
// Bytes of the block's text per operation that the entry's held text is
// given room for (a statement of 100,000 terms writes about 30).
constexpr size_t kHeldTextPerOp = 40;
// Bytes per operation of the captured text that the fold is given room for
// up front (a statement of 100,000 terms captures about 25).  Grown by
// doubling, the capture left each smaller copy of itself behind as free
// heap that the process kept: 4 MB more at the peak of that statement's
// compile.  Room never written costs as much as written room where the
// heap is on huge pages, so the room is close to what is written.
constexpr size_t kCaptureTextPerOp = 28;

// Where a marker stands in a reader's text as written (Place::where): in
// its left side; in its right side, not glued to a longer name; there,
// right after '&'.
constexpr uint8_t kInLeft = 1, kInRight = 2, kAddressed = 4;
// A read that a fold took (its marker goes out as the folded expression).
constexpr uint8_t kConsumed = 8;

// Operations whose text is "T = E;" with E an expression that reads its
// operands once each and has no effect beyond its value and its
// floating-point conditions: assignment, power (1 to 4), negation, the four
// arithmetic operations, and SQRT, EXP and the LOGs of the fast copy; and
// a call of a twin written in place as one expression of such operations
// (CMPGSTEXT::inlinedcalls).
bool pureop(const CMPGSTEXT *x, const CMPOP *op) {
    if (op->code < 0) return x->inlinedcalls.count(op) > 0;
    switch (op->code) {
    case 1: case 23: case 24: case 30: case 31: case 32: case 33:
    case 84: case 103: case 106: case 107: case 108:
        return true;
    default:
        return false;
    }
}

// Temporaries that statement `st` reads before it assigns them.
void livein(const CMPSTMT *st, std::unordered_set<const CMPSYM *> &out) {
    // Room for every assignment up front: a statement of 100,000 terms
    // assigns 100,000 temporaries.
    size_t temps = 0;
    for (const CMPOP *op = st->firstop; op; op = op->next) {
        if (op->slot[0] && op->slot[0]->kind == 't') temps++;
        if (op == st->lastop) break;
    }
    SymNumbers assigned(temps);
    for (const CMPOP *op = st->firstop; op; op = op->next) {
        // A shift operation's argument count is a mark (-1), not a count.
        for (int i = 1; i <= op->nargs && i <= static_cast<int>(op->nslots); i++) {
            const CMPSYM *a = op->slot[i];
            if (a && a->kind == 't' && assigned.find(a) == SymNumbers::npos) out.insert(a);
        }
        if (op->slot[0] && op->slot[0]->kind == 't') assigned.added(op->slot[0]);
        if (op == st->lastop) break;
    }
}

// Bytes that split and evaluatedonce look at, marked in one table: a text
// is read once, a load and a test per byte (texts as the operations wrote
// them are a few dozen bytes; memchr per byte of the set read each several
// times over, at a call each).
// CMPGFOLD::scan reads a piece's text once for all of them, and for its
// markers and the first '='.
enum : uint8_t { kEnds = 1, kConditional = 2, kMarkerOpen = 4, kEquals = 8 };
constexpr std::array<uint8_t, 256> kByteClass = [] {
    std::array<uint8_t, 256> t{};
    for (const unsigned char c : {';', '{', '}', '\n'}) t[c] |= kEnds;
    for (const unsigned char c : {'?', '|', '&', 'Q', 'Z'}) t[c] |= kConditional;
    t[static_cast<unsigned char>(kOpen)] |= kMarkerOpen;
    t['='] |= kEquals;
    return t;
}();

// The parts of an operation's text "<indent>LHS = RHS;\n...": false when
// the text is anything else (several statements, braces, a block).  The
// parts are views into text.
bool split(std::string_view text, std::string_view &lhs, std::string_view &rhs) {
    size_t b = 0, e = text.size();
    while (b < text.size() && text[b] == ' ') b++;
    while (e > 0 && text[e - 1] == '\n') e--;
    if (b == text.size() || e == 0 || e - 1 <= b || text[e - 1] != ';') return false;
    const std::string_view body = text.substr(b, e - 1 - b);
    const size_t eq = body.find(" = ");
    if (eq == std::string_view::npos) return false;
    lhs = body.substr(0, eq);
    rhs = body.substr(eq + 3);
    if (rhs.empty()) return false;
    // " = " itself holds none of the bytes that end a statement.
    for (const char c : body)
        if (kByteClass[static_cast<unsigned char>(c)] & kEnds) return false;
    return lhs.find('=') == std::string_view::npos;
}

// The place of a variable's local name ("qkv_1", "qkr_0[3]") in a text, not
// inside a longer name, from `from` on; npos when there is none.
size_t nextplace(std::string_view text, std::string_view name, size_t from = 0) {
    for (size_t at = text.find(name, from); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        if ((at > 0 && identchar(text[at - 1])) || (end < text.size() && identchar(text[end]) && identchar(name.back())))
            continue;
        return at;
    }
    return std::string_view::npos;
}

bool named(std::string_view text, std::string_view name) { return nextplace(text, name) != std::string_view::npos; }

// A right side with no conditional evaluation: no ?:, && or ||, none of
// the QK_ macros that read their argument more than once, no missing-value
// test.
// Whether a conditional evaluation begins at text[i], a byte of class
// kConditional.
bool conditionalat(std::string_view text, size_t i) {
    switch (text[i]) {
    case '?': case '|': return true;
    case '&': return text.substr(i, 2) == "&&";
    case 'Q': return text.substr(i, 3) == "QK_";
    case 'Z': return text.substr(i, 5) == "ZMISS";
    default: return false;
    }
}

bool evaluatedonce(std::string_view rhs) {
    for (size_t i = 0; i < rhs.size(); i++)
        if ((kByteClass[static_cast<unsigned char>(rhs[i])] & kConditional) && conditionalat(rhs, i)) return false;
    return true;
}

// A reader's right side evaluates every part of itself exactly once, the
// marker's value among them.
bool unconditional(std::string_view rhs, std::string_view marker) {
    if (!evaluatedonce(rhs)) return false;
    size_t a = nextplace(rhs, marker);
    if (a == std::string_view::npos) return false;
    for (; a != std::string_view::npos; a = nextplace(rhs, marker, a + 1))
        if (a > 0 && rhs[a - 1] == '&') return false;
    return true;
}

// Writes the marker that stands for temps_[n] in captured text at out (room
// for kMarkerRoom bytes): its length.
size_t markertext(size_t n, char *out) {
    const size_t bits = n ? 64 - static_cast<size_t>(__builtin_clzll(n)) : 1;
    const size_t count = (bits + 4) / 5;
    out[0] = kOpen;
    for (size_t d = count; d > 0; d--, n >>= 5) out[d] = kMarkDigits[n & 31];
    out[count + 1] = kClose;
    return count + 2;
}

// Where the marker that opens at text[open] closes (one of marks_ always
// does, a few bytes on).
size_t closeof(std::string_view text, size_t open) {
    size_t close = open + 1;
    while (text[close] != kClose) close++;
    return close;
}

// Whether a text calls anything: a name right before "(".
bool callsin(std::string_view text) {
    for (size_t at = text.find('('); at != std::string_view::npos; at = text.find('(', at + 1))
        if (at > 0 && identchar(text[at - 1])) return true;
    return false;
}

// An operand that reads as one whole after "C + ": a name, an element, a
// member ("p->m"), a marker, or text inside one pair of parentheses.
bool primary(std::string_view r) {
    if (r.empty()) return false;
    if (r.front() == '(') {
        int depth = 0;
        for (size_t i = 0; i < r.size(); i++) {
            if (r[i] == '(') depth++;
            else if (r[i] == ')' && --depth == 0) return i + 1 == r.size();
        }
        return false;
    }
    for (size_t i = 0; i < r.size(); i++) {
        const char c = r[i];
        if (identchar(c) || c == '[' || c == ']' || c == '.' || c == kOpen || c == kClose) continue;
        if (c == '-' && i + 1 < r.size() && r[i + 1] == '>') continue;
        if (c == '>' && i > 0 && r[i - 1] == '-') continue;
        return false;
    }
    return true;
}

// The temporary's number when text is one marker and nothing else.
bool markerof(std::string_view text, size_t &n) {
    if (text.size() < 3 || text.front() != kOpen || text.back() != kClose) return false;
    n = 0;
    for (size_t d = 1; d + 1 < text.size(); d++) {
        const uint8_t v = kMarkDigit[static_cast<unsigned char>(text[d])];
        if (v == kNoDigit) return false;
        n = n * 32 + v;
    }
    return true;
}

// text with each marker named prefix and the temporary's number, and the
// counter moved on by step (when not 0); false when a marker is not among
// own (a temporary the passes' text does not assign).
bool repass(std::string_view text, const std::vector<size_t> &own, const char *prefix, const std::string &counter,
            long step, std::string &out) {
    out.clear();
    const std::string moved =
        "(" + counter + (step < 0 ? " - " : " + ") + std::to_string(step < 0 ? -step : step) + ")";
    for (size_t at = 0; at < text.size();) {
        if (text[at] == kOpen) {
            const size_t end = text.find(kClose, at);
            size_t n = 0;
            if (end == std::string_view::npos || !markerof(text.substr(at, end - at + 1), n) ||
                std::find(own.begin(), own.end(), n) == own.end())
                return false;
            out += prefix + std::to_string(n);
            at = end + 1;
            continue;
        }
        if (step && text.compare(at, counter.size(), counter) == 0 && (at == 0 || !identchar(text[at - 1])) &&
            (at + counter.size() == text.size() || !identchar(text[at + counter.size()]))) {
            // "(counter - N)" (an element's offset from the counter) takes
            // the step into its constant: libtcc adds and subtracts both.
            size_t n = at + counter.size();
            long k = 0;
            if (at > 0 && text[at - 1] == '(' && text.compare(n, 3, " - ") == 0) {
                size_t d = n + 3;
                while (d < text.size() && d < n + 12 && text[d] >= '0' && text[d] <= '9') k = k * 10 + (text[d++] - '0');
                if (d > n + 3 && d < text.size() && text[d] == ')') {
                    const long c = step - k;
                    out += counter;
                    if (c) out += (c < 0 ? " - " : " + ") + std::to_string(c < 0 ? -c : c);
                    at = d;
                    continue;
                }
            }
            out += moved;
            at += counter.size();
            continue;
        }
        out += text[at++];
    }
    return true;
}

// An element read of the fast copy at the loop's counter, as fastelement
// writes it: "{ M = *(A); }\n" and "if ( M != M ) goto L;\n" (indented),
// with A free of markers: M's number, A and L.
bool elemreadof(std::string_view text, size_t &n, std::string_view &addr, std::string_view &fail) {
    auto skip = [&](size_t at) { return text.find_first_not_of(' ', at); };
    auto take = [&](size_t &at, std::string_view word) {
        if (at == std::string_view::npos || text.compare(at, word.size(), word) != 0) return false;
        at += word.size();
        return true;
    };
    size_t at = skip(0);
    if (!take(at, "{ ")) return false;
    const size_t mend = text.find(kClose, at);
    if (mend == std::string_view::npos || !markerof(text.substr(at, mend - at + 1), n)) return false;
    const std::string_view m = text.substr(at, mend - at + 1);
    at = mend + 1;
    if (!take(at, " = *(")) return false;
    const size_t aend = text.find("); }\n", at);
    if (aend == std::string_view::npos) return false;
    addr = text.substr(at, aend - at);
    if (addr.find(kOpen) != std::string_view::npos || addr.find(';') != std::string_view::npos) return false;
    at = skip(aend + 5);
    if (!take(at, "if ( ") || !take(at, m) || !take(at, " != ") || !take(at, m) || !take(at, " ) goto ")) return false;
    const size_t lend = text.find(";\n", at);
    if (lend == std::string_view::npos || lend + 2 != text.size()) return false;
    fail = text.substr(at, lend - at);
    return !fail.empty() && std::all_of(fail.begin(), fail.end(), identchar);
}

// The bytes of p[0, n) (n 16 at most) that kByteClass marks, one bit each,
// and a few others ('<', '>'); over: the 16 bytes from p may be read.
uint32_t classmask(const char *p, size_t n, bool over) {
#if defined(__SSE2__)
    char tail[16] = {};
    if (n < 16 && !over) {
        std::memcpy(tail, p, n);
        p = tail;
    }
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // A range compare on signed bytes: the range's first byte moved to -128.
    auto range = [&](char lo, int count) {
        return _mm_cmplt_epi8(_mm_add_epi8(c, _mm_set1_epi8(static_cast<char>(-128 - lo))),
                              _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    auto is = [&](char b) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(b)); };
    // ';' to '?' (with '<' and '>'), '{' to '}' (with '|').
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_or_si128(range(';', 5), range('{', 3)), _mm_or_si128(is('\n'), is('&'))),
                                     _mm_or_si128(_mm_or_si128(is('Q'), is('Z')), is(kOpen)));
    const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(hit));
#else
    (void)over;
    uint32_t mask = 0;
    for (size_t i = 0; i < n; i++)
        if (kByteClass[static_cast<unsigned char>(p[i])]) mask |= uint32_t{1} << i;
#endif
    return n < 16 ? mask & ((uint32_t{1} << n) - 1) : mask;
}

// The text of a piece as it goes out, gathered run by run (a folded
// piece's runs inside its reader's): a piece of a long statement goes out
// in a few dozen runs of a few bytes each, each copied here in place where
// a string's append is a call.
class Runs {
public:
    void add(std::string_view run) {
        if (size_ + run.size() > buf_.size()) grow(run.size());
        std::memcpy(buf_.data() + size_, run.data(), run.size());
        size_ += run.size();
    }
    std::string_view view() const { return std::string_view(buf_.data(), size_); }
    void clear() { size_ = 0; }

private:
    [[gnu::noinline]] void grow(size_t more) { buf_.resize(std::max(2 * buf_.size(), size_ + more)); }
    std::vector<char> buf_;
    size_t size_ = 0;
};

}  // namespace

CMPGFOLD::CMPGFOLD(GCMP *ctx, CMPSTMT *first, CMPSTMT *last, bool locals) : ctx_(ctx), locals_(locals) {
    CMPQKGPGM *p = pgm(ctx);
    CMPGSTEXT *x = ext(p);
    // Temporaries that live from one statement into another are never
    // folded: found once per program, and in the block itself.
    if (x->crossof != ctx->cs) {
        x->crosstemps.clear();
        CMPSTATE *cs = ctx->cs;
        x->crossscanned.clear();
        for (int l = 0; cs && cs->sthead && l < cs->nstlists; l++)
            for (CMPSTMT *st = cs->sthead[l]; st; st = st->next) {
                livein(st, x->crosstemps);
                x->crossscanned.insert(st);
            }
        x->crossof = ctx->cs;
    }
    crossall_ = &x->crosstemps;
    // Room for every piece and temporary up front: a statement of 100,000
    // terms has as many of each, and a vector that grows by doubling moves
    // them all each time (and faults in fresh pages for them).
    size_t ops = 0, stmts = 0;
    for (CMPSTMT *st = first;; st = st->next) {
        // A statement of the program's lists is in crosstemps already.
        if (!x->crossscanned.count(st)) livein(st, cross_);
        stmts++;
        for (const CMPOP *op = st->firstop; op; op = op->next) {
            ops++;
            if (op == st->lastop) break;
        }
        if (st == last) break;
    }
    pieces_.reserve(ops + 2 * stmts + 1);
    // Each temporary is marked where its operation assigns it and where
    // the one operation that reads it does: two marks an operation at most
    // in an expression (a tree), more only where a temporary is read again.
    marks_.reserve(2 * ops + 16);
    temps_.reserve(ops);
    latest_.reserve(ops);
    text_.reserve(ops * kCaptureTextPerOp);
    flush(p);
    // finish writes the block into the entry's held text.  A held text
    // larger than what the block adds (the checked copies written in place)
    // gets room for it now, while the fold holds little, so that it does not
    // move into a larger copy of itself beside the fold's pieces at their
    // most.  (Room that the text never fills is address space, never
    // touched.)  A smaller one grows as finish writes, into the heap that
    // finish has just given back; room made now would be fresh pages on top
    // of the fold's (1 MB more at the peak of a statement of 100,000 terms).
    if (p->entrytext && p->imc.unit && p->imc.unit == p->entryunit) {
        auto *held = static_cast<std::string *>(p->entrytext);
        const size_t adds = ops * kHeldTextPerOp;
        if (held->size() >= adds) held->reserve(held->size() + adds);
    }
    x->capture = &text_;
    x->folding = this;
}

// A temporary's reference may differ from one statement to the next (a C
// local in one, a PDV slot in another): each statement's temporaries get
// markers of their own, whose names are taken as the statement sees them.
void CMPGFOLD::statement(CMPSTMT *st) {
    CMPQKGPGM *p = pgm(ctx_);
    CMPGSTEXT *x = ext(p);
    region();
    stmt_++;
    // What was written so far goes to the pieces; the names go aside.
    flush(p, 0);
    x->capture = &naming_text_;
    for (CMPOP *op = st->firstop; op; op = op->next) {
        CMPSYM *t = op->slot[0];
        if (!t || t->kind != 't' || t->type != 'n' || (!crossall_->empty() && crossall_->count(t)) ||
            (!cross_.empty() && cross_.count(t)))
            continue;
        // A temporary the statement assigns again has its marker already.
        const uint32_t earlier = latest_.find(t);
        if (earlier != TempIndex::npos && temps_[earlier].stmt == stmt_) continue;
        if (!x->fastnames.empty()) x->fastnames.erase(t);
        const uint32_t at = static_cast<uint32_t>(temps_.size());
        temps_.push_back({t, stmt_, earlier == TempIndex::npos ? at : temps_[earlier].first, kNone, kNone});
        // A temporary kept as a C local is written as its C-name record's
        // text (sym), which is then its name: nothing to write and compare.
        if (const CMPCNAME *r = ctx_->cs ? localname(p, t) : nullptr; r && r->structlen == 0) {
            latest_.put(at);
            continue;
        }
        naming_text_.clear();
        naming_ = t;
        sym(ctx_, t, 0);
        naming_ = nullptr;
        // The name is read where the writer left it, in the line buffer,
        // unless some of it was handed on (to naming_text_) already.
        if (naming_text_.empty()) {
            setname(temps_.back(), std::string_view(p->line.text, static_cast<size_t>(std::max(p->line.fill, 0))));
            cmpqkg_gdrop(p);
        } else {
            flush(p, 0);
            setname(temps_.back(), naming_text_);
        }
        latest_.put(at);
    }
    x->capture = &text_;
}

void CMPGFOLD::setname(Temp &t, std::string_view text) {
    t.own = kNone;
    if (const auto *r = static_cast<const CMPCNAME *>(t.sym->pdvwords[0]);
        r && r->structlen == 0 && text == std::string_view(cmpcname_text(r), static_cast<size_t>(r->length)))
        return;
    t.own = static_cast<uint32_t>(ownnames_.size());
    ownnames_.emplace_back(text);
}

std::string_view CMPGFOLD::nameof(const Temp &t) const {
    if (t.own != kNone) return ownnames_[t.own];
    const auto *r = static_cast<const CMPCNAME *>(t.sym->pdvwords[0]);
    return std::string_view(cmpcname_text(r), static_cast<size_t>(r->length));
}

CMPGFOLD::~CMPGFOLD() {
    CMPGSTEXT *x = ext(pgm(ctx_));
    x->capture = nullptr;
    x->folding = nullptr;
    if (!x->fastnames.empty())
        for (const Temp &t : temps_) x->fastnames.erase(t.sym);
}

void CMPGFOLD::region() { region_++; }

void CMPGFOLD::piece(CMPOP *op) {
    // What the line buffer holds goes to text_ as flush(p, 0) would send
    // it there, without the round through the unit's text routine.
    CMPQKGPGM *const p = pgm(ctx_);
    if (p->line.fill > 0 && ext(p)->capture == &text_) {
        try {
            text_.append(p->line.text, static_cast<size_t>(p->line.fill));
        } catch (const std::bad_alloc &) {
            setstatus(ctx_, CMP_ST_NOMEM);
        }
        cmpqkg_gdrop(p);
    } else {
        flush(p, 0);
    }
    const uint32_t k = static_cast<uint32_t>(pieces_.size());
    Piece pc{cut_, static_cast<uint32_t>(marks_.size()), op, region_, stmt_};
    scan(pc);
    cut_ = static_cast<uint32_t>(text_.size());
    // The temporary it assigns, and the symbol's assignments linked piece
    // to piece (fold's scan ends at the next one).
    if (op && op->slot[0] && op->slot[0]->kind == 't') {
        const uint32_t at = latest_.find(op->slot[0]);
        if (at != TempIndex::npos) {
            Temp &first = temps_[temps_[at].first];
            if (first.lastset != kNone) pieces_[first.lastset].nextset = k;
            first.lastset = k;
            if (temps_[at].stmt == stmt_) pc.temp = at;
        }
    }
    pieces_.push_back(pc);
}

// The piece's text is read once as it is cut: its markers, and what fold
// asks of a reader's text as written (split and evaluatedonce give the
// same): where its left side ends when it is "LHS = RHS;" (the space
// before the first '=', when every byte that ends a statement comes after
// RHS and LHS holds no '='), and whether RHS evaluates every part of
// itself once.  Each marker's place in the text (Marking::where) is taken
// here too, while the text is at hand.
void CMPGFOLD::scan(Piece &pc) {
    if (!scanassignment(pc)) scanany(pc);
}

// Where the marker that opens at text[open] closes, its temporary's
// number in n; npos when it does not close.
static size_t markerat(std::string_view text, size_t open, size_t &n) {
    size_t close = open + 1;
    n = 0;
    for (; close < text.size() && text[close] != kClose; close++) n = n * 32 + kMarkDigit[static_cast<unsigned char>(text[close])];
    return close == text.size() ? std::string_view::npos : close;
}

// The text an operation writes most: "<indent>M = RHS;" and line ends, M a
// marker and RHS free of every byte scanany looks at but markers and '='
// (its right side is read 16 bytes at a time).  What scanany would find,
// or false (and nothing noted) for any other text.
bool CMPGFOLD::scanassignment(Piece &pc) {
    const std::string_view text(text_.data() + pc.begin, text_.size() - pc.begin);
    const size_t size = text.size();
    size_t b = 0, e = size;
    while (b < size && text[b] == ' ') b++;
    while (e > b && text[e - 1] == '\n') e--;
    if (b + 1 >= e || text[b] != kOpen || text[e - 1] != ';') return false;
    size_t n = 0;
    const size_t lclose = markerat(text, b, n);
    if (lclose == std::string_view::npos || lclose + 4 >= e - 1 || text[lclose + 1] != ' ' || text[lclose + 2] != '=' ||
        text[lclose + 3] != ' ' || lclose + 1 > Piece::kLeftRoom)
        return false;
    const size_t left = lclose + 1;
    const size_t mark = marks_.size();
    marks_.push_back({static_cast<uint32_t>(pc.begin + b), static_cast<uint32_t>(std::min<size_t>(n, Marking::kMaxTemp)),
                      1, kInLeft});
    // The right side, text[left + 3, e - 1): its markers, each read and in
    // the right side, and no other byte of kByteClass's but '='.
    const size_t room = text_.capacity() - pc.begin, end = e - 1;
    for (size_t base = left + 3; base < end;) {
        uint32_t mask = classmask(text.data() + base, std::min<size_t>(16, end - base), base + 16 <= room);
        size_t next = base + 16;
        while (mask) {
            const size_t i = base + static_cast<size_t>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (text[i] == '=') continue;
            size_t close;
            if (text[i] != kOpen || (close = markerat(text, i, n)) == std::string_view::npos || close >= end) {
                marks_.resize(mark);
                return false;
            }
            const bool assigned = close + 3 < size && text[close + 1] == ' ' && text[close + 2] == '=' && text[close + 3] == ' ';
            const uint8_t where = identchar(text[i - 1]) ? 0 : kInRight;
            marks_.push_back({static_cast<uint32_t>(pc.begin + i),
                              static_cast<uint32_t>(std::min<size_t>(n, Marking::kMaxTemp)), assigned, where});
            if (close + 1 >= next) {
                next = close + 1;
                break;
            }
            mask &= ~((uint32_t{2} << (close - base)) - 1);
        }
        base = next;
    }
    pc.left = static_cast<uint32_t>(left);
    pc.reader = 1;
    return true;
}

// Any text, a byte at a time.
void CMPGFOLD::scanany(Piece &pc) {
    const std::string_view text(text_.data() + pc.begin, text_.size() - pc.begin);
    constexpr size_t none = SIZE_MAX;
    size_t firstend = none, firsteq = none, lastcond = none;
    bool markers = true;
    const size_t size = text.size();
    for (size_t i = 0; i < size; i++) {
        const uint8_t c = kByteClass[static_cast<unsigned char>(text[i])];
        if (!c) continue;
        if ((c & kMarkerOpen) && markers) {
            size_t close = i + 1, n = 0;
            for (; close < size && text[close] != kClose; close++) n = n * 32 + kMarkDigit[static_cast<unsigned char>(text[close])];
            if (close == size) {
                // No marker opens from here on (walk stops there too).
                markers = false;
                continue;
            }
            const bool assigned = close + 3 < size && text[close + 1] == ' ' && text[close + 2] == '=' && text[close + 3] == ' ';
            marks_.push_back({static_cast<uint32_t>(pc.begin + i),
                              static_cast<uint32_t>(std::min<size_t>(n, Marking::kMaxTemp)), assigned, 0});
            i = close;
            continue;
        }
        if ((c & kEnds) && firstend == none) firstend = i;
        if ((c & kEquals) && firsteq == none) firsteq = i;
        if ((c & kConditional) && conditionalat(text, i)) lastcond = i;
    }
    size_t b = 0, e = size;
    while (b < size && text[b] == ' ') b++;
    while (e > 0 && text[e - 1] == '\n') e--;
    if (!(b == size || e == 0 || e - 1 <= b || text[e - 1] != ';' || firstend != e - 1 || firsteq == none ||
          firsteq <= b || text[firsteq - 1] != ' ' || firsteq + 2 >= e - 1 || text[firsteq + 1] != ' ' ||
          firsteq - 1 > Piece::kLeftRoom)) {
        pc.left = static_cast<uint32_t>(firsteq - 1);
        pc.reader = lastcond == none || lastcond < firsteq + 2;
    }
    // Where each marker stands: in the left side, in the right side (not
    // glued to a longer name), there after '&'.
    const size_t left = pc.left;
    for (size_t mk = pc.mark; mk < marks_.size(); mk++) {
        const size_t at = marks_[mk].at - pc.begin;
        uint8_t where = 0;
        if (at < left) where = kInLeft;
        else if (at > left && !identchar(text[at - 1])) where = kInRight | (text[at - 1] == '&' ? kAddressed : 0);
        marks_[mk].where = where;
    }
}

// Whether the piece's text reads s: an operand of its operation, or of an
// expression folded into it (as deep as folds nest: kFoldDepth at most).
bool CMPGFOLD::reads(const Piece &pc, const CMPSYM *s) const {
    if (const CMPOP *op = pc.op)
        for (int i = 1; i <= op->nargs && i <= static_cast<int>(op->nslots); i++)
            if (op->slot[i] == s) return true;
    for (uint32_t f = pc.foldedfirst; f; f = pieces_[f - 1].foldednext)
        if (reads(pieces_[f - 1], s)) return true;
    return false;
}

std::optional<std::string_view> CMPGFOLD::lastname(const CMPSYM *s) const {
    for (const auto &[sym, name] : aftername_)
        if (sym == s) return name;
    for (auto t = temps_.rbegin(); t != temps_.rend(); ++t)
        if (t->sym == s) return nameof(*t);
    return std::nullopt;
}

size_t CMPGFOLD::markerfor(const CMPSYM *s, char *out) const {
    // temps_ holds temporaries alone: any other operand is not looked up.
    if (s->kind != 't' || s == naming_) return 0;
    const uint32_t at = latest_.find(s);
    if (at == TempIndex::npos) return 0;
    return markertext(at, out);
}

size_t CMPGFOLD::SymIndex::first(const CMPSYM *s, int n) const {
    const uint64_t h = (reinterpret_cast<uintptr_t>(s) ^ (static_cast<uint64_t>(static_cast<uint32_t>(n)) << 40)) *
                       0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> (64 - bits_));
}

const uint32_t *CMPGFOLD::SymIndex::find(const CMPSYM *s, int n) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = first(s, n);; i = (i + 1) & mask) {
        const Slot &slot = slots_[i];
        if (!slot.sym) return nullptr;
        if (slot.sym == s && slot.n == n) return &slot.value;
    }
}

bool CMPGFOLD::SymIndex::insert(const CMPSYM *s, int n, uint32_t v) {
    // At most half full: probes stay short.
    if (2 * (count_ + 1) > slots_.size()) rehash(bits_ ? bits_ + 1 : 4);
    const size_t mask = slots_.size() - 1;
    for (size_t i = first(s, n);; i = (i + 1) & mask) {
        Slot &slot = slots_[i];
        if (!slot.sym) {
            slot = {s, n, v};
            count_++;
            return true;
        }
        if (slot.sym == s && slot.n == n) return false;
    }
}

void CMPGFOLD::SymIndex::assign(const CMPSYM *s, int n, uint32_t v) {
    if (const uint32_t *at = find(s, n)) *const_cast<uint32_t *>(at) = v;
    else insert(s, n, v);
}

void CMPGFOLD::SymIndex::reserve(size_t n) {
    int bits = bits_ ? bits_ : 4;
    while ((size_t{1} << bits) < 2 * n) bits++;
    if (bits > bits_) rehash(bits);
}

void CMPGFOLD::SymIndex::rehash(int bits) {
    std::vector<Slot> old(size_t{1} << bits, Slot{nullptr, 0, 0});
    old.swap(slots_);
    bits_ = bits;
    count_ = 0;
    for (const Slot &slot : old)
        if (slot.sym) insert(slot.sym, slot.n, slot.value);
}

void CMPGFOLD::TempIndex::put(uint32_t v) {
    CMPSYM *const s = temps_[v].sym;
    // Entered in the order of temps_, each place once.
    work_.push_back(temps_[v].first == v ? s->work : nullptr);
    s->work = reinterpret_cast<void *>(static_cast<uintptr_t>(v) + 1);
}

void CMPGFOLD::TempIndex::release() {
    for (size_t n = std::min(work_.size(), temps_.size()); n-- > 0;)
        if (temps_[n].first == n) temps_[n].sym->work = work_[n];
    std::vector<void *>().swap(work_);
}

// Where each marker stands, read (not at "T = ", which assigns it), and
// where each symbol is assigned, piece by piece, each list in piece order:
// what fold's scans look up instead of searching every piece's text.  Both
// are flat arrays (a list per temporary would cost an allocation each, and
// a statement of 100,000 terms has 100,000 temporaries).  Made from
// marks_ as scan found them: no text is read.
void CMPGFOLD::index() {
    // A count of each temporary's markers, and the counts summed: where
    // each one's places begin.
    const size_t temps = temps_.size();
    placeat_.assign(temps + 1, 0);
    for (const Marking &m : marks_)
        if (m.temp < temps) placeat_[m.temp + 1]++;
    for (size_t n = 0; n < temps; n++) placeat_[n + 1] += placeat_[n];
    places_.assign(placeat_[temps], Place{UINT32_MAX, 0, 0});
    // Each piece once per temporary, with its count of reads and where the
    // marker stands; a piece where the marker is only assigned is no place
    // of it (the next piece's place takes its room).  The markers come in
    // piece order, so a temporary's places are put in order as they come,
    // at its cursor, which lastset holds meanwhile (what it held served
    // the capture alone): no array beside the index, made when the fold
    // holds the most.
    for (size_t n = 0; n < temps; n++) temps_[n].lastset = placeat_[n];
    for (size_t k = 0; k < pieces_.size(); k++) {
        const uint32_t piece = static_cast<uint32_t>(k), mend = marksend(k);
        for (uint32_t mk = pieces_[k].mark; mk < mend; mk++) {
            const Marking m = marks_[mk];
            if (m.temp >= temps) continue;
            uint32_t &at = temps_[m.temp].lastset;
            const uint32_t start = placeat_[m.temp];
            const uint16_t read = !m.assigned;
            if (at > start && places_[at - 1].piece == piece) {
                Place &pl = places_[at - 1];
                pl.reads = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{pl.reads} + read, UINT16_MAX));
                pl.where |= static_cast<uint8_t>(m.where);
                continue;
            }
            if (at > start && places_[at - 1].reads == 0) at--;
            places_[at++] = {piece, read, static_cast<uint8_t>(m.where)};
        }
    }
    for (size_t n = 0; n < temps; n++) {
        uint32_t at = temps_[n].lastset;
        if (at > placeat_[n] && places_[at - 1].reads == 0) places_[at - 1] = {UINT32_MAX, 0, 0};
        temps_[n].lastset = kNone;
    }
    // The first piece of each statement number and of every later one.
    stmtstart_.assign(static_cast<size_t>(stmt_) + 3, static_cast<uint32_t>(pieces_.size()));
    for (size_t k = pieces_.size(); k > 0; k--) stmtstart_[static_cast<size_t>(pieces_[k - 1].stmt)] = static_cast<uint32_t>(k - 1);
    for (size_t st = stmtstart_.size() - 1; st > 0; st--) stmtstart_[st - 1] = std::min(stmtstart_[st - 1], stmtstart_[st]);
}

// The text of piece k runs to its first marker; a marker of a piece folded
// into k is that piece's right side in parentheses, walked the same way (as
// deep as folds nest: kFoldDepth at most).
template <class Seg, class Mark>
void CMPGFOLD::walk(size_t k, bool whole, Seg &&seg, Mark &&mark) const {
    const Piece &pc = pieces_[k];
    const std::string_view text = textof(pc);
    size_t at = 0, to = text.size();
    if (!whole) {
        // "LHS = RHS;" and its line ends: RHS.
        while (text[to - 1] == '\n') to--;
        at = pc.left + 3;
        to--;
    }
    const uint32_t mend = marksend(k);
    for (uint32_t mk = pc.mark; mk < mend; mk++) {
        const size_t open = marks_[mk].at - pc.begin;
        if (open < at) continue;
        if (open >= to) break;
        const size_t close = closeof(text, open);
        if (open > at) seg(text.substr(at, open - at));
        const size_t n = marks_[mk].temp;
        uint32_t f = pc.foldedfirst;
        while (f && pieces_[f - 1].temp != n) f = pieces_[f - 1].foldednext;
        if (f) {
            seg(std::string_view("(", 1));
            walk(f - 1, false, seg, mark);
            seg(std::string_view(")", 1));
        } else {
            mark(n, text.substr(open, close + 1 - open));
        }
        at = close + 1;
    }
    if (at < to) seg(text.substr(at, to - at));
}

// Whether piece k is root or folded into it, directly or through others.
bool CMPGFOLD::within(uint32_t k, size_t root) const {
    while (k < root && pieces_[k].into) k = pieces_[k].into - 1;
    return k == root;
}

void CMPGFOLD::fold(size_t i) {
    Piece &def = pieces_[i];
    if (def.temp == kNone || def.depth >= kFoldDepth || def.left == 0 || !pureop(ext(pgm(ctx_)), def.op)) return;
    const size_t n = def.temp;
    // The left side is the temporary's marker and nothing else: the
    // piece's first marker, which opens right after the indentation and
    // closes where the left side ends.
    if (def.mark == marksend(i) || marks_[def.mark].temp != n) return;
    const std::string_view text = textof(def);
    const size_t open = marks_[def.mark].at - def.begin;
    size_t b = 0;
    while (text[b] == ' ') b++;
    if (b != open || closeof(text, open) + 1 != def.left) return;
    const Place *const first = places_.data() + placeat_[n];
    const Place *const rend = places_.data() + placeat_[n + 1];
    const Place *const after = std::upper_bound(first, rend, i, [](size_t k, const Place &pl) { return k < pl.piece; });
    // The right side reads the temporary's earlier value, itself or in an
    // expression folded into it (a read that a fold took is gone).
    for (const Place *pl = first; pl != after; ++pl)
        if (pl->reads && !(pl->where & kConsumed) && within(pl->piece, i)) return;
    // The one read, before the temporary is assigned again.
    // A marker stands only in its own statement's pieces (and the text
    // that follows its last operation, which starts the next statement's
    // first piece): the scan ends after the next statement, however long
    // the statement is.  It walks the marker's places as indexed (a fold
    // changes no text) up to the temporary's next assignment: a few steps
    // each, not a step per piece.  A read more than kScanPieces pieces on
    // is not folded into: the temporary stays.
    const size_t stmtend = stmtstart_[static_cast<size_t>(def.stmt) + 2];
    const size_t cap = i + kScanPieces + 1;
    const size_t nextset = def.nextset == kNone ? pieces_.size() : def.nextset;
    size_t reader = 0, seen = 0;
    Place *readat = nullptr;
    for (Place *rp = places_.data() + (after - places_.data()); rp != rend && seen < 2; ++rp) {
        // An operation that assigns the temporary again ends the scan; what
        // it reads is still the value assigned here.
        const size_t k = rp->piece == UINT32_MAX ? pieces_.size() : rp->piece;
        if (k >= stmtend || k > nextset) break;
        if (!reader) reader = k, readat = rp;
        seen += rp->reads;
    }
    if (seen != 1 || !reader || reader >= cap) return;
    // The reader as its operation wrote it: "R = F;" with F evaluated once
    // and always, the marker in F (not after '&': an address is no value)
    // and not in R.
    Piece &use = pieces_[reader];
    if (use.region != def.region || !use.op || !pureop(ext(pgm(ctx_)), use.op) || !use.reader || (readat->where & kInLeft) ||
        !(readat->where & kInRight) || (readat->where & kAddressed))
        return;
    for (size_t k = i + 1; k < reader; k++) {
        const CMPOP *between = pieces_[k].op;
        if (!between) continue;
        const CMPSYM *w = between->slot[0];
        if (reads(def, w) || (!locals_ && w && w->kind != 't'))
            return;
        // A call's OUTARGS variables are written too.
        for (int a = 1; between->code < 0 && a <= between->nargs; a++)
            if (cmpqkg_outargslot(ctx_, between, a)) return;
    }
    // The right side goes in parentheses in place of the marker when the
    // text is written out (walk).
    readat->where |= kConsumed;
    def.into = static_cast<uint32_t>(reader + 1);
    def.foldednext = use.foldedfirst;
    use.foldedfirst = static_cast<uint32_t>(i + 1);
    use.depth = std::max<uint32_t>(use.depth, def.depth + 1);
}

// A variable's assignment that the very next operation reads, once, takes
// the place of that read as an assignment expression:
//
//     qkv_1 = qkv_0 * qkk_0;              qkv_2 = qkv_0 + (qkv_1 = qkv_0 * qkk_0);
//     qkv_2 = qkv_0 + qkv_1;
//
// The variable is stored as before and the reader takes the value from the
// register that holds it.  Nothing runs between the two (only pieces
// without text lie between them: no test, no derivative branch, no clock
// reading), so the order of the operations is unchanged.  The reader reads
// no variable assigned inside the moved text other than at that place, and
// assigns none of them: C leaves a read and a write of one object in one
// expression unordered.
void CMPGFOLD::forward(Written &def, Written &use) const {
    const Piece &pc = pieces_[def.piece];
    if (!pc.op || !pureop(ext(pgm(ctx_)), pc.op) || pc.op->slot[0]->kind == 't') return;
    const auto &names = ext(pgm(ctx_))->fastnames;
    const auto it = names.find(pc.op->slot[0]);
    std::string_view lhs, expr;
    if (it == names.end() || !split(def.text, lhs, expr) || lhs != it->second || named(expr, lhs)) return;
    const Piece &upc = pieces_[use.piece];
    std::string_view ulhs, urhs;
    if (!upc.op || !pureop(ext(pgm(ctx_)), upc.op) || !split(use.text, ulhs, urhs) || !unconditional(urhs, lhs)) return;
    const size_t at = nextplace(use.text, lhs);
    if (at == std::string_view::npos || nextplace(use.text, lhs, at + 1) != std::string_view::npos || named(ulhs, lhs))
        return;
    for (const std::string &a : def.assigns)
        if (named(use.text, a)) return;
    std::string assignment;
    assignment.reserve(lhs.size() + expr.size() + 5);
    assignment.append("(").append(lhs).append(" = ").append(expr).append(")");
    use.text.replace(at, lhs.size(), assignment);
    use.assigns.insert(use.assigns.end(), def.assigns.begin(), def.assigns.end());
    use.assigns.emplace_back(lhs);
    def.text.clear();
}

std::string CMPGFOLD::joined(const Pair &pair, const std::vector<std::string> &texts) const {
    auto blank = [&](size_t k) { return texts[k].find_first_not_of(" \n") == std::string::npos; };
    size_t lastk = pieces_.size();
    for (size_t k = 0; k < pieces_.size(); k++)
        if (!blank(k)) lastk = k;
    if (lastk == pieces_.size()) return {};
    // Pass j's locals are qkpa_n, qkpb_n, ..., its counter j steps on.
    auto prefix = [](int j) { return std::string("qkp") + static_cast<char>('a' + j) + "_"; };
    std::string passes[Pair::kPasses], sum, r;
    std::vector<size_t> own;
    for (size_t k = 0; k <= lastk; k++) {
        const Piece &pc = pieces_[k];
        const std::string &text = texts[k];
        if (blank(k)) continue;
        const std::string indent(text.find_first_not_of(' '), ' ');
        // An element at the counter: each pass reads its own and tests it
        // for a missing value as the single pass does; any failing sends
        // the first pass to the checked copy, the sum untouched.
        size_t n = 0;
        std::string_view addr, fail;
        if (k < lastk && pc.op && elemreadof(text, n, addr, fail)) {
            for (int j = 0; j < Pair::kPasses; j++) {
                repass(addr, own, "", pair.counter, j * pair.step, r);
                const std::string v = prefix(j) + std::to_string(n);
                passes[j] += indent + "double " + v + " = *(" + r + ");\n" + indent + "if ( " + v + " != " + v +
                             " ) goto " + std::string(fail) + ";\n";
            }
            own.push_back(n);
            continue;
        }
        std::string_view lhs, rhs;
        if (!pc.op || !split(text, lhs, rhs) || !evaluatedonce(rhs) || callsin(rhs)) return {};
        if (k < lastk) {
            // "T = E;" of a temporary of the statement.
            if (!markerof(lhs, n) || named(rhs, pair.carried)) return {};
            for (int j = 0; j < Pair::kPasses; j++) {
                if (!repass(rhs, own, prefix(j).c_str(), pair.counter, j * pair.step, r)) return {};
                passes[j] += indent + "double " + prefix(j) + std::to_string(n) + " = " + r + ";\n";
            }
            own.push_back(n);
            continue;
        }
        // "C = C op R;", op one of + - * /, R one operand that does not
        // read C.
        const std::string start = pair.carried + " ";
        if (lhs != pair.carried || rhs.size() < start.size() + 3 || rhs.substr(0, start.size()) != start ||
            std::string_view("+-*/").find(rhs[start.size()]) == std::string_view::npos || rhs[start.size() + 1] != ' ')
            return {};
        const std::string op = std::string(" ") + rhs[start.size()] + " ";
        const std::string_view operand = rhs.substr(start.size() + 2);
        if (!primary(operand) || named(operand, pair.carried)) return {};
        std::string expr = pair.carried;
        for (int j = 0; j < Pair::kPasses; j++) {
            if (!repass(operand, own, prefix(j).c_str(), pair.counter, j * pair.step, r)) return {};
            expr = (j ? "(" + expr + ")" : expr) + op + r;
        }
        sum = indent + pair.carried + " = " + expr + ";\n";
    }
    std::string out;
    for (const std::string &pass : passes) out += pass;
    return out + sum;
}

void CMPGFOLD::finish(Pair *pair) {
    CMPQKGPGM *p = pgm(ctx_);
    piece(nullptr);
    ext(p)->capture = nullptr;
    // The markers were looked up while the text was captured; the index
    // below is the fold's largest transient structure, without them.
    latest_.release();
    index();
    for (size_t i = 0; i < pieces_.size(); i++) fold(i);
    // What only the capture and the folds look up goes before the text is
    // written out (the unit's copy of it grows meanwhile).
    std::vector<Place>().swap(places_);
    std::vector<uint32_t>().swap(placeat_);
    std::vector<uint32_t>().swap(stmtstart_);
    std::vector<uint32_t> order;
    const std::string slots = slotnames(order);
    if (!slots.empty()) cmpqkg_addtext(p, 0, slots.data(), static_cast<ptrdiff_t>(slots.size()));
    if (pair) {
        // The pieces as they go out, their markers still markers.
        std::vector<std::string> texts(pieces_.size());
        for (size_t k = 0; k < pieces_.size(); k++)
            if (!pieces_[k].into)
                walk(k, true, [&](std::string_view run) { texts[k].append(run); },
                     [&](size_t, std::string_view marker) { texts[k].append(marker); });
        const std::string passes = joined(*pair, texts);
        if (!passes.empty()) {
            const std::string text = pair->head + passes + pair->tail;
            cmpqkg_addtext(p, 0, text.data(), static_cast<ptrdiff_t>(text.size()));
            pair->made = true;
        }
    }
    // Of temps_, code after the block reads only the names of what
    // readafter named (lastname), and the fast names of the temporaries go
    // as the fold's end would.
    for (const CMPSYM *s : after_)
        if (const auto name = lastname(s)) aftername_.emplace_back(s, *name);
    CMPGSTEXT *x = ext(p);
    if (!x->fastnames.empty())
        for (const Temp &t : temps_) x->fastnames.erase(t.sym);
    // The names of the temporaries whose markers go out, by number, kept
    // apart: temps_ goes before the text is written out.
    std::vector<std::pair<uint32_t, std::string_view>> outnames;
    outnames.reserve(order.size());
    for (const uint32_t m : order) outnames.emplace_back(m, nameof(temps_[m]));
    std::sort(outnames.begin(), outnames.end());
    std::vector<uint32_t>().swap(order);
    std::vector<Temp>().swap(temps_);
    // Each piece's text is written out once, its markers as names: a piece
    // folded into another goes out inside that one's text.  A variable's
    // assignment moves into the next text that goes out (forward), so each
    // text is held until the next one is made.
    Written held, next;
    bool holding = false;
    Runs runs;
    for (size_t k = 0; k < pieces_.size(); k++) {
        if (pieces_[k].into || textof(pieces_[k]).empty()) continue;
        next.piece = k;
        next.assigns.clear();
        runs.clear();
        walk(k, true, [&](std::string_view run) { runs.add(run); },
             [&](size_t n, std::string_view marker) {
                 const auto at = std::lower_bound(outnames.begin(), outnames.end(), n,
                                                  [](const auto &named, size_t v) { return named.first < v; });
                 runs.add(at != outnames.end() && at->first == n ? at->second : marker);
             });
        next.text.assign(runs.view());
        if (holding) {
            if (locals_) forward(held, next);
            if (!held.text.empty()) cmpqkg_addtext(p, 0, held.text.data(), static_cast<ptrdiff_t>(held.text.size()));
        }
        std::swap(held, next);
        holding = true;
    }
    if (holding && !held.text.empty()) cmpqkg_addtext(p, 0, held.text.data(), static_cast<ptrdiff_t>(held.text.size()));
    std::vector<Temp>().swap(temps_);
    std::vector<std::string>().swap(ownnames_);
    std::vector<Piece>().swap(pieces_);
    std::string().swap(text_);
}

void CMPGFOLD::readafter(const CMPSYM *s) { after_.insert(s); }

// The block's temporaries that may share C locals (cmpentrytemps.h) get the
// names of those locals in temps_, and the declaration of the locals is
// returned ("" when none); order gets the temporaries whose markers go out,
// in order of the first piece that writes each.  A temporary qualifies when its name is a plain
// C name, no code after the block reads it (readafter) and the pieces name
// it nowhere but through its marker: its value then lives from the first
// piece whose text holds its marker to the last, in text order.  No value
// of a temporary with a marker enters its statement (such temporaries are
// never given markers), so a local whose last value was read in an earlier
// piece may hold the next one; a local is taken again only from the piece
// after that read, so no piece writes a local that it still reads as
// another temporary's (the text of one piece may be several C statements).
std::string CMPGFOLD::slotnames(std::vector<uint32_t> &order) {
    const size_t n = temps_.size();
    if (n == 0) return {};
    // The temporaries whose markers go out (most of a long statement's
    // were folded away), in order of their first piece, and each's first
    // and last piece.
    std::vector<uint32_t> first(n, kNone), last(n, kNone);
    for (uint32_t k = 0; k < pieces_.size(); k++) {
        if (pieces_[k].into) continue;
        walk(
            k, true, [](std::string_view) {},
            [&](size_t m, std::string_view) {
                if (m < n) {
                    if (first[m] == kNone) first[m] = k, order.push_back(static_cast<uint32_t>(m));
                    last[m] = k;
                }
            });
    }
    // The names of the candidates among them (each temporary's number
    // among them, or none), and which of them the pieces hold outside
    // markers.
    NameTable names(order.size());
    std::vector<uint32_t> nameat(n, NameTable::npos);
    std::vector<bool> foreign;
    auto plainname = [](std::string_view s) {
        if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
        for (char c : s)
            if (!identchar(c)) return false;
        return true;
    };
    // An identifier of the text is looked up only when a candidate's name
    // starts with its first byte and is as long: most identifiers are the
    // block's own locals and constants, never candidates.
    std::array<bool, 256> firsts{};
    int firstbytes = 0;
    unsigned char firstbyte = 0;
    size_t shortest = SIZE_MAX, longest = 0;
    for (const uint32_t m : order)
        if (!after_.count(temps_[m].sym) && plainname(nameof(temps_[m]))) {
            const std::string_view name = nameof(temps_[m]);
            nameat[m] = names.enter(name);
            firstbyte = static_cast<unsigned char>(name[0]);
            if (!firsts[firstbyte]) firstbytes++;
            firsts[firstbyte] = true;
            shortest = std::min(shortest, name.size());
            longest = std::max(longest, name.size());
        }
    if (firstbytes == 0) return {};
    foreign.assign(order.size(), false);
    // Every piece's text goes out once, a folded one's right side inside
    // its reader's (what else of it there is holds no name): the names
    // outside markers are those of the pieces' texts as captured.  A
    // marker's digits are no identifier.
    // The identifier that starts at text[from]: where it ends.
    auto lookup = [&](std::string_view text, size_t from) {
        size_t at = from + 1;
        while (at < text.size() && identchar(text[at])) at++;
        const size_t len = at - from;
        if (firsts[static_cast<unsigned char>(text[from])] && len >= shortest && len <= longest) {
            const uint32_t w = names.find(text.substr(from, len));
            if (w != NameTable::npos) foreign[w] = true;
        }
        return at;
    };
    if (firstbytes == 1) {
        // The candidates' names all start with one byte (a long statement's
        // temporaries' do): memchr finds where one may start, over the
        // pieces' texts at once (they lie one after another in text_), and
        // a place it finds is taken in its own piece's text.
        const std::string_view all(text_);
        size_t k = 0;
        for (size_t at = pieces_.empty() ? all.size() : pieces_[0].begin; at < all.size();) {
            const void *hit = std::memchr(all.data() + at, firstbyte, all.size() - at);
            if (!hit) break;
            const size_t from = static_cast<size_t>(static_cast<const char *>(hit) - all.data());
            while (k + 1 < pieces_.size() && pieces_[k + 1].begin <= from) k++;
            const std::string_view text = textof(pieces_[k]);
            const size_t begin = pieces_[k].begin, in = from - begin;
            at = begin + (in > 0 && (identchar(text[in - 1]) || text[in - 1] == kOpen) ? in + 1 : lookup(text, in));
        }
    } else {
        for (uint32_t k = 0; k < pieces_.size(); k++) {
            const std::string_view text = textof(pieces_[k]);
            for (size_t at = 0; at < text.size();) {
                if (text[at] == kOpen) {
                    const size_t close = text.find(kClose, at);
                    at = close == std::string_view::npos ? at + 1 : close + 1;
                } else {
                    at = identchar(text[at]) ? lookup(text, at) : at + 1;
                }
            }
        }
    }
    // Each qualifying temporary, by its first piece, takes the local freed
    // last (or a new one) among those whose value was last read before it.
    std::priority_queue<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>, std::greater<>> busy;
    std::vector<uint32_t> freed;
    std::vector<uint32_t> shared;
    for (const uint32_t m : order)
        if (nameat[m] != NameTable::npos && !foreign[nameat[m]]) shared.push_back(m);
    std::vector<uint32_t>().swap(nameat);
    uint32_t locals = 0;
    std::vector<uint32_t> localname; /* each local's name, kept once in ownnames_ */
    for (const uint32_t m : shared) {
        while (!busy.empty() && busy.top().first < first[m]) {
            freed.push_back(busy.top().second);
            busy.pop();
        }
        uint32_t local = locals;
        if (freed.empty()) locals++;
        else local = freed.back(), freed.pop_back();
        busy.emplace(last[m], local);
        if (local == localname.size()) {
            localname.push_back(static_cast<uint32_t>(ownnames_.size()));
            ownnames_.push_back(kTempSlotPrefix + std::to_string(local));
        }
        temps_[m].own = localname[local];
    }
    if (locals == 0) return {};
    std::string decl(static_cast<size_t>(std::max(pgm(ctx_)->line.indent, 0)), ' ');
    for (uint32_t l = 0; l < locals; l++) decl.append(l ? ", " : "double ").append(kTempSlotPrefix).append(std::to_string(l));
    decl += ";\n";
    return decl;
}
