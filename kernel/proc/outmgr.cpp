// outmgr.cpp - the output object of a procedure, its output manager and the
// output tables the manager makes, rendered as listing text.
//
//   335/27 (0)   the procedure's output object: an object whose method tables
//                the module glue's mcn_methodcall searches (first word: the
//                first table; a table: next table at word 1, buckets at word 2,
//                the bucket mask at byte 128; a node: next, value, descriptor,
//                key at byte 24; a descriptor: the function, an extra int at 16)
//
// Methods are called as method(object, value, extra, count, records): the
// records are the 32-byte attribute records of kernel/README.md ("Output
// tables").  The output object's 147 (a = "grelt", b = "manager") answers
// the output manager.  The manager: 147 makes a table ("data") or a factoid
// list ("factoid"), 422 starts a table's output under a template, 428
// releases it, 446/447 open and close a titled text section, 358 writes a
// title line (key 577), held until what follows decides its stream; 435
// starts a new page of an output instance (its rows so far, a blank line);
// 438 and 439 answer 0.  A
// table: 338 defines a column bound to a cell buffer, 298 closes the
// definitions, 329 adds a row from the cells, 355 prints the rows held so
// far (the label with the first of them), 299 ends the
// data and prints the table (the rows a flush has not printed yet), 4
// releases the object.  A factoid list: 164
// adds an item, 299 prints the list.  An unknown key is 0x80008001 (the
// module glue's answer).
//
// The step owns what its manager makes: a table or list (147) and an
// output instance (422) the module has not released (4, 428) when the step
// ends are freed then, so a module that stops half-way (or never releases
// its tables) leaves nothing behind.
//
// For tests, two options of the job: GRELTTRACE=1 writes every call as a
// log line "grelt: KEY ..." before it runs; GRELTFAIL=n makes the n-th call
// of the step (counting from 1) fail with QK_E_NOMEM.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

using Method = intptr_t (*)(void *object, void *value, int32_t extra, intptr_t a, intptr_t b);

struct Descriptor {
    Method fn;
    void *unused;
    int32_t extra;
    int32_t pad;
};
static_assert(offsetof(Descriptor, extra) == 16);

struct Node {
    Node *next;
    void *value;
    const Descriptor *desc;
    uint32_t key;
    uint32_t pad;
};
static_assert(offsetof(Node, key) == 24);

struct MethodTable {
    void *unused;
    MethodTable *next;
    Node **buckets;
    char gap[128 - 24];
    uint32_t mask;
};
static_assert(offsetof(MethodTable, mask) == 128);

// An object: its first word is its first method table.
struct OutObject {
    MethodTable *first;
};

// One attribute record of a method's argument array.
struct Attr {
    uint16_t key;
    uint8_t type;
    uint8_t reserved[5];
    int64_t value;
    int64_t length;
    const char *bytes;
};
static_assert(sizeof(Attr) == 32 && offsetof(Attr, value) == 8 && offsetof(Attr, length) == 16 &&
              offsetof(Attr, bytes) == 24);

constexpr int kTypeChar = 1, kTypeInt = 3, kTypeObject = 12, kTypeCell = 17, kTypeBytes = 20, kTypeText = 66;
constexpr QKStatus kNoMethod = 0x80008001u;

// A method table of several keys, each running fn with its key as extra.
template <size_t N> struct Table {
    MethodTable table{};
    Descriptor desc[N]{};
    Node nodes[N]{};
    Node *buckets[8]{};
    Table(Method fn, const uint32_t (&keys)[N]) {
        for (size_t i = 0; i < N; ++i) {
            desc[i] = {fn, nullptr, static_cast<int32_t>(keys[i]), 0};
            nodes[i] = {buckets[keys[i] & 7], nullptr, &desc[i], keys[i], 0};
            buckets[keys[i] & 7] = &nodes[i];
        }
        table.buckets = buckets;
        table.mask = 7;
    }
};

// Text of an attribute as the records carry it: a byte string, a host text
// object, or one character.
std::string attrText(const Attr &a) {
    if (a.type == kTypeBytes) return a.bytes && a.length > 0 ? std::string(a.bytes, static_cast<size_t>(a.length)) : "";
    if (a.type == kTypeText) {
        const auto *t = reinterpret_cast<const QKTextObj *>(a.value);
        return t && t->text ? std::string(t->text, static_cast<size_t>(std::max<int64_t>(t->length, 0))) : "";
    }
    if (a.type == kTypeChar) return std::string(1, static_cast<char>(a.value & 0xFF));
    return std::to_string(static_cast<int32_t>(a.value));
}

const Attr *find(const Attr *recs, intptr_t n, uint16_t key) {
    for (intptr_t i = 0; recs && i < n; ++i)
        if (recs[i].key == key) return &recs[i];
    return nullptr;
}

// Counts one call of the running step; false when this call is the one the
// job asked to fail.
bool countCall(uint32_t key, const Attr *recs, intptr_t n) {
    ProcState *ps = procActive();
    if (!ps || !ps->step) return true;
    const long number = ++ps->step->outputCalls;
    if (const ProcOption *o = procOption(ps, "GRELTTRACE"); o && o->text == "1") {
        std::string line = "grelt: " + std::to_string(key);
        for (intptr_t i = 0; recs && i < n; ++i) {
            line += " " + std::to_string(recs[i].key);
            if (recs[i].type == kTypeBytes || recs[i].type == kTypeText) line += "=\"" + attrText(recs[i]) + "\"";
            else if (recs[i].type == kTypeInt || recs[i].type == kTypeChar) line += "=" + attrText(recs[i]);
        }
        procLine(ps, 0, line);
    }
    if (const ProcOption *o = procOption(ps, "GRELTFAIL"); o && std::atol(o->text.c_str()) == number) return false;
    return true;
}

// A column of a table: its name, label, data-type code, width and cell.
struct Column {
    std::string name, label;
    int type = 6;
    int64_t width = 0;
    const void *cell = nullptr;
};

// A table or factoid list the manager made.
struct GreltObject {
    OutObject object{};
    bool factoid = false;
    std::string name, label, title;
    std::vector<Column> columns;
    bool defined = false;
    bool labelShown = false; // a flush printed the label with the rows so far
    std::vector<size_t> widths; // column widths printed so far: later rows align at least as wide
    std::vector<std::vector<std::string>> rows;
    std::vector<std::pair<std::string, std::string>> items;
    bool report = false;  // a report on the run: its lines are the log's (kReportTemplates)
    std::string heading;  // the title line it took (358) to print with it
};

// The templates of the reports a step writes about its run rather than the
// output its program asked for (the missing values it made): printed with
// the log's lines, the title line before them included, so that a host
// that keeps two streams shows them with the messages of the run.
constexpr const char *kReportTemplates[] = {"cmp.MissingValues"};

bool reportTemplate(const std::string &templ) {
    for (const char *t : kReportTemplates)
        if (templ == t) return true;
    return false;
}

// One line of a table or list: the listing's, or the log's for a report.
void emit(const GreltObject &t, const std::string &line) {
    if (!t.report) {
        procListLine(line);
        return;
    }
    if (ProcState *ps = procActive()) procLogLine(ps, line);
}

// Rows a table holds before it prints them.
constexpr size_t kRowBatch = 1024;

GreltObject *objectOf(void *o) { return reinterpret_cast<GreltObject *>(o); }

// Hands obj to the running step, which frees it with `release` at its end
// unless the module released it before (disown).  Without a step the
// caller alone releases it.
bool ownByStep(void (*release)(void *), void *obj) {
    ProcState *ps = procActive();
    if (!ps) return true;
    std::lock_guard g(ps->mu);
    if (!ps->step) return true;
    try {
        ps->step->cleanups.emplace_back(release, obj);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void disown(void *obj) {
    ProcState *ps = procActive();
    if (!ps) return;
    std::lock_guard g(ps->mu);
    if (!ps->step) return;
    auto &c = ps->step->cleanups;
    for (auto it = c.begin(); it != c.end(); ++it)
        if (it->second == obj) {
            c.erase(it);
            return;
        }
}

void releaseTable(void *o) { delete objectOf(o); }

std::string cellText(const Column &c) {
    if (!c.cell) return {};
    switch (c.type) {
    case 3: {
        int32_t v;
        std::memcpy(&v, c.cell, sizeof v);
        return std::to_string(v);
    }
    case 4: {
        int64_t v;
        std::memcpy(&v, c.cell, sizeof v);
        return std::to_string(v);
    }
    case 5: {
        double v;
        std::memcpy(&v, c.cell, sizeof v);
        if (std::isnan(v)) return ".";
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.12g", v);
        return buf;
    }
    case 20: {
        // A varying text cell: a reserved word, the length, the bytes.
        struct Varying {
            int64_t reserved, length;
            const char *bytes;
        } v;
        std::memcpy(&v, c.cell, sizeof v);
        return v.bytes && v.length > 0 ? std::string(v.bytes, static_cast<size_t>(std::min(v.length, c.width > 0 ? c.width : v.length)))
                                        : "";
    }
    default: {
        const char *p = static_cast<const char *>(c.cell);
        const size_t room = static_cast<size_t>(c.width > 0 ? c.width : 256);
        size_t n = 0;
        while (n < room && p[n]) ++n;
        // Cells are blank-padded: the blanks are no part of the text.
        while (n > 0 && p[n - 1] == ' ') --n;
        return std::string(p, n);
    }
    }
}

std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Prints a table: its label, the column labels when any is set, the rows
// with columns aligned (numbers to the right).
void printTable(GreltObject &t) {
    const bool first = t.widths.empty(); // nothing of the table printed yet
    if (!t.heading.empty()) emit(t, t.heading);
    t.heading.clear();
    if (!t.label.empty() && !t.labelShown) emit(t, t.label);
    t.labelShown = true;
    std::vector<size_t> width = t.widths;
    width.resize(t.columns.size(), 0);
    std::vector<std::string> head;
    bool anyHead = false;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        head.push_back(t.columns[i].label);
        anyHead = anyHead || !t.columns[i].label.empty();
    }
    auto widen = [&](const std::vector<std::string> &r) {
        for (size_t i = 0; i < r.size() && i < width.size(); ++i) width[i] = std::max(width[i], r[i].size());
    };
    if (anyHead) widen(head);
    for (const auto &r : t.rows) widen(r);
    t.widths = width;
    auto line = [&](const std::vector<std::string> &r) {
        std::string out;
        for (size_t i = 0; i < r.size(); ++i) {
            const std::string pad(width[i] - std::min(width[i], r[i].size()), ' ');
            if (i) out += "  ";
            const bool number = t.columns[i].type != 6 && t.columns[i].type != 20;
            out += number ? pad + r[i] : r[i] + pad;
        }
        emit(t, trimRight(out));
    };
    if (anyHead && first) line(head);
    for (const auto &r : t.rows) line(r);
}

void printFactoids(GreltObject &f) {
    if (!f.heading.empty()) emit(f, f.heading);
    f.heading.clear();
    if (!f.title.empty()) emit(f, f.title);
    else if (!f.label.empty()) emit(f, f.label);
    for (const auto &[label, value] : f.items) emit(f, "  " + label + ": " + value);
}

intptr_t objectMethod(void *o, void *, int32_t key, intptr_t n, intptr_t r) {
    const auto *recs = reinterpret_cast<const Attr *>(r);
    if (!countCall(static_cast<uint32_t>(key), recs, n)) return QK_E_NOMEM;
    GreltObject *t = objectOf(o);
    switch (key) {
    case 338: {
        if (t->factoid || t->defined) return QK_E_INVALIDARG;
        Column c;
        for (intptr_t i = 0; i < n; ++i) {
            const Attr &a = recs[i];
            switch (a.key) {
            case 138: c.name = attrText(a); break;
            case 296: c.label = attrText(a); break;
            case 285: c.cell = reinterpret_cast<const void *>(a.value); break;
            case 289: c.width = -static_cast<int32_t>(a.value); break;
            case 103: c.type = static_cast<int32_t>(a.value); break;
            default: break;
            }
        }
        if (!c.cell) return QK_E_INVALIDARG;
        t->columns.push_back(std::move(c));
        return 0;
    }
    case 298:
        t->defined = true;
        return 0;
    case 329: {
        if (t->factoid || !t->defined) return QK_E_INVALIDARG;
        std::vector<std::string> row;
        for (const Column &c : t->columns) row.push_back(cellText(c));
        t->rows.push_back(std::move(row));
        // A long table is printed in batches as it grows, so its rows are
        // never all held at once; later batches keep the widths so far.
        if (t->rows.size() >= kRowBatch) {
            printTable(*t);
            t->rows.clear();
        }
        return 0;
    }
    case 164: {
        if (!t->factoid) return QK_E_INVALIDARG;
        const Attr *label = find(recs, n, 296), *value = find(recs, n, 287);
        t->items.emplace_back(label ? attrText(*label) : "", value ? attrText(*value) : "");
        return 0;
    }
    case 299:
        if (t->factoid) printFactoids(*t);
        else printTable(*t);
        t->rows.clear();
        t->items.clear();
        return 0;
    case 355:
        // A flush prints the rows held so far; the label only once.
        if (!t->factoid && !t->rows.empty()) {
            printTable(*t);
            t->rows.clear();
        }
        return 0;
    case 4:
        // A report released before it printed still shows its title.
        if (!t->heading.empty()) emit(*t, t->heading);
        disown(t);
        delete t;
        return 0;
    default: return kNoMethod;
    }
}

constexpr uint32_t kObjectKeys[] = {338, 298, 329, 164, 299, 355, 4};
MethodTable *objectTable() {
    static Table<std::size(kObjectKeys)> t(objectMethod, kObjectKeys);
    return &t.table;
}

// An output instance of a table under a template (422 to 428).
struct OutputInstance {
    GreltObject *table;
    std::string templ;
};

void releaseInstance(void *o) { delete static_cast<OutputInstance *>(o); }

intptr_t managerMethod(void *, void *, int32_t key, intptr_t n, intptr_t r) {
    // 439 takes the step's own pairs (address, count), not attribute records.
    if (key == 439) return countCall(439, nullptr, 0) ? 0 : QK_E_NOMEM;
    auto *recs = reinterpret_cast<Attr *>(r);
    if (!countCall(static_cast<uint32_t>(key), recs, n)) return QK_E_NOMEM;
    switch (key) {
    case 147: {
        const Attr *kind = find(recs, n, 146), *handle = find(recs, n, 144);
        if (!kind || !handle) return QK_E_INVALIDARG;
        const std::string k = attrText(*kind);
        if (k != "data" && k != "factoid") return QK_E_INVALIDARG;
        auto *t = new (std::nothrow) GreltObject;
        if (!t) return QK_E_NOMEM;
        if (!ownByStep(releaseTable, t)) {
            delete t;
            return QK_E_NOMEM;
        }
        t->object.first = objectTable();
        t->factoid = k == "factoid";
        if (const Attr *a = find(recs, n, 138)) t->name = attrText(*a);
        if (const Attr *a = find(recs, n, 296)) t->label = attrText(*a);
        if (const Attr *a = find(recs, n, 267)) t->title = attrText(*a);
        if (const Attr *a = find(recs, n, 339); a && reportTemplate(attrText(*a))) {
            t->report = true;
            // The title line written just before it heads the report.
            if (ProcState *ps = procActive()) {
                LogLine title;
                if (sessionTakeHeld(ps->k, title)) t->heading = std::move(title.text);
            }
        }
        for (intptr_t i = 0; i < n; ++i)
            if (recs[i].key == 144) recs[i].value = reinterpret_cast<int64_t>(&t->object);
        return 0;
    }
    case 422: {
        // Records: the output instance to fill, the table, the template.
        if (n < 3 || recs[0].type != kTypeObject || recs[1].type != kTypeObject || !recs[1].value) return QK_E_INVALIDARG;
        auto *out = new (std::nothrow) OutputInstance{objectOf(reinterpret_cast<void *>(recs[1].value)), attrText(recs[2])};
        if (!out) return QK_E_NOMEM;
        if (!ownByStep(releaseInstance, out)) {
            delete out;
            return QK_E_NOMEM;
        }
        recs[0].value = reinterpret_cast<int64_t>(out);
        return 0;
    }
    case 428:
        if (n < 1 || recs[0].type != kTypeObject) return QK_E_INVALIDARG;
        disown(reinterpret_cast<void *>(recs[0].value));
        delete reinterpret_cast<OutputInstance *>(recs[0].value);
        return 0;
    case 446:
        if (const Attr *label = find(recs, n, 296); label && !attrText(*label).empty()) procSectionOpen(attrText(*label));
        return 0;
    case 447:
        procSectionClose();
        return 0;
    case 358:
        // Held: the output that follows decides its stream.
        if (const Attr *text = find(recs, n, 577)) procListTitle(attrText(*text));
        return 0;
    case 435: {
        // A new page of a table's output: the rows held so far, then a
        // blank line (as the listing's own new page shows).
        if (n >= 1 && recs[0].type == kTypeObject && recs[0].value) {
            GreltObject *t = reinterpret_cast<OutputInstance *>(recs[0].value)->table;
            if (t && !t->factoid && !t->rows.empty()) {
                printTable(*t);
                t->rows.clear();
            }
            procListLine("");
        }
        return 0;
    }
    case 438: return 0;
    default: return kNoMethod;
    }
}

constexpr uint32_t kManagerKeys[] = {147, 422, 428, 446, 447, 358, 435, 438, 439};

struct Manager {
    OutObject object{};
    Manager() {
        static Table<std::size(kManagerKeys)> t(managerMethod, kManagerKeys);
        object.first = &t.table;
    }
};

Manager &manager() {
    static Manager m;
    return m;
}

intptr_t findManager(void *, void *, int32_t, intptr_t a, intptr_t b) {
    const char *ka = reinterpret_cast<const char *>(a);
    const char *kb = reinterpret_cast<const char *>(b);
    if (ka && kb && std::strcmp(ka, "grelt") == 0 && std::strcmp(kb, "manager") == 0)
        return reinterpret_cast<intptr_t>(&manager().object);
    return 0;
}

constexpr uint32_t kOutputKeys[] = {147};

struct Output {
    OutObject object{};
    Output() {
        static Table<std::size(kOutputKeys)> t(findManager, kOutputKeys);
        object.first = &t.table;
    }
};

void *outputObject(intptr_t) {
    static Output out;
    return &out.object;
}

// An output object of a module's own record (39/318 with the kind, 1 for
// a text output, and flags, none taken): a journal writing to the session
// log, given back by its release entry.  Null for another kind.
void releaseOutput(QKHostOutput *out) {
    if (!out) return;
    if (out->jnl && out->jnl->destroy) out->jnl->destroy(out->jnl);
    delete out;
}

QKHostOutput *outputNew(intptr_t kind, intptr_t) {
    ProcState *ps = procActive();
    Kernel *k = ps ? ps->k : nullptr;
    if (kind != 1 || !k) return nullptr;
    auto *out = new (std::nothrow) QKHostOutput{};
    if (!out) return nullptr;
    QKJournalParams params{};
    params.size = sizeof params;
    out->jnl = journalCreate(k, &params, U"Output", false);
    out->release = releaseOutput;
    if (!out->jnl) {
        delete out;
        return nullptr;
    }
    return out;
}

} // namespace

const std::vector<SlotEntry> &procOutputEntries() {
    static const std::vector<SlotEntry> e = {slot(335, 27, outputObject), slot(39, 318, outputNew)};
    return e;
}

} // namespace qkk
