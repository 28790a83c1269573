// QKCMP words that wrap routines of the library: the further symbol-list
// words, the symbol-information setters, name making and label swapping,
// the implied-output query, program files pushed record by record, the
// session encoding and formats, each called through the function table.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/cmpgraph.h"
#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "cgd_fixture.h"
#include "front/qkcmpaccess.h"
#include "front/qkcmpencfmt.h"

namespace {

using cgd::Compiler;

// Drives words of the function table the way a caller outside the library would, by index and
// typed pointer. The helpers define and pushf hide the casts of the two words used most, and other
// words are cast where they are called. A test starts a compiler, prepares symbols, lists or a
// file, calls the word, then checks both its return value and the state it left behind.
class AccessWords : public Compiler {
protected:
    // Returns whatever the word returns, so callers check for null before they use the symbol. The
    // length passed excludes the terminator.
    CMPSYM *define(const char *name) {
        return word<CMPSYM *(*)(QKCMP *, const char *, int64_t, int, int)>(QKCMPW_qkcmp_symdefine)(
            cmp, name, static_cast<int64_t>(std::strlen(name)), 'n', 'v');
    }
    // The cast relies on QKChar having the same width as char32_t, and the length counts
    // characters, not bytes.
    int pushf(const std::u32string &path, int echo) {
        return word<int (*)(QKCMP *, const QKChar *, int64_t, int)>(QKCMPW_qkcmp_pushf)(
            cmp, reinterpret_cast<const QKChar *>(path.c_str()), static_cast<int64_t>(path.size()), echo);
    }
};

TEST_F(AccessWords, EveryWordOfTheseRoutinesIsBound) {
    start();
    for (int w : {QKCMPW_qkcmp_pushf, QKCMPW_qkcmp_symcreatename, QKCMPW_qkcmp_symlistaddf, QKCMPW_qkcmp_symlistadds,
                  QKCMPW_qkcmp_symlistaddp, QKCMPW_qkcmp_symlistaddn, QKCMPW_qkcmp_symlistdeln, QKCMPW_symsetest,
                  QKCMPW_symsetuptr, QKCMPW_symcheck, QKCMPW_cmpstmtinsertseidel, QKCMPW_qkcmp_setcei,
                  QKCMPW_qkcmp_setfmtxml, QKCMPW_qkcmp_loadformat, QKCMPW_qkcmp_checkimpout,
                  QKCMPW_qkcmp_swapsymnamelabels})
        EXPECT_EQ(qkcmp_wordavailable(cmp, w), 1) << "word " << w;
}

TEST_F(AccessWords, SymbolListsAddAndDelete) {
    start();
    CMPSYM *a = define("A"), *b = define("B"), *c = define("C");
    ASSERT_TRUE(a && b && c);
    CMPLIST l{}, out{};
    CMPSYM *abc[] = {a, b, c};
    EXPECT_EQ(word<int (*)(QKCMP *, CMPLIST *, int64_t, CMPSYM **)>(QKCMPW_qkcmp_symlistaddn)(cmp, &l, 3, abc), 0);
    ASSERT_EQ(l.count, 3);
    CMPSYM *drop[] = {b};
    EXPECT_EQ(word<int (*)(QKCMP *, CMPLIST *, int64_t, CMPSYM **, CMPLIST *)>(QKCMPW_qkcmp_symlistdeln)(
                  cmp, &l, 1, drop, &out),
              0);
    // out holds the list without B; the list itself is unchanged.
    ASSERT_EQ(out.count, 2);
    EXPECT_EQ(out.items[0], a);
    EXPECT_EQ(out.items[1], c);
    EXPECT_EQ(l.count, 3);
    // Without a list the words refuse.
    EXPECT_EQ(word<int (*)(QKCMP *, CMPLIST *, int64_t, CMPSYM **)>(QKCMPW_qkcmp_symlistaddn)(cmp, nullptr, 1, abc), 1);
    // The two lists are released separately: l still has its three items and out has its own two.
    cmplstf(&l);
    cmplstf(&out);
}

TEST_F(AccessWords, SettersMakeTheInformationRecord) {
    start();
    CMPSYM *x = define("X");
    ASSERT_NE(x, nullptr);
    // A new symbol has no information record, so the first setter call below has to create one;
    // the second setter then works on a record that exists.
    ASSERT_EQ(x->info, nullptr);
    // Only the address of tag matters: it is a distinct pointer to store and compare.
    int tag = 0;
    EXPECT_EQ(word<int (*)(QKCMP *, CMPSYM *, void *)>(QKCMPW_symsetuptr)(cmp, x, &tag), 0);
    ASSERT_NE(x->info, nullptr);
    EXPECT_EQ(symgetuptr(x), &tag);
    CMPSYME *e = cmpsyme(ctx());
    EXPECT_EQ(word<int (*)(QKCMP *, CMPSYM *, CMPSYME *)>(QKCMPW_symsetest)(cmp, x, e), 0);
    EXPECT_EQ(symgetest(x), e);
    // A null symbol gives -1 here, not the 1 with which the list words refuse.
    EXPECT_EQ(word<int (*)(QKCMP *, CMPSYM *, void *)>(QKCMPW_symsetuptr)(cmp, nullptr, &tag), -1);
}

TEST_F(AccessWords, NamesAndLabels) {
    start();
    char out[32] = {};
    // The prefix length is 5, the number 3 and the width 4, so 3 is padded to 0003 and the result
    // has nine characters plus the terminator, well within out.
    word<void (*)(QKCMP *, char *, const char *, int, int64_t, int)>(QKCMPW_qkcmp_symcreatename)(cmp, out, "##dbl", 5, 3,
                                                                                                 4);
    EXPECT_STREQ(out, "##dbl0003");
    CMPSYM *x = define("X");
    ASSERT_NE(x, nullptr);
    // The label lives in the information record, which define leaves null, so the test makes the
    // record before setting a label.
    x->info = cmpsymi(ctx());
    ASSERT_NE(x->info, nullptr);
    char label[] = "The x";
    x->info->label = label;
    x->info->labellen = 5;
    CMPLIST l{};
    cmplst(&l, x, ctx());
    auto swap = word<int (*)(QKCMP *, CMPLIST *)>(QKCMPW_qkcmp_swapsymnamelabels);
    EXPECT_EQ(swap(cmp, &l), 0);
    // Name and label are compared through pointer and length, so the check does not depend on a
    // terminator after a swap.
    EXPECT_EQ(std::string(x->name, x->namelen), "The x");
    EXPECT_EQ(std::string(x->info->label, static_cast<size_t>(x->info->labellen)), "X");
    EXPECT_EQ(swap(cmp, nullptr), 1);
    EXPECT_EQ(swap(cmp, &l), 0);  // and back
    EXPECT_EQ(std::string(x->name, x->namelen), "X");
    cmplstf(&l);
}

TEST_F(AccessWords, ImpliedOutputFollowsTheOutputStatement) {
    start();
    auto impout = word<int (*)(QKCMP *)>(QKCMPW_qkcmp_checkimpout);
    // Before any program is given the answer is already 1, the same as for a program without an
    // output statement; only the explicit output below turns it to 0.
    EXPECT_EQ(impout(cmp), 1);
    QKCMP *with = anotherCompiler("x = 1; output;");
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(impout(with), 0);
    QKCMP *without = anotherCompiler("x = 1;");
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(impout(without), 1);
}

TEST_F(AccessWords, ProgramFilesArePushedRecordByRecord) {
    start();
    // The process id in the name keeps test processes that run at the same time from sharing the
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("pushf_" + std::to_string(getpid()) + ".qk");
    {
        std::ofstream f(path);
        // Four records cover a statement split over lines, an empty line, a CR LF ending and a
        // plain ending. Together they must read as x = 1 + 2; and y = x * 3;.
        f << "x = 1\n\n+ 2;\r\ny = x * 3;\n";
    }
    const std::string p = path.string();
    // Widening byte by byte gives the right characters only while the path is plain ASCII.
    const std::u32string wide(p.begin(), p.end());
    EXPECT_EQ(pushf(wide, 1), 0);
    EXPECT_EQ(word<int (*)(QKCMP *)>(QKCMPW_qkcmp_pars)(cmp), 0);
    // The first line ends without ";": a blank keeps "1" and "+" apart.
    EXPECT_TRUE(logged("QKCMP SOURCE: x = 1"));
    // Y occurs only in the last record, so finding it shows that the parse got past the empty line
    // and the CR LF.
    EXPECT_NE(cmpsymfind(ctx(), "Y", 1, 0), nullptr);
    // Removing the file first lets the next push use the same path as a missing file.
    std::filesystem::remove(path);
    // A file that is not there, and a folder, are refused.
    EXPECT_EQ(pushf(wide, 0), 1);
    const std::string d = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(pushf(std::u32string(d.begin(), d.end()), 0), 1);
}

TEST_F(AccessWords, EncodingAndFormats) {
    start();
    auto setcei = word<int (*)(QKCMP *, int32_t)>(QKCMPW_qkcmp_setcei);
    // Kept to show that a refused encoding leaves the session's value alone, and then used as a
    // value that must be accepted.
    const int32_t before = ctx()->cei;
    EXPECT_EQ(setcei(cmp, 987654), 1);
    EXPECT_TRUE(logged("Cannot create transcoding pipelines for encoding provided. (CEI = 987654)"));
    EXPECT_EQ(ctx()->cei, before);
    EXPECT_EQ(setcei(cmp, before), 0);
    EXPECT_EQ(ctx()->cei, before);
    std::u32string best = U"best";
    auto load = word<const QKFormat *(*)(QKCMP *, QKChar *, int64_t, int)>(QKCMPW_qkcmp_loadformat);
    EXPECT_NE(load(cmp, reinterpret_cast<QKChar *>(best.data()), 4, 'f'), nullptr);
    EXPECT_EQ(load(cmp, nullptr, 4, 'f'), nullptr);
    CMPFMTXMLDESC d{};
    const char32_t tag[8] = {'I', 'N', 'M', 'E', 'M', 'X', '6', '4'};
    // The tag is eight wide characters with no terminator. The copy takes its size from the
    // destination, which must not be larger than the source array.
    std::memcpy(d.tag, tag, sizeof d.tag);
    EXPECT_EQ(word<int (*)(QKCMP *, const CMPFMTXMLDESC *, int64_t)>(QKCMPW_qkcmp_setfmtxml)(cmp, &d, 0), 0);
    EXPECT_EQ(word<int (*)(QKCMP *, const CMPFMTXMLDESC *, int64_t)>(QKCMPW_qkcmp_setfmtxml)(cmp, nullptr, 0), 1);
}

}  // namespace
