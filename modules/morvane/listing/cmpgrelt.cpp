// The output-table frame of the compiler module's listings (cmpgrelt.h).
#include "modules/morvane/listing/cmpgrelt.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"

namespace cmpgrelt {

namespace {

// Writes output tables and factoid lists through keyed method calls on the output manager, with
// the arguments packed into attribute records. A table is created first, then gets its columns, is
// opened with a template, takes rows and is ended; the order matters because each step uses
// handles stored by an earlier one. Columns are bound to cell buffers by address and a row call
// passes no values, so the caller fills the buffers before each row. A negative status is reported
// and answered as false.
CMPGRELTATTR record(uint16_t key, uint8_t type) {
    CMPGRELTATTR a{};
    a.key = key;
    a.type = type;
    return a;
}

// Does nothing when the context has no step or the step has no status word.
void setStatusWord(GCMP *ctx) {
    if (CMPSTEP *st = cmpstep_of(ctx); st && st->status) *st->status = 1;
}

void *listHandle() { return reinterpret_cast<void *>(hostSvc39_116(0)); }

}  // namespace

// The record keeps the caller's pointer, so the bytes must stay valid until the call that uses the
// record is over.
CMPGRELTATTR bytes(uint16_t key, const char *text, int64_t len) {
    CMPGRELTATTR a = record(key, CMPGRELT_BYTES);
    a.length = len;
    a.bytes = text;
    return a;
}
CMPGRELTATTR integer(uint16_t key, int32_t value) {
    CMPGRELTATTR a = record(key, CMPGRELT_INT);
    a.value = value;
    return a;
}
// With a null handle the record serves as an answer slot: create and factoids read the new object
// back from its value.
CMPGRELTATTR object(uint16_t key, void *handle) {
    CMPGRELTATTR a = record(key, CMPGRELT_OBJECT);
    a.value = reinterpret_cast<int64_t>(handle);
    return a;
}
CMPGRELTATTR cell(uint16_t key, void *buffer) {
    CMPGRELTATTR a = record(key, CMPGRELT_CELL);
    a.value = reinterpret_cast<int64_t>(buffer);
    return a;
}
CMPGRELTATTR text(uint16_t key, const void *hosttext) {
    CMPGRELTATTR a = record(key, CMPGRELT_TEXT);
    a.value = reinterpret_cast<int64_t>(hosttext);
    return a;
}
CMPGRELTATTR character(uint16_t key, char c) {
    CMPGRELTATTR a = record(key, CMPGRELT_CHAR);
    // Through unsigned char, so a byte such as 0xE9 is stored as 233 and not as a negative number
    // where char is signed.
    a.value = static_cast<unsigned char>(c);
    return a;
}

Text::Text(const std::string &s)
    : t_(reinterpret_cast<void *>(hostTextNew(s.data(), static_cast<int64_t>(s.size())))) {}
Text::Text(int group, int number) : t_(reinterpret_cast<void *>(hostMsgText(group, number))) {}
Text::~Text() {
    if (t_) hostMemFree(t_);
}

void *manager() {
    void *out = reinterpret_cast<void *>(hostOutputObject(0));
    if (!out) return nullptr;
    intptr_t mgr = mcn_methodcall(out, nullptr, 147, reinterpret_cast<intptr_t>("grelt"),
                                  reinterpret_cast<intptr_t>("manager"));
    // A null answer and the no-method status both come back as null, so callers have one case to
    // test.
    return mgr && mgr != static_cast<intptr_t>(MCN_E_NOMETHOD) ? reinterpret_cast<void *>(mgr) : nullptr;
}

// The result is cut to 32 bits so that failed() can test its sign.
int32_t call(void *object, uint32_t key, CMPGRELTATTR *recs, int n) {
    return static_cast<int32_t>(mcn_methodcall(object, nullptr, key, n, reinterpret_cast<intptr_t>(recs)));
}

void fail(GCMP *ctx, int32_t status, bool withHandle) {
    // Widened through uint32_t to avoid sign extension: with a 64-bit intptr_t, status -1 is
    // passed as 4294967295.
    hostStatusReport(withHandle ? listHandle() : nullptr, static_cast<intptr_t>(static_cast<uint32_t>(status)));
    setStatusWord(ctx);
}

bool Table::create(const char *name, void *label) {
    mgr_ = manager();
    if (!mgr_) {
        fail(ctx_, static_cast<int32_t>(MCN_E_NOMETHOD), withHandle_);
        return false;
    }
    Text nameText{std::string(name)};
    // The third record is the answer slot for the table handle, which is why recs[2] is read after
    // the call.
    CMPGRELTATTR recs[] = {bytes(143, "grelt", 5), bytes(146, "data", 4), object(144, nullptr),
                           integer(148, -1),        text(296, label),      text(138, nameText.get())};
    const int32_t st = call(mgr_, 147, recs, 6);
    // A call that succeeds but leaves no handle counts as a failure too, and is reported as an
    // invalid argument because st itself holds no error.
    if (failed(st) || !recs[2].value) {
        fail(ctx_, failed(st) ? st : static_cast<int32_t>(QK_E_INVALIDARG), withHandle_);
        return false;
    }
    table_ = reinterpret_cast<void *>(recs[2].value);
    return true;
}

bool Table::textColumn(const char *name, void *label, char *cellbuf, int32_t width) {
    Text nameText{std::string(name)};
    // The width goes out negated, as for the text columns of cmpgrelt_defcol: a width of 40 is
    // sent as -40.
    CMPGRELTATTR recs[] = {text(138, nameText.get()), text(296, label), cell(285, cellbuf), integer(289, -width),
                           integer(103, 6)};
    const int32_t st = call(table_, 338, recs, 5);
    if (failed(st)) fail(ctx_, st, withHandle_);
    return !failed(st);
}

bool Table::column(const char *name, void *label, const char *letter, void *cellbuf) {
    if (cmpgrelt_defcol(table_, label, name, letter, cellbuf) == 0) return true;
    // cmpgrelt_defcol has already reported the status but has no context, so only the status word
    // is left to set; calling fail() here would report twice.
    if (CMPSTEP *st = cmpstep_of(ctx_); st && st->status) *st->status = 1;
    return false;
}

bool Table::open(const char *templ) {
    int32_t st = call(table_, 298, nullptr, 0);
    if (failed(st)) {
        fail(ctx_, st, withHandle_);
        return false;
    }
    Text templText{std::string(templ)};
    // Record 0 receives the output handle, kept in out_ for end(); record 1 names the table to be
    // put out.
    CMPGRELTATTR recs[] = {object(0, nullptr), object(0, table_), text(339, templText.get())};
    st = call(mgr_, 422, recs, 3);
    if (failed(st)) {
        fail(ctx_, st, withHandle_);
        return false;
    }
    out_ = reinterpret_cast<void *>(recs[0].value);
    return true;
}

bool Table::row() {
    const int32_t st = call(table_, 329, nullptr, 0);
    if (failed(st)) fail(ctx_, st, withHandle_);
    return !failed(st);
}

// Ends the table first and then, through the manager, the output that open() started; a failure in
// the first call leaves the second undone.
bool Table::end() {
    int32_t st = call(table_, 299, nullptr, 0);
    if (failed(st)) {
        fail(ctx_, st, withHandle_);
        return false;
    }
    CMPGRELTATTR recs[] = {object(0, out_)};
    st = call(mgr_, 428, recs, 1);
    if (failed(st)) {
        fail(ctx_, st, withHandle_);
        return false;
    }
    return true;
}

// Needs no Table object: it finds the manager, creates the list, adds n items and ends it in one
// go. labels and values must both have n elements. The first failure stops the work, so later
// items are not added.
bool factoids(GCMP *ctx, const char *name, const char *templ, void *title, const std::string *labels,
              const int32_t *values, size_t n) {
    void *mgr = manager();
    if (!mgr) {
        fail(ctx, static_cast<int32_t>(MCN_E_NOMETHOD));
        return false;
    }
    Text nameText{std::string(name)}, templText{std::string(templ)};
    CMPGRELTATTR recs[] = {bytes(143, "grelt", 5),     bytes(146, "factoid", 7),     object(144, nullptr),
                           integer(148, -1),            text(339, templText.get()), text(138, nameText.get()),
                           text(267, title)};
    int32_t st = call(mgr, 147, recs, 7);
    if (failed(st) || !recs[2].value) {
        fail(ctx, failed(st) ? st : static_cast<int32_t>(QK_E_INVALIDARG));
        return false;
    }
    void *list = reinterpret_cast<void *>(recs[2].value);
    for (size_t i = 0; i < n; ++i) {
        Text label{labels[i]};
        // The last number cycles through 1 to 5: item 0 gets 1, item 4 gets 5 and item 5 gets 1
        // again.
        CMPGRELTATTR item[] = {text(296, label.get()), integer(287, values[i]),
                               integer(376, static_cast<int32_t>(i % 5 + 1))};
        st = call(list, 164, item, 3);
        if (failed(st)) {
            fail(ctx, st);
            return false;
        }
    }
    st = call(list, 299, nullptr, 0);
    if (failed(st)) fail(ctx, st);
    return !failed(st);
}

size_t append(char *cellbuf, size_t room, const char *fmt, ...) {
    size_t used = strnlen(cellbuf, room);
    // No room for even one more character before the NUL, so the cell stays as it is.
    if (used + 1 >= room) return used;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(cellbuf + used, room - used, fmt, ap);
    va_end(ap);
    // A formatting error restores the old end of the text, dropping anything partly written.
    if (n < 0) {
        cellbuf[used] = 0;
        return used;
    }
    // vsnprintf answers the length it wanted, not what fitted. With room 257, 250 bytes used and
    // 20 to add, 6 are written and the answer is min(256, 270) = 256.
    return std::min(room - 1, used + static_cast<size_t>(n));
}

}  // namespace cmpgrelt

// Only the first character of letter counts. Letters c, t, l and p make text columns, those in
// kNumeric make numeric ones, and a null or unknown letter is refused. The status word is left to
// the caller.
extern "C" int cmpgrelt_defcol(void *table, void *label, const char *name, const char *letter, void *cellbuf) {
    using namespace cmpgrelt;
    struct Numeric {
        char letter;
        int32_t width, display, type;
    };
    static constexpr Numeric kNumeric[] = {{'s', 5, 2, 5}, {'n', 8, 89, 5}, {'g', 12, 89, 5},
                                           {'i', 6, 0, 3}, {'d', 3, 0, 3},  {'L', 6, 0, 4}};
    const char l = letter ? letter[0] : 0;
    Text nameText{std::string(name ? name : "")};
    // Six is the most either branch uses: a p column and a numeric column each fill all of them,
    // the other text columns five.
    CMPGRELTATTR recs[6];
    int n = 0;
    if (l == 'c' || l == 't' || l == 'l' || l == 'p') {
        // Declared outside the if so that the host text lives until the call below has used it.
        Text format{std::string("PVALUE")};
        if (l == 'p') recs[n++] = text(340, format.get());
        recs[n++] = text(138, nameText.get());
        recs[n++] = text(296, label);
        recs[n++] = cell(285, cellbuf);
        // Letter l gives the wide column of 256, the other text letters 32.
        recs[n++] = integer(289, l == 'l' ? -256 : -32);
        recs[n++] = integer(103, l == 'p' ? 5 : 6);
        const int32_t st = call(table, 338, recs, n);
        if (failed(st)) hostStatusReport(nullptr, static_cast<intptr_t>(static_cast<uint32_t>(st)));
        return failed(st) ? 1 : 0;
    }
    for (const Numeric &k : kNumeric) {
        if (k.letter != l) continue;
        recs[n++] = integer(272, k.width);
        recs[n++] = integer(270, k.display);
        recs[n++] = text(138, nameText.get());
        recs[n++] = text(296, label);
        recs[n++] = cell(285, cellbuf);
        recs[n++] = integer(103, k.type);
        const int32_t st = call(table, 338, recs, n);
        if (failed(st)) hostStatusReport(nullptr, static_cast<intptr_t>(static_cast<uint32_t>(st)));
        return failed(st) ? 1 : 0;
    }
    hostStatusReport(nullptr, static_cast<intptr_t>(QK_E_INVALIDARG));
    return 1;
}
