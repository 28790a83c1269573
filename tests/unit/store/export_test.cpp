// Export of compiled programs and their import: statement text rebuilt from
// operations, the initial values of a large array in both formats, copies
// into another compiler, and encoded functions, which are never exported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpsym.h"
#include "front/qkcmpobj.h"
#include "front/quelix.h"
#include "qkeitem.h"
#include "qkhost.h"
#include "runtime/cmpfunc.h"
#include "store/cmpexport.h"
#include "store/qkstoreface.h"
#include "tests/compiler_test.h"

namespace {

namespace fs = std::filesystem;

class Export : public testkit::CompilerTest {
protected:
    std::string dir;

    void SetUp() override {
        startHost(true);
        ASSERT_FALSE(HasFatalFailure());
        qkextent(h);
        char tmpl[] = "/tmp/qkexport-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        CompilerTest::TearDown();
        Exported_QKHandle = nullptr;
        fs::remove_all(dir);
    }
    // A compiler; with source, the source pushed and parsed.
    QKCMP *compiler(const std::string &source = "") { return anotherCompiler(source); }
    // Exports obj's symbols (with the functions and the source) to path.
    int exportStore(QKCMP *obj, const std::string &path, int format, const char *version) {
        CMPEXPREQ req{};
        req.path = path.data();
        req.pathlen = static_cast<int64_t>(path.size());
        req.functions = req.symbols = req.source = 1;
        req.format = format;
        std::snprintf(req.version, sizeof req.version, "%s", version);
        return wordOf<int (*)(QKCMP *, CMPEXPREQ *)>(obj, QKCMPW_qkcmp_export)(obj, &req);
    }
    // The bytes of a property of a store.
    std::string property(const std::string &path, const char32_t *name) {
        auto *item = static_cast<QKItemInterface *>(h->loadExtension(h, U"qkeitem", 7, nullptr));
        std::u32string wpath(path.begin(), path.end());
        QKStatus st = QK_OK;
        QKItemStore *s = item->openStore(item, wpath.data(), wpath.size(), QKITEM_READ, &st);
        EXPECT_NE(s, nullptr);
        std::string bytes;
        QKItemProp *p = s ? item->openProp(s, name, std::char_traits<char32_t>::length(name), QKITEM_READ, &st) : nullptr;
        if (p) {
            bytes.resize(item->remaining(p));
            EXPECT_EQ(item->read(p, bytes.data(), bytes.size()), QK_OK);
        }
        item->closeStore(s);
        item->hdr.release(item);
        return bytes;
    }
};

// A statement without stored text is written as the assignment its
// operations make, with the brackets the precedences need.
TEST_F(Export, RebuiltStatementText) {
    struct Case {
        const char *source, *rebuilt;
    } cases[] = {
        {"y = a - (b - c);", "y = a - (b - c);"},
        {"y = (a - b) - c;", "y = a - b - c;"},
        {"y = a / (b / c);", "y = a / (b / c);"},
        {"y = (a / b) / c;", "y = (a / b) / c;"},
        {"y = a * (b * c);", "y = a * b * c;"},
        {"y = -(a + b) * c;", "y = - (a + b) * c;"},
        {"y = lag2(x) + 1;", "y = LAG2( x ) + 1;"},
        {"y = max(a, b + 1);", "y = MAX( a, b + 1 );"},
    };
    for (const Case &c : cases) {
        QKCMP *obj = compiler(c.source);
        GCMP *ctx = obj->gcmp;
        CMPSTMT *st = ctx->cs->sthead[0];
        while (st && st->kind != 1) st = st->next;
        ASSERT_NE(st, nullptr) << c.source;
        std::string stored;
        ASSERT_TRUE(cmpexp_stmttext(ctx, st, stored));
        EXPECT_NE(stored.find('y'), std::string::npos) << c.source;
        st->text = nullptr;
        st->textlen = 0;
        st->ctext = nullptr;
        std::string text;
        ASSERT_TRUE(cmpexp_stmttext(ctx, st, text));
        EXPECT_EQ(text, c.rebuilt) << c.source;
    }
}

// 70000 initial values: in format 0 SYMBOLS holds 65535 of them behind a
// 16-bit count and XTRAINITVALS the other 4465; format 1 ("3.02") holds all
// behind a 32-bit count.  Either reads back whole.  (The values are a
// variable's: an array of 70000 elements would export as many element
// symbols and make the test slow, while the counts are the same.)
TEST_F(Export, LargeInitialValuesInBothFormats) {
    QKCMP *src = compiler("big = 1;");
    CMPSYM *big = cmpsyms("big", 3, src->gcmp);
    ASSERT_NE(big, nullptr);
    std::vector<double> v(70000);
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<double>(i) + 0.5;
    using SymrinitnFn = void (*)(QKCMP *, CMPSYM *, const double *, int64_t);
    wordOf<SymrinitnFn>(src, QKCMPW_qkcmp_symrinitn)(src, big, v.data(), 70000);
    struct Case {
        int format;
        const char *version;
        size_t extra;
    } cases[] = {{0, "", 4465 * 8}, {1, "3.01", 4465 * 8}, {1, "3.02", 0}};
    for (const Case &c : cases) {
        const std::string path = dir + "/big" + std::to_string(c.format) + c.version;
        ASSERT_EQ(exportStore(src, path, c.format, c.version), 0);
        const std::string prop = property(path, U"CMP_PROP");
        ASSERT_EQ(prop.size(), 8u);
        EXPECT_EQ(prop[0], c.extra == 0 ? 1 : 0) << c.version;
        EXPECT_EQ(property(path, U"XTRAINITVALS").size(), c.extra) << c.version;

        QKCMP *dst = compiler();
        std::u32string wpath(path.begin(), path.end());
        ASSERT_EQ(wordOf<int (*)(QKCMP *, const QKChar *, int64_t, void *, void *)>(dst, QKCMPW_qkcmp_import_syms)(
                      dst, wpath.data(), (int64_t)wpath.size(), nullptr, nullptr),
                  0);
        CMPSYM *copy = cmpsyms("big", 3, dst->gcmp);
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->ninit, 70000);
        ASSERT_NE(copy->info, nullptr);
        const auto *got = static_cast<const double *>(copy->info->initvals);
        EXPECT_EQ(got[0], 0.5);
        EXPECT_EQ(got[65534], 65534.5);
        EXPECT_EQ(got[65535], 65535.5);
        EXPECT_EQ(got[69999], 69999.5);
    }
}

// A store without SYMBOLS imports no symbol and succeeds.
TEST_F(Export, ImportOfSymbolsFromAStoreWithoutThem) {
    QKCMP *src = compiler("x = 1;");
    const std::string path = dir + "/code";
    CMPEXPREQ req{};
    req.path = path.data();
    req.pathlen = (int64_t)path.size();
    req.source = 1;
    ASSERT_EQ(wordOf<int (*)(QKCMP *, CMPEXPREQ *)>(src, QKCMPW_qkcmp_export)(src, &req), 0);
    EXPECT_TRUE(property(path, U"SYMBOLS").empty());
    QKCMP *dst = compiler();
    std::u32string wpath(path.begin(), path.end());
    EXPECT_EQ(wordOf<int (*)(QKCMP *, const QKChar *, int64_t, void *, void *)>(dst, QKCMPW_qkcmp_import_syms)(
                  dst, wpath.data(), (int64_t)wpath.size(), nullptr, nullptr),
              0);
    EXPECT_EQ(cmpsyms("x", 1, dst->gcmp), nullptr);
}

// The copy into another compiler: the target parses the same program and
// has the same symbols with their initial values; every pushed statement
// ends with a line feed.
TEST_F(Export, CopyIntoAnotherCompiler) {
    QKCMP *src = compiler("function f(v); return(v * 2); endsub;\narray a[3] (1 2 3);\nretain r 4;\ny = f(a[2]) + r;\n");
    QKCMP *dst = compiler();
    static const QKChar kEmpty[] = {0};
    wordOf<int (*)(QKCMP *, const QKChar *, int)>(dst, QKCMPW_qkcmp_push2)(dst, kEmpty, 0);
    ASSERT_EQ(cmpsym2qk(src->gcmp, dst), 0);
    ASSERT_EQ(cmpfunc2qk(src->gcmp, dst), 0);
    ASSERT_EQ(cmpprog2qk(src->gcmp, dst), 0);
    ASSERT_EQ(wordOf<int (*)(QKCMP *)>(dst, QKCMPW_qkcmp_pars)(dst), 0);
    for (const char *name : {"a1", "a3", "r", "y"}) EXPECT_NE(cmpsyms(name, (int64_t)std::strlen(name), dst->gcmp), nullptr) << name;
    CMPSYM *r = cmpsyms("r", 1, dst->gcmp);
    ASSERT_TRUE(r && r->info && r->ninit == 1);
    EXPECT_EQ(*static_cast<const double *>(r->info->initvals), 4.0);
    EXPECT_NE(cmpfun_find("f", 1, dst->gcmp), nullptr);
}

// An encoded function's source is written nowhere: not to a file, a store
// or another compiler, each time with a warning.
TEST_F(Export, EncodedFunctionsAreNotExported) {
    QKCMP *src = compiler("function secret(v); return(v + 42); endsub;\ny = secret(1);\n");
    CMPFUNC *f = cmpfun_find("secret", 6, src->gcmp);
    ASSERT_NE(f, nullptr);
    f->encoded = 1;
    const std::string file = dir + "/out.txt";
    ASSERT_EQ(cmpexpfile(src->gcmp, file.data(), (int64_t)file.size()), 0);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("42"), std::string::npos);
    EXPECT_NE(text.str().find("secret"), std::string::npos);  // the call stays
    EXPECT_TRUE(logged("WARNING: Function secret is encrypted and will not be written to file."));
    const std::string path = dir + "/store";
    ASSERT_EQ(exportStore(src, path, 1, "3.02"), 0);
    EXPECT_TRUE(property(path, U"FUNCSRC").empty());
    QKCMP *dst = compiler();
    ASSERT_EQ(cmpfunc2qk(src->gcmp, dst), 0);
    EXPECT_EQ(cmpfun_find("secret", 6, dst->gcmp), nullptr);
}

// Store paths: more than 1024 characters refused before anything opens.
TEST_F(Export, StorePathLimit) {
    QKCMP *src = compiler("x = 1;");
    const std::string longpath = dir + "/" + std::string(1024, 'n');
    EXPECT_EQ(exportStore(src, longpath, 1, "3.02"), 1);
    EXPECT_TRUE(logged("for writing: the path is empty or longer than 1024 characters."));
    std::u32string w(1025, U'n');
    EXPECT_EQ(wordOf<int (*)(QKCMP *, const QKChar *, int64_t, void *, void *)>(src, QKCMPW_qkcmp_import)(
                  src, w.data(), (int64_t)w.size(), nullptr, nullptr),
              1);
    EXPECT_TRUE(logged("for reading: the path is empty or longer than 1024 characters."));
}

// The listing words that hand out text: qkcmp_listcode gives the caller one
// line per assignment of the program, qkcmp_pnam a name as listings show it
// (a name literal in its quoted form).
TEST_F(Export, AssignmentLinesAndListedNames) {
    QKCMP *src = compiler("x = 1;\ny = x + 2 * x;\nif y > 0 then z = -y;\n");
    std::vector<std::string> lines;
    auto collect = [](void *user, const char *line, int64_t len) {
        static_cast<std::vector<std::string> *>(user)->emplace_back(line, static_cast<size_t>(len));
    };
    typedef int (*ListCodeFn)(QKCMP *, void *, void (*)(void *, const char *, int64_t));
    EXPECT_EQ(wordOf<ListCodeFn>(src, QKCMPW_qkcmp_listcode)(src, &lines, collect), 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "x = 1;");
    EXPECT_EQ(lines[1], "y = x + 2 * x;");
    EXPECT_EQ(lines[2], "z = - y;");
    typedef int (*PnamFn)(QKCMP *, char *, const CMPSYM *);
    char buf[256];
    CMPSYM *x = cmpsyms("x", 1, src->gcmp);
    ASSERT_NE(x, nullptr);
    int n = wordOf<PnamFn>(src, QKCMPW_qkcmp_pnam)(src, buf, x);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "x");
    CMPSYM lit = *x;
    lit.name = const_cast<char *>("it's");
    lit.namelen = 4;
    lit.flag5 |= SYM_F5_NAMELIT;
    n = wordOf<PnamFn>(src, QKCMPW_qkcmp_pnam)(src, buf, &lit);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "'it''s'n");
}

}  // namespace
