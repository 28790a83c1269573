// The generation driver: the compiled-program record, its threads and
// journals, regeneration, the code dump and its path checks, the LINK
// switch of an entry function, the clock routines.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cgd_fixture.h"

namespace {

using cgd::Compiler;
namespace fs = std::filesystem;

// Generates programs and examines the compiled-program record that pgm() returns, the C text of
// its unit and the files a dump leaves. The Driver tests check how that record is built, reused,
// freed and run, and append to the unit to see a refused compile and the LINK switch. The Dump
// tests vary the file name passed in the options and look at the disk and the log. Apart from the
// clock test, each test starts a compiler before generating, and the record is examined after a
// generation.
class Driver : public Compiler {};

// Returns a copy cut to the reported length, so a string taken earlier stays as it was when more
// text is added to the unit.
std::string unittext(CMPQKGPGM *p) {
    size_t len = 0;
    const char *t = p->imc.cg->text(p->imc.unit, &len);
    return std::string(t, len);
}

TEST_F(Driver, EmptyProgramBuildsThreadRecords) {
    start(3);
    ASSERT_EQ(gen(), 0);
    CMPQKGPGM *p = pgm();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->rtctx.nthreads, 3);
    EXPECT_EQ(p->rtctx.gcmp, ctx());
    double miss = p->rtctx.macmissing;
    // Bits are compared because equality of doubles is false for any NaN and could not confirm an
    // exact pattern.
    uint64_t bits;
    std::memcpy(&bits, &miss, 8);
    EXPECT_EQ(bits, CMP_MISSING_BITS);
    EXPECT_EQ(p->rtctx.macnbig, -1.7976931348623157e308);
    // This is 2 to the power 53, the bound up to which a double holds every integer exactly; the
    // next line expects its negative.
    EXPECT_EQ(p->rtctx.maculong, 9007199254740992ul);
    EXPECT_EQ(p->rtctx.macnlong, -9007199254740992l);
    // Record i must point at the session's exec and memory entries of the same index and back to
    // the one shared run context. A shifted index would let threads work on each other's state.
    for (long i = 0; i < 3; i++) {
        CMPTHREAD *t = &p->rtctx.threads[i];
        EXPECT_EQ(t->threadn, i);
        EXPECT_EQ(t->s, &cs()->execs[i]);
        EXPECT_EQ(t->m, &cs()->execmem[i]);
        EXPECT_EQ(t->ctx, &p->rtctx);
        EXPECT_NE(t->jrnlog, nullptr);
        EXPECT_NE(t->ownlst, nullptr);
        EXPECT_EQ(t->dictbufsz, 48);
        ASSERT_NE(t->afd, nullptr);
        // The pointer needs a cast, so the tag confirms that it leads to a CMPAFD record.
        EXPECT_EQ(static_cast<CMPAFD *>(t->afd)->tag, CMP_AFD_TAG);
        EXPECT_EQ(static_cast<CMPAFD *>(t->afd)->threadno, i);
        EXPECT_NE(t->mainjumpbuf, nullptr);
        EXPECT_EQ(cs()->execs[i].outputflag, 1);
    }
    EXPECT_NE(cs()->execs[0].missflag, nullptr);
    for (int s = 0; s < p->nentries; s++) EXPECT_EQ(p->entries[s], nullptr);
    // The per-thread accessors check the thread number both ways.
    EXPECT_EQ(qkcmp_getthread(cmp, 2), &p->rtctx.threads[2]);
    // With three threads 2 is the last valid number, so 3 tests the upper edge.
    for (int bad : {-1, 3, 1000}) {
        EXPECT_EQ(qkcmp_getthread(cmp, bad), nullptr) << bad;
        EXPECT_EQ(qkcmp_getrtjnllog(cmp, bad), nullptr) << bad;
        EXPECT_EQ(qkcmp_getrtpool(cmp, bad), nullptr) << bad;
    }
}

TEST_F(Driver, ThreadCountZeroGivesOneRecord) {
    start(0);
    ASSERT_EQ(gen(), 0);
    // A count of zero is raised to one, so thread 0 has a record.
    EXPECT_EQ(pgm()->rtctx.nthreads, 1);
}

TEST_F(Driver, SecondGenerationReusesTheRecord) {
    start(2);
    ASSERT_EQ(gen(), 0);
    CMPQKGPGM *first = pgm();
    ASSERT_EQ(gen(), 0);
    EXPECT_EQ(pgm(), first);
    EXPECT_EQ(pgm()->rtctx.nthreads, 2);
    EXPECT_NE(pgm()->imc.image, nullptr);
    // A freed record is all zero and freeing twice is harmless.
    cmpqkg_free(ctx());
    // pgm() still returns the record after the free: its contents are cleared but the record
    // itself stays reachable.
    EXPECT_EQ(pgm()->pool, nullptr);
    EXPECT_EQ(pgm()->rtctx.threads, nullptr);
    cmpqkg_free(ctx());
}

TEST_F(Driver, RunWithoutEntryStillCountsAndChecksThread) {
    start(2);
    ASSERT_EQ(gen(), 0);
    // A zeroed request means thread 0. An empty program leaves the entries null, and the run must
    // return 0 without calling one.
    CMPRUNREQ req{};
    EXPECT_EQ(run(&req), 0);
    for (int bad : {-1, 2}) {
        req.thread = bad;
        EXPECT_EQ(run(&req), 1) << bad;
    }
    EXPECT_EQ(run(nullptr), 1);
}

// C text the compile service refuses is the generator's fault: the message
// says so first, then gives the C compiler's own text.
TEST_F(Driver, RefusedCTextIsReportedAsAnInternalError) {
    start();
    ASSERT_EQ(gen(), 0);
    CMPQKGPGM *p = pgm();
    // The unit accepts the unfinished text as it stands; the error only appears when cmpqkg_final
    // compiles it.
    ASSERT_EQ(p->imc.cg->addText(p->imc.unit, 1, "int refused( { ", -1), QK_OK);
    EXPECT_EQ(cmpqkg_final(ctx(), nullptr), 1);
    EXPECT_TRUE(logged("ERROR: Internal error of the compiler: the C code it generated for the program does not "
                       "compile. This is not an error in the program."));
    EXPECT_TRUE(logged("ERROR: The C compiler reported: unit:"));
    EXPECT_FALSE(logged("Parsing error"));
}

// Gives each test a directory of its own and remembers the working directory, because the
// default-name tests change into the temporary one.
class Dump : public Compiler {
protected:
    fs::path dir;
    fs::path cwd;
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/cgdumpXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        cwd = fs::current_path();
    }
    // The working directory is restored before the temporary one is deleted, and the compiler is
    // torn down before its files go.
    void TearDown() override {
        fs::current_path(cwd);
        Compiler::TearDown();
        fs::remove_all(dir);
    }
    // A file that cannot be opened gives an empty string, so comparing with expected text also
    // fails when the file is missing.
    static std::string slurp(const fs::path &p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(Dump, WritesTheUnitToTheNamedFile) {
    start();
    std::string name = (dir / "unit.c").string();
    CMPGENOPTS opts{};
    // The options hold only a pointer, so name must outlive the call to gen.
    opts.dumpname = name.c_str();
    opts.opt49 = 1;
    ASSERT_EQ(gen(&opts), 0);
    EXPECT_NE(slurp(name).find("typedef int32_t QKStatus;"), std::string::npos);
}

TEST_F(Dump, NeverFollowsASymbolicLink) {
    start();
    fs::path target = dir / "victim.txt";
    { std::ofstream(target) << "keep me"; }
    fs::path link = dir / "dump.c";
    fs::create_symlink(target, link);
    CMPGENOPTS opts{};
    std::string name = link.string();
    opts.dumpname = name.c_str();
    opts.opt49 = 1;
    EXPECT_EQ(gen(&opts), 0) << "the compile goes on without a dump";
    EXPECT_EQ(slurp(target), "keep me");
    EXPECT_TRUE(logged("ERROR: Unable to create QKIO Handle for QKG logging."));
}

TEST_F(Dump, OverlongNameFallsBackToTheDefault) {
    start();
    // The default name is relative, so the fallback file lands in the directory the test cleans
    // up.
    fs::current_path(dir);
    std::string name(1025, 'a');
    CMPGENOPTS opts{};
    opts.dumpname = name.c_str();
    opts.opt49 = 1;
    ASSERT_EQ(gen(&opts), 0);
    EXPECT_TRUE(fs::exists(dir / "qkgcmp.log"));
}

TEST_F(Dump, DefaultNameIsNotFollowedThroughALinkEither) {
    start();
    fs::current_path(dir);
    fs::path target = dir / "elsewhere.txt";
    { std::ofstream(target) << "untouched"; }
    fs::create_symlink(target, dir / "qkgcmp.log");
    CMPGENOPTS opts{};
    opts.opt49 = 1;
    EXPECT_EQ(gen(&opts), 0);
    EXPECT_EQ(slurp(target), "untouched");
}

TEST_F(Dump, LockDownRefusesAPathOutsideTheWhiteList) {
    fs::path allowed = dir / "ok";
    fs::create_directory(allowed);
    ASSERT_EQ(setenv("QKMPI_WHITELIST_PATHS", allowed.c_str(), 1), 0);
    start(1, "LOCKDOWN");
    // The list is needed only during start: the generations below still obey it after the variable
    // is gone, and later tests do not inherit it.
    unsetenv("QKMPI_WHITELIST_PATHS");
    std::string outside = (dir / "out.c").string();
    CMPGENOPTS opts{};
    opts.dumpname = outside.c_str();
    opts.opt49 = 1;
    EXPECT_EQ(gen(&opts), 0);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(logged("ERROR: Unable to create QKIO Handle for QKG logging."));
    std::string inside = (allowed / "in.c").string();
    opts.dumpname = inside.c_str();
    EXPECT_EQ(gen(&opts), 0);
    EXPECT_TRUE(fs::exists(inside));
}

TEST_F(Driver, LinkSwitchListsEveryReturnPoint) {
    start();
    ASSERT_EQ(gen(), 0);
    CMPQKGPGM *p = pgm();
    // Text is appended to the unit, so the old size marks where the output of the next call
    // begins.
    size_t before = unittext(p).size();
    p->gs.linkcounter = 0;
    ASSERT_EQ(cmpqkg_mainend(ctx(), 0), 0);
    std::string none = unittext(p).substr(before);
    EXPECT_NE(none.find("_LINKPOP: ;\n"), std::string::npos);
    EXPECT_EQ(none.find("switch ("), std::string::npos);
    EXPECT_NE(none.find("      return( rc ); \n"), std::string::npos);
    before = unittext(p).size();
    // Three return points are numbered 0 to 2, so case 3 must not appear.
    p->gs.linkcounter = 3;
    ASSERT_EQ(cmpqkg_mainend(ctx(), 0), 0);
    std::string three = unittext(p).substr(before);
    // The depth is lowered before the read, so it counts the used slots: at depth 1 the switch
    // reads slot 0.
    EXPECT_NE(three.find("switch ( thread->linkstack[--thread->linkdepth] ) {"), std::string::npos);
    EXPECT_NE(three.find("case 0 : goto _LINKRET_0; break;"), std::string::npos);
    EXPECT_NE(three.find("case 2 : goto _LINKRET_2; break;"), std::string::npos);
    EXPECT_EQ(three.find("case 3 :"), std::string::npos);
}

TEST(Clock, DifferenceOfReadings) {
    CMPCLOCKTIME a{5, 100}, b{5, 100};
    EXPECT_EQ(clockdiff(&a, &b), 0.0);
    CMPCLOCKTIME c{7, 900000000}, d{9, 100000000};
    // The parts are 2 seconds and -800000000 nanoseconds, which add up to 1.2; the earlier reading
    // is the first argument.
    EXPECT_NEAR(clockdiff(&c, &d), 1.2, 1e-12) << "a negative nanosecond part still gives the difference";
    CMPCLOCKTIME e{}, f{};
    clockgettime(&e);
    clockgettime(&f);
    // Two readings in a row may be equal, so zero is accepted.
    EXPECT_GE(clockdiff(&e, &f), 0.0);
    EXPECT_EQ(cmpqkg_routinecount(), 57);
}

}  // namespace
