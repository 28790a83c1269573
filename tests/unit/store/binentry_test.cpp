// Binary program entries: a program written, read into another compiler
// without its source and written again gives the same records (every record
// type, DO loops with WHILE, UNTIL and several specifications, arrays in
// both layouts, the oldest statement layout); damaged entries are refused
// with a message naming the record; what the format cannot hold is refused
// before anything is written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpdorec.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "runtime/cmpfunc.h"
#include "runtime/cmpsubprog.h"
#include "store/cmpbin.h"
#include "store/cmpbinlayout.h"
#include "store/cmpoutx.h"
#include "store/cmpsymsize.h"
#include "store/cmpxml.h"
#include "tests/compiler_test.h"

namespace {

struct Rec {
    int type;
    std::vector<uint8_t> data;
    bool operator==(const Rec &o) const { return type == o.type && data == o.data; }
};

// An entry kept in memory: written records, and a read position.
struct Memory {
    std::vector<Rec> recs;
    size_t at = 0;
    static int write(void *arg, int type, const void *data, int64_t len) {
        auto *m = static_cast<Memory *>(arg);
        const auto *p = static_cast<const uint8_t *>(data);
        m->recs.push_back({type, std::vector<uint8_t>(p, p + len)});
        return 0;
    }
    static int read(void *arg, int *type, const void **data, int64_t *len) {
        auto *m = static_cast<Memory *>(arg);
        if (m->at >= m->recs.size()) return 1;
        const Rec &r = m->recs[m->at++];
        *type = r.type;
        *data = r.data.data();
        *len = static_cast<int64_t>(r.data.size());
        return 0;
    }
    CMPBINIO io() { return CMPBINIO{this, write, read}; }
};

int32_t get32(const std::vector<uint8_t> &d, size_t at) {
    int32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}
void put32(std::vector<uint8_t> &d, size_t at, int32_t v) { std::memcpy(d.data() + at, &v, 4); }
void put16(std::vector<uint8_t> &d, size_t at, int16_t v) { std::memcpy(d.data() + at, &v, 2); }

std::string diff(const Rec &a, const Rec &b) {
    std::string t = "lengths " + std::to_string(a.data.size()) + "/" + std::to_string(b.data.size());
    for (size_t i = 0; i < a.data.size() && i < b.data.size(); i++)
        if (a.data[i] != b.data[i]) t += ", byte " + std::to_string(i) + ": " + std::to_string(a.data[i]) + "/" + std::to_string(b.data[i]);
    return t;
}

class BinEntry : public testkit::CompilerTest {
protected:
    void SetUp() override {
        startHost(true);
        ASSERT_FALSE(HasFatalFailure());
        qkextent(h);
    }
    void TearDown() override {
        CompilerTest::TearDown();
        Exported_QKHandle = nullptr;
    }
    // The records of a parsed compiler's program.
    Memory written(QKCMP *obj, int hide = 0, int *version = nullptr) {
        Memory m;
        CMPBINIO io = m.io();
        EXPECT_EQ(cmpoutbin(obj->gcmp, &io, hide, version), CMPBIN_W_OK) << logText();
        return m;
    }
    // A new compiler with the entry read in (after its header) and then the
    // parse ended; the reader's result in *rc.
    QKCMP *loaded(Memory &m, int version, int *rc) {
        QKCMP *c = anotherCompiler();
        static const QKChar kEmpty[] = {0};
        EXPECT_EQ(wordOf<int (*)(QKCMP *, const QKChar *, int)>(c, QKCMPW_qkcmp_push2)(c, kEmpty, 0), 0);
        m.at = 1;
        CMPBINIO io = m.io();
        *rc = gencmpfun(c->gcmp, &io, version, "the test entry", nullptr);
        if (*rc == CMPBIN_R_OK) EXPECT_EQ(wordOf<int (*)(QKCMP *)>(c, QKCMPW_qkcmp_pars)(c), 0) << logText();
        return c;
    }
};

const char *const kPrograms[] = {
    // DO loops: WHILE, UNTIL, several specifications, an index with both.
    "t = 0; do i = 1, 3, 5 to 9 by 2; t = t + i; end;\n"
    "n = 0; do until (n >= 4); n = n + 1; end;\n"
    "k = 0; do j = 1 to 10 while (k < 20); k = k + j; end;\n"
    "do while (k > 0); k = k - 7; end;\n",
    // Arrays, character values, literals, SELECT, labels and jumps.
    "array m[2,3] (1 2 3 4 5 6); array c[2] $ 4 ('ab' 'xyz');\n"
    "length s $ 12; s = 'hello'; p = m[2,3] * 2;\n"
    "select (p); when (12) w = 'twelve'; otherwise w = 'other'; end;\n"
    "if p > 100 then goto skip; q = p / 2;\n"
    "skip: r = round(q, 1) + lag2(p); put 'text' p= r= s= c[1]=;\n",
    // Labels and formats of symbols, retained initial values, LINK.
    "retain acc 5; label acc = 'Accumulated'; format acc 8.2;\n"
    "acc = acc + 1; link sub1; return; sub1: z = acc * 10; return;\n",
};

// write(read(write(P))) == write(P), record for record.
TEST_F(BinEntry, RoundTripGivesTheSameRecords) {
    for (const char *src : kPrograms) {
        QKCMP *a = anotherCompiler(src);
        Memory first = written(a);
        ASSERT_GT(first.recs.size(), 1u) << src;
        EXPECT_TRUE(cmpbin_isheader(first.recs[0].type, first.recs[0].data.data(),
                                    static_cast<int64_t>(first.recs[0].data.size())));
        int rc = -1;
        QKCMP *b = loaded(first, CMPBIN_V701, &rc);
        ASSERT_EQ(rc, CMPBIN_R_OK) << src << logText();
        Memory second = written(b);
        auto types = [](const Memory &m) {
            std::string t;
            for (const Rec &r : m.recs) {
                t += std::to_string(r.type);
                if (r.type == CMPBIN_SYMNAME) t += std::string("(") + reinterpret_cast<const char *>(r.data.data()) + ")";
                t += " ";
            }
            return t;
        };
        ASSERT_EQ(types(second), types(first)) << src;
        for (size_t i = 0; i < first.recs.size(); i++)
            EXPECT_TRUE(first.recs[i] == second.recs[i]) << src << ": record " << i << " type " << first.recs[i].type
                                                         << " " << diff(first.recs[i], second.recs[i]);
    }
}

// A compiler of four worker threads reads the loops into every thread's
// loop record and writes the same records again.
TEST_F(BinEntry, LoopsOfEveryWorkerThread) {
    Memory first = written(anotherCompiler(kPrograms[0]));
    makeCompiler(4);
    ASSERT_NE(cmp, nullptr);
    static const QKChar kEmpty[] = {0};
    ASSERT_EQ(wordOf<int (*)(QKCMP *, const QKChar *, int)>(cmp, QKCMPW_qkcmp_push2)(cmp, kEmpty, 0), 0);
    first.at = 1;
    CMPBINIO io = first.io();
    ASSERT_EQ(gencmpfun(cmp->gcmp, &io, CMPBIN_V701, "the test entry", nullptr), CMPBIN_R_OK) << logText();
    ASSERT_EQ(wordOf<int (*)(QKCMP *)>(cmp, QKCMPW_qkcmp_pars)(cmp), 0) << logText();
    int loops = 0;
    for (CMPSTMT *st = cmp->gcmp->cs->sthead[0]; st; st = st->next) {
        if (!st->dorecs) continue;
        loops++;
        const auto *d = static_cast<const CMPDOREC *>(st->dorecs);
        for (int t = 1; t < 4; t++) {
            EXPECT_EQ(d[t].index, d[0].index);
            EXPECT_EQ(d[t].whileops, d[0].whileops);
            EXPECT_EQ(d[t].untilops, d[0].untilops);
            const CMPDOITER *a = d[0].iters, *b = d[t].iters;
            for (; a && b; a = a->next, b = b->next) {
                EXPECT_NE(a, b);
                EXPECT_EQ(a->startops, b->startops);
                EXPECT_EQ(a->to, b->to);
            }
            EXPECT_TRUE(!a && !b);
        }
    }
    EXPECT_EQ(loops, 4);
    Memory second = written(cmp);
    ASSERT_EQ(second.recs.size(), first.recs.size());
    for (size_t i = 0; i < first.recs.size(); i++) EXPECT_TRUE(first.recs[i] == second.recs[i]) << "record " << i;
}

// Every record type a program can make shows up in what is written.
TEST_F(BinEntry, EveryRecordTypeIsWritten) {
    std::vector<int> seen(64);
    for (const char *src : kPrograms)
        for (const Rec &r : written(anotherCompiler(src)).recs) seen[static_cast<size_t>(r.type)]++;
    for (int t : {CMPBIN_HEADER, CMPBIN_SYMBOL, CMPBIN_SYMNAME, CMPBIN_LITERAL, CMPBIN_INFO, CMPBIN_LABEL,
                  CMPBIN_INITVALS, CMPBIN_FORMAT, CMPBIN_ARRAY, CMPBIN_ELEMENTS, CMPBIN_STMT, CMPBIN_STMTTEXT,
                  CMPBIN_DO, CMPBIN_DOWHILE, CMPBIN_DOUNTIL, CMPBIN_DOSPEC, CMPBIN_DOSTART, CMPBIN_DOTO, CMPBIN_DOBY,
                  CMPBIN_OP})
        EXPECT_GT(seen[static_cast<size_t>(t)], 0) << "record type " << t;
}

// A hidden program keeps no statement text, and a load hides its source.
TEST_F(BinEntry, HiddenProgramHasNoText) {
    int version = 0;
    Memory m = written(anotherCompiler(kPrograms[1]), 1, &version);
    EXPECT_EQ(version, CMPBIN_V802);
    for (const Rec &r : m.recs) EXPECT_NE(r.type, CMPBIN_STMTTEXT);
    int rc = -1;
    QKCMP *b = loaded(m, CMPBIN_V802, &rc);
    ASSERT_EQ(rc, CMPBIN_R_OK) << logText();
    Memory again = written(b, 0, &version);
    EXPECT_EQ(version, CMPBIN_V802);
}

// A function body read from encoded rows is written hidden: no statement
// text, the hidden version.
TEST_F(BinEntry, AnEncodedFunctionBodyIsWrittenHidden) {
    QKCMP *a = anotherCompiler("function secret(x); return (x * 4217); endfunc; y = secret(1);\n");
    CMPFUNC *f = cmpfun_find("secret", 6, a->gcmp);
    ASSERT_TRUE(f && f->body);
    for (const uint8_t encoded : {0, 1}) {
        f->encoded = encoded;
        Memory m;
        CMPBINIO io = m.io();
        int version = 0;
        ASSERT_EQ(cmpoutbin_body(a->gcmp, f, &io, &version), CMPBIN_W_OK) << logText();
        EXPECT_EQ(version, encoded ? CMPBIN_V802 : CMPBIN_V701);
        bool text = false;
        for (const Rec &r : m.recs) text = text || r.type == CMPBIN_STMTTEXT;
        EXPECT_EQ(text, !encoded);
    }
}

// The older layouts: 48-byte array descriptors and, in an entry of no known
// version, 40-byte statements with 8-byte labels (blank: none).
TEST_F(BinEntry, OlderLayoutsAreRead) {
    QKCMP *a = anotherCompiler(kPrograms[1]);
    Memory m = written(a);
    Memory old;
    for (const Rec &r : m.recs) {
        Rec o = r;
        if (r.type == CMPBIN_ARRAY) {
            o.data.assign(48, 0);
            put32(o.data, 0, get32(r.data, 0));
            put16(o.data, 4, static_cast<int16_t>(get32(r.data, 4)));
            put16(o.data, 10, static_cast<int16_t>(get32(r.data, 12)));
            put16(o.data, 12, static_cast<int16_t>(r.data[10]));
            for (int i = 0; i < 6; i++) put16(o.data, 14 + 2 * i, static_cast<int16_t>(get32(r.data, 16 + 4 * i)));
            for (int i = 0; i < 5; i++) put16(o.data, 26 + 2 * i, static_cast<int16_t>(get32(r.data, 40 + 4 * i)));
        } else if (r.type == CMPBIN_STMT) {
            o.data.assign(r.data.begin(), r.data.begin() + 40);
            std::memset(o.data.data() + 24, ' ', 16);
            std::memcpy(o.data.data() + 24, r.data.data() + 24, strnlen(reinterpret_cast<const char *>(r.data.data() + 24), 8));
            std::memcpy(o.data.data() + 32, r.data.data() + 56, strnlen(reinterpret_cast<const char *>(r.data.data() + 56), 8));
        }
        old.recs.push_back(o);
    }
    int rc = -1;
    QKCMP *b = loaded(old, 0, &rc);
    ASSERT_EQ(rc, CMPBIN_R_OK) << logText();
    CMPSYM *mm = cmpsymfind(b->gcmp, "m", 1, 0);
    ASSERT_NE(mm, nullptr);
    ASSERT_EQ(mm->kind, 'a');
    const auto *arr = static_cast<const CMPARRAY *>(mm->value);
    EXPECT_EQ(arr->ndim, 2);
    EXPECT_EQ(arr->dim[0], 2u);
    EXPECT_EQ(arr->dim[1], 3u);
    EXPECT_EQ(arr->n, 6u);
    // The label "skip" came through its 8-byte field.
    bool found = false;
    for (CMPSTMT *st = b->gcmp->cs->sthead[0]; st; st = st->next)
        if (st->label.length == 4 && std::memcmp(st->label.text, "skip", 4) == 0) found = true;
    EXPECT_TRUE(found);
}

// Damaged entries: each is refused with the record named, nothing crashes.
TEST_F(BinEntry, DamagedEntriesAreRefused) {
    Memory good = written(anotherCompiler(kPrograms[1]));
    auto first = [&](int type) {
        for (size_t i = 0; i < good.recs.size(); i++)
            if (good.recs[i].type == type) return i;
        return good.recs.size();
    };
    struct Case {
        const char *what;
        int type;
        void (*damage)(std::vector<uint8_t> &);
    } cases[] = {
        {"symbol descriptor cut", CMPBIN_SYMBOL, [](std::vector<uint8_t> &d) { d.resize(20); }},
        {"name longer than its descriptor says", CMPBIN_SYMNAME, [](std::vector<uint8_t> &d) { d.insert(d.begin(), 'z'); }},
        {"more initial values than the count", CMPBIN_INITVALS, [](std::vector<uint8_t> &d) { d.resize(d.size() + 8); }},
        {"name without NUL", CMPBIN_SYMNAME, [](std::vector<uint8_t> &d) { d.back() = 'x'; }},
        {"numeric literal of 7 bytes", CMPBIN_LITERAL, [](std::vector<uint8_t> &d) { d.resize(7); }},
        {"array descriptor of 50 bytes", CMPBIN_ARRAY, [](std::vector<uint8_t> &d) { d.resize(50); }},
        {"array of a non-symbol", CMPBIN_ARRAY, [](std::vector<uint8_t> &d) { put32(d, 0, 99999); }},
        {"array of 7 dimensions", CMPBIN_ARRAY, [](std::vector<uint8_t> &d) { d[10] = 7; }},
        {"array count not the dimensions'", CMPBIN_ARRAY, [](std::vector<uint8_t> &d) { put32(d, 12, 1000); }},
        {"elements cut", CMPBIN_ELEMENTS, [](std::vector<uint8_t> &d) { d.resize(d.size() - 4); }},
        {"element of a non-symbol", CMPBIN_ELEMENTS, [](std::vector<uint8_t> &d) { put32(d, 0, -7); }},
        {"statement cut", CMPBIN_STMT, [](std::vector<uint8_t> &d) { d.resize(90); }},
        {"statement target unknown", CMPBIN_STMT, [](std::vector<uint8_t> &d) { put32(d, 4, 123456); }},
        {"text without NUL", CMPBIN_STMTTEXT, [](std::vector<uint8_t> &d) { d.back() = 'x'; }},
        {"operation count not its length", CMPBIN_OP, [](std::vector<uint8_t> &d) { d[22] = static_cast<uint8_t>(d[22] + 1); }},
        {"operation code unknown", CMPBIN_OP, [](std::vector<uint8_t> &d) { put16(d, 20, 999); }},
        {"operation argument unknown", CMPBIN_OP, [](std::vector<uint8_t> &d) { put32(d, 36, 77777); }},
        {"a second header", CMPBIN_HEADER, nullptr},
    };
    for (const Case &c : cases) {
        Memory m = good;
        const size_t i = first(c.type);
        ASSERT_LT(i, m.recs.size()) << c.what;
        if (c.damage) c.damage(m.recs[i].data);
        else {
            const Rec header = m.recs[0];
            m.recs.insert(m.recs.begin() + 3, header);
        }
        int rc = -1;
        loaded(m, CMPBIN_V701, &rc);
        EXPECT_EQ(rc, CMPBIN_R_READ) << c.what;
        const std::string named = "(type " + std::to_string(c.type) + ") of the test entry is damaged";
        EXPECT_TRUE(logged(named)) << c.what << "\n" << logText();
    }
}

// Symbols that each keep their own rule but add up to a data vector no
// machine has are refused, naming the entry, before anything is laid out: a
// matrix of 2^31 elements that keeps 32767 earlier copies of them.  A
// matrix of more than 2^31 elements is a damaged record.
TEST_F(BinEntry, DataVectorBeyondMemoryIsRefused) {
    Memory good = written(anotherCompiler("array m[2,2] / nosymbols; m[1,1] = _n_; x = lag(m[1,1]);"));
    size_t name = 0, matrix = 0;
    for (size_t i = 0; i < good.recs.size(); i++) {
        const Rec &r = good.recs[i];
        if (r.type == CMPBIN_SYMNAME && r.data.size() == 2 && r.data[0] == 'm') name = i;
        if (r.type == CMPBIN_MATRIX) matrix = i;
    }
    ASSERT_GT(name, 0u);
    ASSERT_GT(matrix, 0u);
    {
        Memory m = good;
        put16(m.recs[name - 1].data, cmpbin::kSymMaxLag, 32767);
        put32(m.recs[matrix].data, 8, INT32_MAX);
        int rc = -1;
        loaded(m, CMPBIN_V701, &rc);
        EXPECT_EQ(rc, CMPBIN_R_GRAPH);
        // (2^31 - 1) x 8 x 32768 bytes, and the program's other variables.
        EXPECT_TRUE(logged("ERROR: The data vector of the test entry would take 5629499531")) << logText();
        EXPECT_TRUE(logged(" bytes on 1 thread, more than the ")) << logText();
    }
    {
        Memory m = good;
        put32(m.recs[matrix].data, 8, INT32_MIN + 1);
        int rc = -1;
        loaded(m, CMPBIN_V701, &rc);
        EXPECT_EQ(rc, CMPBIN_R_READ);
        EXPECT_TRUE(logged("of the test entry is damaged: it holds more than 2^31 elements")) << logText();
    }
    // The entry as written loads.
    Memory m = good;
    int rc = -1;
    loaded(m, CMPBIN_V701, &rc);
    EXPECT_EQ(rc, CMPBIN_R_OK) << logText();
}

// What the format cannot hold is refused before a record is written.
TEST_F(BinEntry, RefusedPrograms) {
    QKCMP *big = anotherCompiler("big = 1;");
    std::vector<double> v(70000, 1.5);
    wordOf<void (*)(QKCMP *, CMPSYM *, const double *, int64_t)>(big, QKCMPW_qkcmp_symrinitn)(
        big, cmpsyms("big", 3, big->gcmp), v.data(), 70000);
    QKCMP *fn = anotherCompiler("function f(x); return (x + 1); endfunc; y = f(2);");
    struct Case {
        QKCMP *obj;
        const char *message;
    } cases[] = {{big, "has 70000 initial values; a program entry holds at most 65535"},
                 {fn, "FUNCTION or SUBROUTINE blocks"}};
    for (const Case &c : cases) {
        Memory m;
        CMPBINIO io = m.io();
        EXPECT_EQ(cmpoutbin(c.obj->gcmp, &io, 0, nullptr), CMPBIN_W_REFUSED) << c.message;
        EXPECT_TRUE(m.recs.empty()) << c.message;
        EXPECT_TRUE(logged(c.message)) << logText();
    }
}

// An operation keeps 16 bytes of its function's name: a name that two known
// functions begin with is an error, not the first of them; the whole name
// (record 15) finds the one meant.
TEST_F(BinEntry, SixteenByteNameOfTwoFunctions) {
    using namespace cmpbin;
    auto entry = [](bool whole) {
        Memory m;
        m.recs.push_back({CMPBIN_HEADER, std::vector<uint8_t>(CMPBIN_HEADER_TEXT, CMPBIN_HEADER_TEXT + 21)});
        std::vector<uint8_t> sym(kSymbolLen);
        sym[kSymNameLen] = 1;
        sym[kSymKind] = 'v';
        sym[kSymType] = 'n';
        sym[kSymSubtype] = 1;
        sym[kSymSize] = 8;
        m.recs.push_back({CMPBIN_SYMBOL, sym});
        m.recs.push_back({CMPBIN_SYMNAME, {'y', 0}});
        std::vector<uint8_t> st(kStmtLen);
        put32(st, kStTarget, 1);
        put32(st, kStTarget2, 1);
        put16(st, kStKind, 1);
        std::memcpy(st.data() + kStName, "ASSIGN  ", 8);
        put32(st, kStValue, -1);
        m.recs.push_back({CMPBIN_STMT, st});
        if (whole) {
            std::vector<uint8_t> fn(kFuncNameLen);
            std::memcpy(fn.data(), "ABCDEFGHIJKLMNOPQ2", 18);
            m.recs.push_back({CMPBIN_FUNCNAME, fn});
        }
        std::vector<uint8_t> op(kOpHeadLen);
        std::memcpy(op.data() + kOpName, "ABCDEFGHIJKLMNOP", 16);
        put16(op, kOpCode, 1000);
        put32(op, kOpSlots, 1);
        m.recs.push_back({CMPBIN_OP, op});
        return m;
    };
    static CMPHOSTNODE nodes[2] = {};
    for (bool whole : {false, true}) {
        QKCMP *c = anotherCompiler();
        static const QKChar kEmpty[] = {0};
        ASSERT_EQ(wordOf<int (*)(QKCMP *, const QKChar *, int)>(c, QKCMPW_qkcmp_push2)(c, kEmpty, 0), 0);
        CMPFUNCTAB *t = cmpfun_table(c->gcmp);
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < 2; i++) {
            nodes[i] = CMPHOSTNODE{};
            nodes[i].code = static_cast<int16_t>(1001 + i);
            std::snprintf(nodes[i].name, sizeof nodes[i].name, "ABCDEFGHIJKLMNOPQ%d", i + 1);
            nodes[i].next = t->hosthead;
            t->hosthead = &nodes[i];
        }
        Memory m = entry(whole);
        m.at = 1;
        CMPBINIO io = m.io();
        const int rc = gencmpfun(c->gcmp, &io, CMPBIN_V701, "the test entry", nullptr);
        if (!whole) {
            EXPECT_EQ(rc, CMPBIN_R_GRAPH);
            EXPECT_TRUE(logged("The operation name ABCDEFGHIJKLMNOP matches more than one function")) << logText();
        } else {
            ASSERT_EQ(rc, CMPBIN_R_OK) << logText();
            CMPSTMT *st = c->gcmp->cs->curstmt;
            ASSERT_NE(st, nullptr);
            ASSERT_NE(st->firstop, nullptr);
            EXPECT_EQ(st->firstop->code, 1002);
        }
        // The nodes are the test's: out of the table before the compiler goes.
        if (t->hosthead == &nodes[1]) t->hosthead = nodes[0].next;
    }
}

// A stored program of a program store (read before catalog entries) whose
// records are encoded is refused with a message, not read as text.
TEST_F(BinEntry, EncodedProgramStoreRecordsAreRefused) {
    char tmpl[] = "/tmp/qkbinentry-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    ASSERT_EQ(qkHostAssignLibref(h, "fz", dir.c_str()), QK_OK);
    int st = 0;
    CMPXML *w = cmpxml_replace("fz.pgms", 7, &st);
    ASSERT_NE(w, nullptr);
    cmpxml_resetRecord(w);
    cmpxml_setOwner(w, "ZUR", 3);
    cmpxml_setType(w, "Statement", 9);
    cmpxml_insertReset(w);
    cmpxml_setEncodingLength(w, 12);
    cmpxml_setXmlBuffer(w, "x7Fz09Qw2kLm", 12);
    EXPECT_EQ(cmpxml_writeRecord(w), 0);
    ASSERT_EQ(cmpxml_cleanup(w), 0);
    QKCMP *c = anotherCompiler();
    CMPXML *r = cmpxml_input("fz.pgms", 7, nullptr, &st);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(cmpinxml(c->gcmp, r, nullptr, 1, 0, nullptr), 1);
    cmpxml_cleanup(r);
    EXPECT_TRUE(logged("holds encoded records, which this build cannot read")) << logText();
    std::filesystem::remove_all(dir);
}

// The size rule of stored symbols, at the edges of each type and of int64
// (the most negative size once overflowed when its magnitude was taken).
TEST(StoredSymbolSize, EachTypeAtItsEdges) {
    struct Case { char type; uint16_t subtype; int64_t size; bool fault; };
    const Case cases[] = {
        {'n', 0, 8, false},          {'n', 0, 9, true},           {'n', 0, -8, false},
        {'c', 0, 32768, false},      {'c', 0, 32769, true},       {'c', 0, -32768, false},
        {'c', 128, 2147483647, false}, {'c', 128, 2147483648LL, true},
        {'n', 0, INT64_MIN, true},   {'c', 0, INT64_MIN, true},   {'c', 128, INT64_MIN, true},
        {'n', 0, INT64_MAX, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cmpsym_sizeFault(c.type, c.subtype, c.size) != nullptr, c.fault)
            << c.type << " " << c.subtype << " " << c.size;
}

}  // namespace

// A function body written from its own compile state, read into a body
// state of another compiler and written again gives the same records.
TEST_F(BinEntry, FunctionBodiesRoundTrip) {
    const char *src =
        "function fact(n); if n <= 1 then return (1); return (n * fact(n - 1)); endfunc;\n"
        "subroutine acc(x, t); outargs t; t = t + x; endsub;\n"
        "function span(a[*]); lo = a[1]; hi = a[1]; do i = 2 to dim(a); lo = min(lo, a[i]); hi = max(hi, a[i]); end;\n"
        "  return (hi - lo); endfunc;\n"
        "array v[3] (4 9 1); y = fact(4) + span(v); call acc(y, z);\n";
    QKCMP *a = anotherCompiler(src);
    for (const char *name : {"fact", "acc", "span"}) {
        CMPFUNC *f = cmpfun_find(name, static_cast<int64_t>(std::strlen(name)), a->gcmp);
        ASSERT_NE(f, nullptr) << name;
        ASSERT_NE(f->body, nullptr) << name;
        Memory first;
        CMPBINIO io = first.io();
        ASSERT_EQ(cmpoutbin_body(a->gcmp, f, &io, nullptr), CMPBIN_W_OK) << name << logText();
        QKCMP *b = anotherCompiler();
        static const QKChar kEmpty[] = {0};
        ASSERT_EQ(wordOf<int (*)(QKCMP *, const QKChar *, int)>(b, QKCMPW_qkcmp_push2)(b, kEmpty, 0), 0);
        GCMP *ctx = b->gcmp;
        ASSERT_NE(cmpfun_defineFunction(name, std::strcmp(name, "acc") ? 1 : 0, ctx, nullptr, nullptr), nullptr);
        ASSERT_EQ(cmpsbps(ctx), 0);
        CMPFUNC *g = cmpfun_find(name, static_cast<int64_t>(std::strlen(name)), ctx);
        ASSERT_NE(g, nullptr);
        g->body = ctx->cs;
        first.at = 1;
        io = first.io();
        ASSERT_EQ(gencmpfun(ctx, &io, CMPBIN_V701, "the test body", nullptr), CMPBIN_R_OK) << name << logText();
        // Its parameters, as a declaration gives them.
        for (int64_t i = 0; i < f->params.count; i++) {
            const auto *p = static_cast<const CMPSYM *>(f->params.items[i]);
            CMPSYM *s = cmpsymfind(ctx, p->name, p->namelen, 0);
            ASSERT_NE(s, nullptr) << name << " " << p->name;
            cmplst(&g->params, s, ctx);
        }
        // The body is closed as the parser closes it at its end: its
        // statements join its own lists.
        cmpsbpp(ctx);
        ASSERT_EQ(g->body->errflag, 0) << name << logText();
        Memory second;
        CMPBINIO io2 = second.io();
        ASSERT_EQ(cmpoutbin_body(ctx, g, &io2, nullptr), CMPBIN_W_OK) << name << logText();
        auto types = [](const Memory &m) {
            std::string t;
            for (const Rec &r : m.recs) {
                t += std::to_string(r.type);
                if (r.type == CMPBIN_SYMNAME) t += std::string("(") + reinterpret_cast<const char *>(r.data.data()) + ")";
                t += " ";
            }
            return t;
        };
        ASSERT_EQ(types(second), types(first)) << name;
        for (size_t i = 0; i < first.recs.size(); i++)
            EXPECT_TRUE(first.recs[i] == second.recs[i]) << name << ": record " << i << " type " << first.recs[i].type
                                                         << " " << diff(first.recs[i], second.recs[i]);
    }
}
