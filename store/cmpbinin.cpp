// cmpbinin.cpp - reads a binary entry (cmpbin.h) into the program graph of
// a compile: symbols are found or made by name, statements are appended to
// the current pass as the statement-end action appends parsed ones (labels,
// references and block nesting included), operations and DO loops are
// rebuilt from their symbol numbers.  Library functions are found again by
// name.  Each record is checked against its type before it is used; the
// first damaged one stops the read with a message that names it.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpdorec.h"
#include "base/cmpframe.h"
#include "base/cmpgraph.h"
#include "base/cmpiede.h"
#include "base/cmpmem.h"
#include "base/cmpops.h"
#include "base/cmppare.h"
#include "base/cmpsym.h"
#include "front/cmpcust.h"
#include "front/cmpoptions.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmpinst.h"
#include "store/cmpbin.h"
#include "store/cmpbinlayout.h"
#include "store/cmpsymsize.h"

// Rebuilds a program graph from a stream of typed records. gencmpfun pulls records from the
// caller's channel until it reports the end, and record passes each one to a handler for its type.
// The handlers share one Reader, which holds the symbols by number and remembers the symbol,
// statement and DO part that later records attach to, so record order matters: a descriptor before
// its name, a symbol before any reference to it, a statement before its operations and loops.
// Damage ends the read at once, whereas a clashing symbol or an unresolved function only sets the
// compile's error flag, so that further problems are still reported before the result is refused.
extern "C" int cmpqk_wsttext(GCMP *ctx, CMPSTMT *st, const char *text, int64_t len);

using namespace cmpbin;

namespace {

// The kinds statement() treats apart: 5 and 6 have their jump target recorded, 101 is left out of
// statement counting and block processing, and 102 does not advance the statement counter.
constexpr uint16_t kKindGoto = 5, kKindLink = 6, kKindComment = 101, kKindDecl = 102;
// A bit of the stored statement flags: a statement that carries it shares the number of the one
// before it.
constexpr uint8_t kStNoNumber = 0x20;

// Where the operations that follow attach.
enum class Target { Statement, While, Until, Start, To, By };

// The state of one read, alive for a single gencmpfun call. The handlers communicate only through
// it and the compile state, so a field left over from an earlier record can change how a later one
// is taken.
struct Reader {
    GCMP *ctx;
    CMPSTATE *cs;
    int version;
    std::string what;
    // A symbol gets its number from its place in this vector: the null at index 0 makes the first
    // symbol read number 1. Each symbol must therefore push exactly one entry, even when it cannot
    // be used.
    std::vector<CMPSYM *> syms{nullptr};  // by number; 0 unused
    // The symbol whose records are being read.
    CMPSYM *cur = nullptr;
    // The raw descriptor, kept until the name and value records arrive. Its zero fill gives a name
    // length of 0, which symbolName takes as "no descriptor yet".
    uint8_t desc[kSymbolLen] = {};
    // Set between the name of a constant and its value. While it is set, record accepts nothing
    // but a literal record.
    bool pendingLiteral = false;
    std::string pendingName{};
    bool clash = false;                   // the current symbol clashed: its records are skipped
    CMPSTMT *st = nullptr;
    // The list that operation() appends to. doPart moves it to a part of a loop; an iteration
    // record or a new statement moves it back.
    Target target = Target::Statement;
    // The full name for the next operation only; operation() clears it whether or not it was
    // needed, so that it cannot name a later call.
    std::string funcname{};               // from the last record 15
    int64_t nstmts = 0;
    std::string damage{};                 // why the entry is refused
    int recno = 1;  // the header is the entry's first record

    // Keeps the first reason only, since later ones may merely follow from it. It returns false in
    // every case, so that a handler can refuse a record with a single return statement. The
    // message is not issued here; gencmpfun reports it.
    bool fail(int type, const std::string &why) {
        if (damage.empty())
            damage = "The record " + std::to_string(recno) + " (type " + std::to_string(type) + ") of " + what +
                     " is damaged: " + why;
        return false;
    }
    // Turns a stored number into a symbol. -1 means "no symbol" and gives null with *ok untouched;
    // 0, a number not read yet, or a number whose symbol clashed gives null and clears *ok. Since
    // *ok is never set to true here, one flag can gather the outcome of several calls, but the
    // caller must start it as true.
    CMPSYM *sym(int32_t n, bool *ok) const {
        if (n == -1) return nullptr;
        if (n <= 0 || static_cast<size_t>(n) >= syms.size() || !syms[static_cast<size_t>(n)]) {
            *ok = false;
            return nullptr;
        }
        return syms[static_cast<size_t>(n)];
    }
};

// Sends a message to the error journal, or drops it when the compile has none. The text is passed
// as an argument of the format and not as the format itself, so a percent sign in a stored name is
// not interpreted.
void report(GCMP *ctx, const std::string &text, int level = QK_LVL_ERROR) {
    if (!ctx || !ctx->errjnl) return;
    const std::u32string fmt = level == QK_LVL_ERROR ? U"%1z%hs" : U"%3z%hs";
    qklMessageToJnl(ctx->errjnl, level, reinterpret_cast<const QKChar *>(fmt.data()), fmt.size(), text.c_str());
}

// Allocates zero-filled memory. A request for 0 bytes is raised to 1, so that a null result means
// lack of memory and not an empty item. Callers rely on the fill for the NUL that ends a copied
// text.
void *alloc(CMPSTATE *cs, QKPool *pool, int64_t n, int counter) {
    return cmpalloc(cs, pool, static_cast<size_t>(n > 0 ? n : 1), QK_ZEROFILL, counter);
}

// Takes the text of a fixed-width field up to its first NUL, or the whole field when it has none,
// so a name that fills its field exactly needs no terminator.
bool fixedText(const uint8_t *p, size_t room, std::string &out) {
    size_t n = 0;
    while (n < room && p[n]) n++;
    out.assign(reinterpret_cast<const char *>(p), n);
    return true;
}

// ---- symbols ------------------------------------------------------------------------

bool symbolDesc(Reader &r, const uint8_t *p, int64_t len) {
    if (len != kSymbolLen) return r.fail(CMPBIN_SYMBOL, "a symbol descriptor has 32 bytes");
    if (r.pendingLiteral) return r.fail(CMPBIN_SYMBOL, "the literal before it has no value");
    // Copied because the channel's buffer is valid only until the next read, and the descriptor is
    // needed when the name and value arrive.
    std::memcpy(r.desc, p, kSymbolLen);
    const uint16_t nlen = get16(p + kSymNameLen);
    if (nlen == 0 || nlen > CMP_NAME_MAX) return r.fail(CMPBIN_SYMBOL, "its name length is not valid");
    if (get16(p + kSymNinit) > kMaxNinit) return r.fail(CMPBIN_SYMBOL, "its initial-value count is not valid");
    // Marks of storage that lives elsewhere (a structure's member, a
    // variable reached through another, an alias of one) need a record the
    // entry never holds: such a symbol would be generated as one.
    if ((p[kSymFlag1 + 2] & SYM_F3_STRUCT) || (p[kSymFlag5] & SYM_F5_INDIRECT) || (p[kSymFlag5 + 1] & SYM_F6_ALIAS))
        return r.fail(CMPBIN_SYMBOL, "its flags mark storage a program entry does not hold");
    // With no current symbol, a label, format or similar record that comes before the name is
    // refused and does not land on the previous symbol.
    r.cur = nullptr;
    r.clash = false;
    return true;
}

// Merges the stored attributes into a symbol that may already exist in the program. Flags are
// combined by OR, so marks set before the load survive, and a status byte of 0 leaves the present
// status alone.
void applyStored(CMPSYM *s, const uint8_t *d) {
    // The stored class 'a' is held as a blank in the graph.
    s->sclass = static_cast<char>(d[kSymClass] == 'a' ? ' ' : d[kSymClass]);
    if (d[kSymStatus]) s->status = d[kSymStatus];
    if (d[kSymStatus2]) s->status2 = d[kSymStatus2];
    s->flag1 |= d[kSymFlag1];
    s->flag2 |= d[kSymFlag1 + 1];
    s->flag3 |= d[kSymFlag1 + 2];
    s->flag4 |= d[kSymFlag1 + 3];
    for (int i = 0; i < 4; i++) s->flag[4 + i] |= d[kSymFlag5 + i];
    // Must come after the OR above: the generated mark is cleared whether it came from the entry
    // or was already on the symbol, because no code has been generated for this load yet.
    s->flag1 &= static_cast<uint8_t>(~SYM_F1_GENNED);
}

// The size is read from the 64-bit field; when that is 0, the 16-bit field supplies it. A 64-bit
// field of 0 with 200 in the short one gives 200.
int64_t storedSize(const uint8_t *d) {
    const int64_t whole = get64(d + kSymSize);
    return whole != 0 ? whole : get16(d + kSymSize16);
}

// Second record of a symbol. A constant is only noted here and waits for its value; any other kind
// is looked up by name, made if absent, given the stored attributes and numbered.
bool symbolName(Reader &r, const uint8_t *p, int64_t len) {
    const uint8_t *d = r.desc;
    const uint16_t nlen = get16(d + kSymNameLen);
    if (nlen == 0) return r.fail(CMPBIN_SYMNAME, "a name without its descriptor");
    // The record is the name plus one NUL, with no NUL inside: a 3-byte name needs a record of 4
    // bytes whose last byte is 0. The length is tested first, so p[nlen] is read only when it
    // exists.
    if (len != nlen + 1 || p[nlen] != 0 || std::memchr(p, 0, nlen))
        return r.fail(CMPBIN_SYMNAME, "the name's length is not the descriptor's");
    const char kind = static_cast<char>(d[kSymKind]), type = static_cast<char>(d[kSymType]);
    // strchr also finds the terminating NUL of its list, so a kind of 0 has to be refused
    // separately.
    if (!std::strchr("vamltdsfio", kind) || kind == 0) return r.fail(CMPBIN_SYMNAME, "its kind is not known");
    if (type != 'n' && type != 'c' && type != ' ') return r.fail(CMPBIN_SYMNAME, "its type is not known");
    if (kind == 'o' || type == 'o') return r.fail(CMPBIN_SYMNAME, "an object has no program-entry form");
    const std::string name(reinterpret_cast<const char *>(p), nlen);
    const int64_t size = storedSize(d);
    // Checked before any symbol is touched, so a bad size leaves the symbol table as it was.
    if (const char *why = cmpsym_sizeFault(type, get16(d + kSymSubtype), size)) return r.fail(CMPBIN_SYMNAME, why);
    // A constant (a literal, or a special keyword's text) is made with its
    // value (record 22).
    if (kind == 'l' || kind == 's') {
        r.pendingLiteral = true;
        r.pendingName = name;
        return true;
    }
    // The same name may already belong to the program. Kind and type must then agree, because
    // operations in the entry were built for the stored ones.
    CMPSYM *s = cmpsymfind(r.ctx, name.data(), nlen, 0);
    if (s && (s->kind != kind || s->type != type) && s->kind != ' ') {
        report(r.ctx, "The stored symbol " + name + " is a " + std::string(1, kind) + std::string(1, type) +
                          " symbol; the program has it as " + std::string(1, s->kind) + std::string(1, s->type) +
                          ".");
        // A clash is not damage to the entry: the read goes on to find further problems, and the
        // error flag makes gencmpfun refuse the graph at the end.
        r.cs->errflag = 1;
        r.clash = true;
        // The null entry keeps the numbers of all later symbols right. A record that refers to
        // this number is refused by Reader::sym.
        r.syms.push_back(nullptr);
        return true;
    }
    if (s) {
        if (s->size != 0 && s->size != size)
            report(r.ctx, "The stored symbol " + name + " has the size " + std::to_string(size) + ", not " +
                              std::to_string(s->size) + "; the stored size is taken.",
                   QK_LVL_WARNING);
    } else {
        s = cmpsymdx(name.data(), nlen, kind, type, get16(d + kSymSubtype), r.ctx);
        if (!s) return r.fail(CMPBIN_SYMNAME, "the symbol could not be made");
    }
    // A stored subtype of 0 leaves the one the symbol already has.
    if (get16(d + kSymSubtype)) s->subtype = get16(d + kSymSubtype);
    s->size = size;
    applyStored(s, d);
    s->ninit = get16(d + kSymNinit);
    const int16_t lag = static_cast<int16_t>(get16(d + kSymMaxLag));
    // The lag is only ever raised, so a deeper lag already known for the symbol is kept.
    if (lag > s->maxlag) s->maxlag = lag;
    r.cur = s;
    r.syms.push_back(s);
    return true;
}

// Last record of a constant: makes it from the pending name and this value. It takes its number
// here and not in symbolName, which still matches the stored order because no other record may
// come between the two.
bool literal(Reader &r, const uint8_t *p, int64_t len) {
    if (!r.pendingLiteral) return r.fail(CMPBIN_LITERAL, "a value without its literal");
    r.pendingLiteral = false;
    const uint8_t *d = r.desc;
    const std::string &name = r.pendingName;
    CMPSYM *s = nullptr;
    if (d[kSymType] == 'c') {
        const int64_t size = storedSize(d);
        // A character value is a head, the text at its full size and a NUL. With a size of 5, the
        // record must have kCharLitHead + 6 bytes. Both sides must match before the text is read.
        if (size < 0 || len != kCharLitHead + size + 1 || p[len - 1] != 0)
            return r.fail(CMPBIN_LITERAL, "the text's length is not the literal's size");
        // The current length may be shorter than the size, and only that many bytes become the
        // constant. Beyond the size it would reach past the text.
        const int64_t cur = get16(p + 2);
        if (cur > size) return r.fail(CMPBIN_LITERAL, "the current length is beyond the size");
        s = cmplitc(name.data(), static_cast<int64_t>(name.size()), reinterpret_cast<const char *>(p + kCharLitHead),
                    cur, r.ctx);
    } else {
        if (len != 8) return r.fail(CMPBIN_LITERAL, "a numeric literal has 8 bytes");
        s = cmplit(name.data(), static_cast<int64_t>(name.size()), r.ctx, getf(p));
    }
    if (!s) return r.fail(CMPBIN_LITERAL, "the literal could not be made");
    // A special keyword is a character constant of its own kind, one per use.
    if (d[kSymKind] == 's') {
        if (d[kSymType] != 'c') return r.fail(CMPBIN_LITERAL, "a keyword's value is a text");
        s->kind = 's';
    }
    applyStored(s, d);
    r.cur = s;
    r.syms.push_back(s);
    return true;
}

// Gives the current symbol's information block, made on first use, since many symbols need none.
// Requires r.cur to be set; null means no memory.
CMPSYMI *info(Reader &r) {
    if (!r.cur->info) r.cur->info = cmpsymi(r.ctx);
    return r.cur->info;
}

// Attaches one optional record to the current symbol. The text and value cases copy into the
// compile's main pool, as the record buffer does not outlive the next read.
bool extra(Reader &r, int type, const uint8_t *p, int64_t len) {
    // Tested before r.cur, which is null after a clash: the records of a clashing symbol are
    // passed over, not reported as damage.
    if (r.clash) return true;
    if (!r.cur) return r.fail(type, "it follows no symbol");
    CMPSYMI *in = info(r);
    if (!in) return r.fail(type, "no memory for the symbol's information");
    switch (type) {
    // Only the length is checked; nothing in this record is carried into the graph.
    case CMPBIN_INFO:
        if (len != kInfoLen) return r.fail(type, "the record has 16 bytes");
        return true;
    case CMPBIN_LABEL: {
        // The length includes the NUL. The limit of 32768 keeps the label at 32767 characters, the
        // largest value the 16-bit labellen can hold.
        if (len < 1 || len > 32768 || p[len - 1] != 0 || std::memchr(p, 0, static_cast<size_t>(len - 1)))
            return r.fail(type, "the label's length is not valid");
        auto *t = static_cast<char *>(alloc(r.cs, r.cs->mainpool, len, CMPMU_SYMI));
        if (!t) return r.fail(type, "no memory");
        std::memcpy(t, p, static_cast<size_t>(len));
        in->label = t;
        in->labellen = static_cast<int16_t>(len - 1);
        return true;
    }
    case CMPBIN_INITVALS: {
        // Numbers: 8 bytes each, as many as the symbol's count.  Character
        // arrays: texts, each ended by a NUL.  A character variable: one text.
        bool fits = len > 0 && len < (1LL << 31);
        // A numeric symbol with 3 initial values needs exactly 24 bytes.
        if (fits && r.cur->type == 'n') {
            fits = len == static_cast<int64_t>(r.cur->ninit) * 8;
        } else if (fits && (r.cur->kind == 'a' || r.cur->kind == 'm')) {
            int64_t nuls = 0;
            for (int64_t i = 0; i < len; i++) nuls += p[i] == 0;
            // Character array texts vary in length, so their number is found by counting NULs:
            // three texts need three of them.
            fits = nuls == r.cur->ninit;
        } else if (fits) {
            fits = r.cur->ninit == 1;
        }
        if (!fits) return r.fail(type, "the initial values do not match the symbol's count");
        // The block is at least as large as the symbol, and the zero fill covers whatever the
        // stored values do not reach.
        const int64_t room = len > r.cur->size ? len : r.cur->size;
        void *v = alloc(r.cs, r.cs->mainpool, room, CMPMU_SYMI);
        if (!v) return r.fail(type, "no memory");
        std::memcpy(v, p, static_cast<size_t>(len));
        in->initvals = v;
        in->initlen = len;
        return true;
    }
    case CMPBIN_FORMAT: {
        if (len < 2 || len > 64 || p[len - 1] != 0 || std::memchr(p, 0, static_cast<size_t>(len - 1)))
            return r.fail(type, "the format name's length is not valid");
        auto *t = static_cast<char *>(alloc(r.cs, r.cs->mainpool, len, CMPMU_SYMI));
        if (!t) return r.fail(type, "no memory");
        std::memcpy(t, p, static_cast<size_t>(len));
        in->format = t;
        return true;
    }
    case CMPBIN_ESTIMATE: {
        if (len != kEstimateLen) return r.fail(type, "an estimate has 48 bytes");
        if (!in->est) in->est = cmpsyme(r.ctx);
        CMPSYME *e = in->est;
        if (!e) return r.fail(type, "no memory");
        // A date of 0 in the block means no estimate has been stored yet. Of two with the same
        // date, the one read last is kept.
        const int32_t date = get32(p + 28);
        // The later estimate wins whatever the record order.
        if (e->date != 0 && date < e->date) return true;
        e->value = getf(p);
        e->std = getf(p + 8);
        e->t = getf(p + 16);
        e->n = get32(p + 24);
        e->date = date;
        std::memcpy(e->type, p + 32, 8);
        return true;
    }
    }
    return true;
}

// Fills the descriptor of the matrix just read. Unlike an array record it carries no symbol
// number, so it has to follow its symbol directly enough for r.cur still to be that matrix.
bool matrix(Reader &r, const uint8_t *p, int64_t len) {
    if (r.clash) return true;
    if (len != kMatrixLen) return r.fail(CMPBIN_MATRIX, "a matrix descriptor has 68 bytes");
    if (!r.cur || r.cur->kind != 'm') return r.fail(CMPBIN_MATRIX, "it follows no matrix");
    const int ndim = get16(p);
    if (ndim < 0 || ndim > 6) return r.fail(CMPBIN_MATRIX, "more than 6 dimensions");
    // The cast makes the stored count unsigned, so a count with the top bit set is seen as large
    // and not as negative; exactly 2^31 still passes.
    if (static_cast<uint32_t>(get32(p + 8)) > (1ull << 31)) return r.fail(CMPBIN_MATRIX, "it holds more than 2^31 elements");
    if (!r.cur->value) r.cur->value = cmpmtrx(r.cs, r.ctx);
    auto *m = static_cast<CMPMAT *>(r.cur->value);
    if (!m) return r.fail(CMPBIN_MATRIX, "no memory");
    // The value is a block with one descriptor per thread, and each must be filled alike. A thread
    // count of 0 is treated as one thread.
    const int n = r.ctx->nthreads > 0 ? r.ctx->nthreads : 1;
    for (int t = 0; t < n; t++) {
        m[t].ndim = static_cast<int16_t>(ndim);
        m[t].type = static_cast<char>(get16(p + 2));
        m[t].dimprod = static_cast<uint32_t>(get32(p + 4));
        m[t].n = static_cast<uint32_t>(get32(p + 8));
        for (int i = 0; i < 6; i++) m[t].dim[i] = static_cast<uint32_t>(get32(p + 12 + 4 * i));
        for (int i = 0; i < 5; i++) m[t].mult[i] = static_cast<uint32_t>(get32(p + 36 + 4 * i));
        // An element type of 0 keeps the one cmpmtrx set.
        if (p[56]) m[t].eltype = static_cast<char>(p[56]);
        m[t].starmask = p[57];
    }
    return true;
}

// Fills an array descriptor. The array is named by number, so this record may come long after its
// symbol; the record's length alone tells the current layout from the old one with 16-bit fields.
bool array(Reader &r, const uint8_t *p, int64_t len) {
    if (len != kArrayLen && len != kArrayOldLen) return r.fail(CMPBIN_ARRAY, "an array descriptor has 72 or 48 bytes");
    bool ok = true;
    CMPSYM *s = r.sym(get32(p), &ok);
    if (!ok || !s || s->kind != 'a') return r.fail(CMPBIN_ARRAY, "it names no array symbol");
    if (!s->value) s->value = cmparay(r.cs);
    auto *a = static_cast<CMPARRAY *>(s->value);
    if (!a) return r.fail(CMPBIN_ARRAY, "no memory");
    uint64_t dimprod = 1;
    if (len == kArrayLen) {
        a->dimprod = static_cast<uint32_t>(get32(p + 4));
        if (get16(p + 8)) a->elemlen = static_cast<int16_t>(get16(p + 8));
        a->ndim = static_cast<int16_t>(get16(p + 10));
        a->n = static_cast<uint32_t>(get32(p + 12));
        if (a->ndim < 0 || a->ndim > 6) return r.fail(CMPBIN_ARRAY, "more than 6 dimensions");
        for (int i = 0; i < 6; i++) a->dim[i] = static_cast<uint32_t>(get32(p + 16 + 4 * i));
        for (int i = 0; i < 5; i++) a->mult[i] = static_cast<uint32_t>(get32(p + 40 + 4 * i));
        a->declflags = p[60];
        if (p[61]) a->type = static_cast<char>(p[61]);
    } else {
        a->dimprod = static_cast<uint16_t>(get16(p + 4));
        a->n = static_cast<uint16_t>(get16(p + 10));
        a->ndim = static_cast<int16_t>(get16(p + 12));
        if (a->ndim < 0 || a->ndim > 6) return r.fail(CMPBIN_ARRAY, "more than 6 dimensions");
        for (int i = 0; i < 6; i++) a->dim[i] = static_cast<uint16_t>(get16(p + 14 + 2 * i));
        for (int i = 0; i < 5; i++) a->mult[i] = static_cast<uint16_t>(get16(p + 26 + 2 * i));
        a->declflags = p[36];
    }
    for (int i = 0; i < a->ndim; i++) {
        // Tested after each factor, so the product cannot overflow: it is at most 2^31 before a
        // multiplication by a value below 2^32, which stays under 2^63.
        dimprod *= a->dim[i];
        if (dimprod > (1ull << 31)) return r.fail(CMPBIN_ARRAY, "the dimensions hold more than 2^31 elements");
    }
    // Dimensions of 2 and 3 need a count of 6. The elements record is sized from this count, so
    // the two must agree.
    if (a->ndim > 0 && a->n != dimprod) return r.fail(CMPBIN_ARRAY, "the element count is not the dimensions' product");
    // Makes the array current, which is how the elements record that follows finds it.
    r.cur = s;
    return true;
}

// Resolves the array's elements, in stored order, to symbols. They must all have been read before,
// since Reader::sym knows only numbers already assigned.
bool elements(Reader &r, const uint8_t *p, int64_t len) {
    if (!r.cur || r.cur->kind != 'a' || !r.cur->value) return r.fail(CMPBIN_ELEMENTS, "it follows no array descriptor");
    auto *a = static_cast<CMPARRAY *>(r.cur->value);
    if (len != static_cast<int64_t>(a->n) * 4) return r.fail(CMPBIN_ELEMENTS, "its length is not 4 bytes per element");
    // Each 4-byte number becomes an 8-byte pointer: 6 elements come as 24 bytes and take 48.
    auto **list = static_cast<CMPSYM **>(alloc(r.cs, r.cs->mainpool, len / 4 * 8, CMPMU_ARRAY));
    if (!list) return r.fail(CMPBIN_ELEMENTS, "no memory");
    for (uint64_t i = 0; i < a->n; i++) {
        bool ok = true;
        list[i] = r.sym(get32(p + 4 * i), &ok);
        if (!ok || !list[i]) return r.fail(CMPBIN_ELEMENTS, "an element names no symbol");
    }
    // Set only once every element is resolved, so the descriptor never points to a partly filled
    // list.
    a->symlist = list;
    return true;
}

// ---- statements -------------------------------------------------------------------

bool setLabel(CMPSTATE *cs, CMPLABEL &l, const uint8_t *p, size_t room, bool oldLayout) {
    std::string t;
    fixedText(p, room, t);
    if (oldLayout && t.find_first_not_of(' ') == std::string::npos) t.clear();
    while (oldLayout && !t.empty() && t.back() == ' ') t.pop_back();
    if (t.empty()) return true;
    auto *c = static_cast<char *>(alloc(cs, cs->pgmpool, static_cast<int64_t>(t.size()) + 1, CMPMU_STMT));
    if (!c) return false;
    std::memcpy(c, t.data(), t.size());
    l.text = c;
    l.length = static_cast<int32_t>(t.size());
    l.capacity = static_cast<int32_t>(t.size()) + 1;
    return true;
}

// Makes a statement, links it to the pass and makes it the one that later text, DO and operation
// records attach to. All symbol numbers are resolved before the statement is allocated, so a bad
// number leaves no half-built statement behind.
bool statement(Reader &r, const uint8_t *p, int64_t len) {
    const bool old = r.version == 0;
    if (len != (old ? kStmtOldLen : kStmtLen))
        return r.fail(CMPBIN_STMT, old ? "a statement of this layout has 40 bytes" : "a statement has 96 bytes");
    if (r.pendingLiteral) return r.fail(CMPBIN_STMT, "the literal before it has no value");
    CMPSTATE *cs = r.cs;
    bool ok = true;
    CMPSYM *t1 = r.sym(get32(p + kStTarget), &ok);
    CMPSYM *t2 = r.sym(get32(p + kStTarget2), &ok);
    // The old layout has no such field; reading it would go past its 40-byte record.
    CMPSYM *value = old ? nullptr : r.sym(get32(p + kStValue), &ok);
    if (!ok) return r.fail(CMPBIN_STMT, "it names a symbol the entry does not hold");
    CMPSTMT *st = cmpst(cs);
    if (!st) return r.fail(CMPBIN_STMT, "no memory");
    st->srcpos = get32(p + kStPos);
    st->target = t1;
    st->target2 = t2;
    st->kind = get16(p + kStKind);
    st->stflags = p[kStFlags];
    st->genflags = p[kStGenFlags];
    std::memcpy(st->name, p + kStName, 8);
    const size_t lroom = old ? kOldLabelMax : kLabelMax;
    if (!setLabel(cs, st->label, p + kStLabel, lroom, old) ||
        !setLabel(cs, st->jumplabel, p + (old ? 32 : kStJump), lroom, old))
        return r.fail(CMPBIN_STMT, "no memory");
    if (!old) {
        CMPSTMT_VALUE(st) = value;
        st->structflags = static_cast<uint8_t>(p[kStStruct] & ~0x04);
        st->flags4 = p[kStFlags4];
    }
    // Numbered and linked as the statement-end action does.
    cs->curstmt = st;
    cmppass_link(cs, st);
    if (st->kind == kKindComment) {
        // A comment shows the number the next counted statement will get, without using it up:
        // with base 0 and counter 4 it gets 5, and the next ordinary statement gets 5 too.
        st->number = cs->stbase + cs->stcounter + 1;
    } else {
        if (!(st->stflags & kStNoNumber) && st->kind != kKindDecl) cs->stcounter++;
        st->number = cs->stbase + cs->stcounter;
        if (st->label.length > 0) cmpiede_addlabel(st, r.ctx);
    }
    // Done for the jumping kinds only, after the label is registered, so a statement that is both
    // labelled and a jump has its own label known first.
    if (st->kind == kKindGoto || st->kind == kKindLink) cmpiede_addref(st, r.ctx);
    if (st->kind != kKindComment) cmpiede_process(st, r.ctx);
    r.st = st;
    // Without this, the operations of this statement would still go to the loop part of an earlier
    // one.
    r.target = Target::Statement;
    r.nstmts++;
    return true;
}

// Hands the statement's source text to the text store. The NUL that ends the record is checked and
// then left out.
bool statementText(Reader &r, const uint8_t *p, int64_t len, int type) {
    if (!r.st) return r.fail(type, "it follows no statement");
    if (len < 1 || p[len - 1] != 0) return r.fail(type, "the text does not end where its record does");
    // The statement-text store drops the blank the tokenizer leaves in front.
    std::string t(" ");
    t.append(reinterpret_cast<const char *>(p), static_cast<size_t>(len - 1));
    if (cmpqk_wsttext(r.ctx, r.st, t.data(), static_cast<int64_t>(t.size())) != 0)
        return r.fail(type, "no memory for the statement's text");
    return true;
}

// Keeps the quoted text of a statement with its length. Unlike statement text the record has no
// NUL of its own and may be empty; the extra zero-filled byte supplies the terminator.
bool quotedText(Reader &r, const uint8_t *p, int64_t len) {
    if (!r.st) return r.fail(CMPBIN_QTEXT, "it follows no statement");
    if (len < 0 || len > 32767) return r.fail(CMPBIN_QTEXT, "the quoted text is too long");
    auto *t = static_cast<char *>(alloc(r.cs, r.cs->pgmpool, len + 1, CMPMU_STMT));
    if (!t) return r.fail(CMPBIN_QTEXT, "no memory");
    if (len) std::memcpy(t, p, static_cast<size_t>(len));
    CMPSTMT_QTEXT(r.st) = t;
    CMPSTMT_QTEXTLEN(r.st) = len;
    return true;
}

// The current statement's loop records as an array indexed by thread, or null when there is no
// statement or no loop.
CMPDOREC *doRecs(Reader &r) { return r.st ? static_cast<CMPDOREC *>(r.st->dorecs) : nullptr; }

// Starts the loop of the current statement. Each statement takes at most one DO record, and each
// thread's copy gets the same index, WHILE and UNTIL symbols.
bool doLoop(Reader &r, const uint8_t *p, int64_t len) {
    if (len != kDoLen) return r.fail(CMPBIN_DO, "a DO record has 24 bytes");
    if (!r.st || r.st->dorecs) return r.fail(CMPBIN_DO, "it follows no statement, or a second loop");
    bool ok = true;
    CMPSYM *index = r.sym(get32(p), &ok), *w = r.sym(get32(p + 4), &ok), *u = r.sym(get32(p + 8), &ok);
    if (!ok) return r.fail(CMPBIN_DO, "it names a symbol the entry does not hold");
    r.st->dorecs = cmpdo(r.ctx);
    CMPDOREC *d = doRecs(r);
    if (!d) return r.fail(CMPBIN_DO, "no memory");
    const int n = r.ctx->nthreads > 0 ? r.ctx->nthreads : 1;
    for (int t = 0; t < n; t++) {
        d[t].index = index;
        d[t].whilesym = w;
        d[t].untilsym = u;
    }
    return true;
}

// Adds one iteration, such as one item of a list in a DO statement, with its start, TO and BY
// symbols; each may be absent as -1.
bool doSpec(Reader &r, const uint8_t *p, int64_t len) {
    if (len != kDoLen) return r.fail(CMPBIN_DOSPEC, "an iteration record has 24 bytes");
    CMPDOREC *d = doRecs(r);
    if (!d) return r.fail(CMPBIN_DOSPEC, "it follows no DO record");
    bool ok = true;
    CMPSYM *a = r.sym(get32(p), &ok), *b = r.sym(get32(p + 4), &ok), *c = r.sym(get32(p + 8), &ok);
    if (!ok) return r.fail(CMPBIN_DOSPEC, "it names a symbol the entry does not hold");
    const int n = r.ctx->nthreads > 0 ? r.ctx->nthreads : 1;
    for (int t = 0; t < n; t++) {
        // Every thread needs an iteration node of its own, because nodes are chained through next
        // and each thread's record keeps its own chain.
        CMPDOITER *it = cmpdoi(r.cs);
        if (!it) return r.fail(CMPBIN_DOSPEC, "no memory");
        it->start = a;
        it->to = b;
        it->by = c;
        if (d[t].lastiter) d[t].lastiter->next = it;
        else d[t].iters = it;
        d[t].lastiter = it;
    }
    // Operations go to the statement again until a DOSTART, DOTO or DOBY record directs them to
    // this new iteration.
    r.target = Target::Statement;
    return true;
}

// A marker record: it holds no data beyond its own keyword, and only sets where the operations
// after it go.
bool doPart(Reader &r, int type, const uint8_t *p, int64_t len) {
    // Indexed by type minus 51: DOWHILE is 0 and DOBY, type 56, is 5. The null at 2 stands for
    // type 53, which record sends to doSpec and never here.
    static const char *const kText[] = {"DOWHILE", "DOUNTIL", nullptr, "DOSTART", "DOTO", "DOBY"};
    const char *want = kText[type - CMPBIN_DOWHILE];
    if (len != static_cast<int64_t>(std::strlen(want)) || std::memcmp(p, want, static_cast<size_t>(len)) != 0)
        return r.fail(type, std::string("the record is not ") + want);
    CMPDOREC *d = doRecs(r);
    if (!d) return r.fail(type, "it follows no DO record");
    // The start, TO and BY parts live in an iteration, so operation() can use lastiter without a
    // test of its own. WHILE and UNTIL belong to the loop itself.
    if (type >= CMPBIN_DOSTART && !d->lastiter) return r.fail(type, "it follows no iteration record");
    static const Target kTarget[] = {Target::While, Target::Until, Target::Statement, Target::Start, Target::To,
                                     Target::By};
    r.target = kTarget[type - CMPBIN_DOWHILE];
    return true;
}

// The current code of a called function, found by its name; false after
// reporting why not.
bool resolveCall(Reader &r, const std::string &name, bool whole, int callflag, int16_t *code) {
    auto *t = cmpfun_table(r.ctx);
    std::string up;
    // Names are compared in upper case; only the letters a to z are changed, independent of the
    // locale.
    for (char c : name) up += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    // Host functions already known are told apart by their whole names: a
    // name that only shares its first 16 bytes with another is not it.
    int prefixMatches = 0;
    for (CMPHOSTNODE *h = t ? t->hosthead : nullptr; h; h = h->next) {
        // Codes from 2000 up are call routines, lower ones functions. A function and a routine of
        // the same name must not be taken for each other.
        if ((h->code >= 2000) != (callflag != 0)) continue;
        if (std::strncmp(h->name, up.c_str(), sizeof h->name) == 0) {
            *code = h->code;
            return true;
        }
        // Shorter names cannot have been cut, so for them only the full comparison above counts.
        if (up.size() >= kOpNameLen && std::strncmp(h->name, up.c_str(), kOpNameLen) == 0) prefixMatches++;
    }
    if (!whole && prefixMatches > 1) {
        report(r.ctx, "The operation name " + name + " matches more than one function; the statement cannot be "
                      "rebuilt.");
        return false;
    }
    if (prefixMatches > 0) {
        // cmpflib would take the first node of the same 16 bytes.
        report(r.ctx, "The function " + name + " cannot be told apart from another function of the same first 16 "
                      "characters.");
        return false;
    }
    // No host function is known by this name or its prefix, so the general library search decides
    // and may add the function.
    CMPFRAME f{};
    if (cmpflib(up.c_str(), callflag, static_cast<int64_t>(up.size()), &f, r.ctx) != 0) return false;
    *code = f.code;
    return true;
}

// Rebuilds one operation and appends it to the list r.target names. Everything that can be checked
// on the record alone is checked before the node is made; after that, each refusal has to free the
// node first.
bool operation(Reader &r, const uint8_t *p, int64_t len) {
    if (len < kOpHeadLen) return r.fail(CMPBIN_OP, "an operation has at least 40 bytes");
    if (!r.st) return r.fail(CMPBIN_OP, "it follows no statement");
    const int nargs = get16(p + kOpNargs);
    const bool extra = p[kOpExtra] != 0;
    // The result's number is part of the head, so only arguments and the trailing datum add to it:
    // 2 arguments and a datum make 40 + 8 + 4 = 52 bytes.
    if (nargs > 32767 || len != kOpHeadLen + 4 * static_cast<int64_t>(nargs) + (extra ? 4 : 0))
        return r.fail(CMPBIN_OP, "its length does not match its argument count");
    int16_t code = static_cast<int16_t>(get16(p + kOpCode));
    std::string name;
    fixedText(p + kOpName, kOpNameLen, name);
    // Negative codes and the values 1000 and 2000 stand for functions to be found by name. Any
    // other code must be an entry of the operation table that has a name.
    if (code < 0 || code == 1000 || code == 2000) {
        const bool whole = !r.funcname.empty();
        if (!resolveCall(r, whole ? r.funcname : name, whole, code == 2000 || (code < 0 && p[kOpCall]), &code)) {
            // The missing operation is reported but not treated as damage: the error flag condemns
            // the graph, and the read continues so that other unresolved functions are named as
            // well.
            r.cs->errflag = 1;
            r.funcname.clear();
            return true;
        }
    } else if (code >= CMP_NOPCODES || std::strcmp(cmpntbl[code].name, CMP_NONAME) == 0) {
        return r.fail(CMPBIN_OP, "its operation code is not known");
    }
    r.funcname.clear();
    const int nslots = nargs + (extra ? 1 : 0);
    // Room for three operands whatever the count: passes that read a code's
    // fixed operands then read empty slots, not beyond the node.
    CMPOP *op = cmpop(nslots > 3 ? nslots : 3, r.cs);
    if (!op) return r.fail(CMPBIN_OP, "no memory");
    // The bound is inclusive because slot 0 is the result. An operation with one argument fills
    // slots 0 and 1 below; the spare ones stay null.
    for (uint32_t i = 0; i <= op->nslots; i++) op->slot[i] = nullptr;
    op->code = code;
    op->nargs = static_cast<uint16_t>(nargs);
    op->srcpos = get32(p + kOpPos);
    op->shift = static_cast<int16_t>(get16(p + kOpShift));
    op->flags = p[kOpFlags];
    op->flags2 = p[kOpFlags2];
    for (int i = 0; i <= nslots; i++) {
        bool ok = true;
        op->slot[i] = r.sym(get32(p + kOpSlots + 4 * i), &ok);
        if (!ok) {
            cmpopf(op, r.cs);
            return r.fail(CMPBIN_OP, "an argument names a symbol the entry does not hold");
        }
        // The result and the trailing datum may be absent; an operand never is.
        if (!op->slot[i] && i >= 1 && i <= nargs) {
            cmpopf(op, r.cs);
            return r.fail(CMPBIN_OP, "an argument names no symbol");
        }
    }
    op->next = nullptr;
    // The set-up routine of an installed function sees every call site, as
    // it does when the call is parsed.
    if (code < 0) {
        // code has been replaced by resolveCall at this point, so this is the function's number in
        // the present compile. The set-up runs after the slots are filled, because it looks at the
        // arguments.
        CMPFUNC *f = cmpfun_byid(r.ctx, -code);
        if (f && (f->flags2 & CMPFN_F2_INSTALLED) && cmpinst_setup(f, r.st, op, r.ctx) != 0) r.cs->errflag = 1;
    }
    // The loop lists keep no pointer to their last node, unlike the statement's own list, so the
    // end is found by walking.
    auto append = [](CMPOP *&head, CMPOP *o) {
        CMPOP **at = &head;
        while (*at) at = &(*at)->next;
        *at = o;
    };
    // The usual case: lastop gives the end directly, and the order of records becomes the order of
    // execution.
    if (r.target == Target::Statement) {
        if (r.st->lastop) r.st->lastop->next = op;
        else r.st->firstop = op;
        r.st->lastop = op;
        return true;
    }
    // Every thread's loop record shares the one operation list.
    CMPDOREC *d = doRecs(r);
    const int n = r.ctx->nthreads > 0 ? r.ctx->nthreads : 1;
    CMPOP **head = nullptr;
    switch (r.target) {
    case Target::While: head = &d[0].whileops; break;
    case Target::Until: head = &d[0].untilops; break;
    case Target::Start: head = &d[0].lastiter->startops; break;
    case Target::To: head = &d[0].lastiter->toops; break;
    case Target::By: head = &d[0].lastiter->byops; break;
    default: break;
    }
    append(*head, op);
    // Copying the head is enough: it changes only with the first operation, and later ones hang on
    // nodes all threads already share. The nodes must therefore not be freed once per thread.
    for (int t = 1; t < n; t++) {
        switch (r.target) {
        case Target::While: d[t].whileops = d[0].whileops; break;
        case Target::Until: d[t].untilops = d[0].untilops; break;
        case Target::Start: d[t].lastiter->startops = d[0].lastiter->startops; break;
        case Target::To: d[t].lastiter->toops = d[0].lastiter->toops; break;
        case Target::By: d[t].lastiter->byops = d[0].lastiter->byops; break;
        default: break;
        }
    }
    return true;
}

// Checks what holds for every type, then passes the record to its handler. False means damage,
// with the reason in r.damage.
bool record(Reader &r, int type, const uint8_t *p, int64_t len) {
    if (len < 0 || (len > 0 && !p)) return r.fail(type, "its length is not valid");
    // A constant's number is assigned only with its value, so anything read in between could refer
    // to symbols that are one number off.
    if (r.pendingLiteral && type != CMPBIN_LITERAL) return r.fail(type, "the literal before it has no value");
    switch (type) {
    case CMPBIN_HEADER: return r.fail(type, "a second header");
    case CMPBIN_FUNCNAME:
        if (len != kFuncNameLen) return r.fail(type, "a function name record has 90 bytes");
        // Applies to the next operation only, whose own name field is too short for a long
        // function name.
        fixedText(p, kFuncNameMax, r.funcname);
        if (r.funcname.empty()) return r.fail(type, "the function name is empty");
        return true;
    case CMPBIN_SYMBOL: return symbolDesc(r, p, len);
    case CMPBIN_SYMNAME: return symbolName(r, p, len);
    case CMPBIN_LITERAL: return literal(r, p, len);
    case CMPBIN_INFO:
    case CMPBIN_LABEL:
    case CMPBIN_INITVALS:
    case CMPBIN_FORMAT:
    case CMPBIN_ESTIMATE: return extra(r, type, p, len);
    case CMPBIN_ARRAY: return array(r, p, len);
    case CMPBIN_ELEMENTS: return elements(r, p, len);
    case CMPBIN_MATRIX: return matrix(r, p, len);
    case CMPBIN_STMT: return statement(r, p, len);
    case CMPBIN_STMTTEXT: return statementText(r, p, len, type);
    case CMPBIN_QTEXT: return quotedText(r, p, len);
    case CMPBIN_DO: return doLoop(r, p, len);
    case CMPBIN_DOSPEC: return doSpec(r, p, len);
    case CMPBIN_DOWHILE:
    case CMPBIN_DOUNTIL:
    case CMPBIN_DOSTART:
    case CMPBIN_DOTO:
    case CMPBIN_DOBY: return doPart(r, type, p, len);
    case CMPBIN_OP: return operation(r, p, len);
    default: return true;  // records of other types are skipped
    }
}

}  // namespace

// Drives the read and turns its outcome into a result code. Nothing is rolled back on failure:
// symbols and statements already read stay in the compile, and the status word marks it as failed.
extern "C" int gencmpfun(GCMP *ctx, const CMPBINIO *io, int version, const char *what, int64_t *nstmts) {
    if (nstmts) *nstmts = 0;
    if (!ctx || !ctx->cs || !io || !io->read) return CMPBIN_R_GRAPH;
    CMPSTATE *cs = ctx->cs;
    Reader r{ctx, cs, version, what && *what ? what : "the program entry"};
    // Set before the first record, so the source already counts as hidden while the statements are
    // being built.
    if (version == CMPBIN_V802) cmpopt_sethiddensrc(cs, 1);
    const int savedLag = cs->lagdepth;
    for (;;) {
        int type = 0;
        const void *data = nullptr;
        int64_t len = 0;
        const int st = io->read(io->arg, &type, &data, &len);
        // The only normal way out of the loop; any other nonzero status is the channel's own error
        // and ends the load.
        if (st == 1) break;
        if (st != 0) {
            report(ctx, "A record of " + r.what + " could not be read (status " + std::to_string(st) + ").");
            if (cs->status) *cs->status = CMP_ST_FAIL;
            return CMPBIN_R_READ;
        }
        // Counted before the record is handled. As the header was number 1, the first record read
        // here is reported as number 2.
        r.recno++;
        if (!record(r, type, static_cast<const uint8_t *>(data), len)) {
            report(ctx, r.damage);
            if (cs->status) *cs->status = CMP_ST_FAIL;
            cs->lagdepth = savedLag;
            return CMPBIN_R_READ;
        }
    }
    cs->lagdepth = savedLag;
    // The check in record needs a following record to notice a missing value, so an entry that
    // ends right after a constant's name is caught here.
    if (r.pendingLiteral) {
        r.fail(CMPBIN_LITERAL, "the last literal has no value");
        report(ctx, r.damage);
        if (cs->status) *cs->status = CMP_ST_FAIL;
        return CMPBIN_R_READ;
    }
    if (nstmts) *nstmts = r.nstmts;
    if (cmppdv_claimRefused(ctx, r.what.c_str())) return CMPBIN_R_GRAPH;
    // Collects the problems that did not stop the loop, such as symbol clashes, unknown functions
    // and refused set-ups. *nstmts is already set then, so the caller must go by the result and
    // not by the count.
    if ((cs->status && *cs->status) || cs->errflag) {
        if (cs->status) *cs->status = CMP_ST_FAIL;
        return CMPBIN_R_GRAPH;
    }
    return CMPBIN_R_OK;
}
