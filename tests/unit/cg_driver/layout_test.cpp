// The records generated code shares with the library: every member of every
// member table, as the compile service lays out the generated prologue, sits
// at the library's offset, and every record has the library's size.
#include <cstdio>

#include "cgd_fixture.h"

namespace {

using cgd::Compiler;

using LongFn = long (*)(void);

// Adds nothing to the fixture. The subclass only gives TEST_F a suite name of its own for these
// tests.
class Layout : public Compiler {};

// Adds one accessor per member and record, compiles, and compares.
void checkLayout(Compiler *, CMPQKGPGM *p, bool profile) {
    // The accessors are C source: each takes no argument and returns long, so the host can call
    // them all through the one type LongFn.
    std::string text;
    char buf[256];
    // This walk and the one after the compile must build the same names from the same tables. A
    // member table ends at the entry whose name is null.
    for (const CMPSTRUCTDEF &s : std::span(cmp_shared_structs, CMP_NSHARED)) {
        std::snprintf(buf, sizeof buf, "long qksize_%s(void) { return sizeof(struct %s); }\n", s.name, s.name);
        text += buf;
        for (const CMPMEMDEF *m = s.members; m->name; ++m) {
            // The address of a member in a record placed at address 0 is its offset, so a member
            // 16 bytes in answers 16. Nothing is read through the pointer.
            std::snprintf(buf, sizeof buf, "long qkoff_%s_%s(void) { return (long)&((struct %s*)0)->%s; }\n",
                          s.name, m->name, s.name, m->name);
            text += buf;
            // sizeof does not evaluate its operand, so the null pointer is never followed.
            std::snprintf(buf, sizeof buf, "long qksz_%s_%s(void) { return sizeof(((struct %s*)0)->%s); }\n",
                          s.name, m->name, s.name, m->name);
            text += buf;
        }
    }
    text += "long qk_st_rc(void) { return (long)&((struct STACK_TRACE*)0)->recovery_code; }\n"
            "long qk_st_pdv(void) { return (long)&((struct STACK_TRACE*)0)->stack_pdv; }\n"
            "long qk_st_stnum(void) { return (long)&((struct STACK_TRACE*)0)->stnum; }\n"
            "long qk_st_size(void) { return sizeof(struct STACK_TRACE); }\n"
            "long qk_par(void) { return (long)&((struct FNCPAR*)0)->par; }\n"
            "long qk_access(void) { return (long)&((struct FNCPAR*)0)->access; }\n"
            "long qk_persist(void) { return (long)&((struct FNCPAR*)0)->persist; }\n"
            "long qk_argsize(void) { return sizeof(struct FNCARG); }\n"
            "long qk_argloc(void) { return (long)&((struct FNCARG*)0)->loc; }\n";
    // Without profiling the prologue does not declare curstmt, and an accessor naming it would
    // make the whole unit fail to compile.
    if (profile)
        text += "long qk_st_cur(void) { return (long)&((struct STACK_TRACE*)0)->curstmt; }\n"
                "long qk_st_fst(void) { return (long)&((struct STACK_TRACE*)0)->func_starttime; }\n";
    ASSERT_EQ(p->imc.cg->addText(p->imc.unit, 1, text.c_str(), -1), QK_OK);
    // The text has to be in the unit before this call. A null image leaves the function here,
    // before any symbol is looked up in it.
    QKCGImage *img = p->imc.cg->compile(p->imc.unit, -1, "LAYOUT");
    ASSERT_NE(img, nullptr) << p->imc.cg->errorText(p->imc.unit);
    // A missing symbol is recorded under its name and answers -1, which no offset or size can
    // equal, so the comparison fails too and the null pointer is not called.
    auto fn = [&](const std::string &name) -> long {
        auto f = reinterpret_cast<LongFn>(p->imc.cg->findSymbol(img, name.c_str()));
        EXPECT_NE(f, nullptr) << name;
        return f ? f() : -1;
    };
    for (const CMPSTRUCTDEF &s : std::span(cmp_shared_structs, CMP_NSHARED)) {
        EXPECT_EQ(fn(std::string("qksize_") + s.name), static_cast<long>(s.size)) << s.name;
        for (const CMPMEMDEF *m = s.members; m->name; ++m) {
            std::string id = std::string(s.name) + "_" + m->name;
            EXPECT_EQ(fn("qkoff_" + id), static_cast<long>(m->offset)) << id;
            // The size is compared as well because a member can change its type and still start at
            // the same offset.
            EXPECT_EQ(fn("qksz_" + id), static_cast<long>(m->size)) << id;
        }
    }
    // These three offsets are compared with the plain STACK_TRACE in both modes, so the profiled
    // record must keep them where the plain one has them.
    EXPECT_EQ(fn("qk_st_rc"), static_cast<long>(offsetof(STACK_TRACE, recovery_code)));
    EXPECT_EQ(fn("qk_st_pdv"), static_cast<long>(offsetof(STACK_TRACE, stack_pdv)));
    EXPECT_EQ(fn("qk_st_stnum"), static_cast<long>(offsetof(STACK_TRACE, stnum)));
    EXPECT_EQ(fn("qk_par"), static_cast<long>(offsetof(FNCPAR, par)));
    EXPECT_EQ(fn("qk_access"), static_cast<long>(offsetof(FNCPAR, access)));
    EXPECT_EQ(fn("qk_persist"), static_cast<long>(offsetof(FNCPAR, persist)));
    EXPECT_EQ(fn("qk_argsize"), static_cast<long>(sizeof(FNCARG)));
    EXPECT_EQ(fn("qk_argloc"), static_cast<long>(offsetof(FNCARG, loc)));
    if (profile) {
        // Generated code calls the record STACK_TRACE in either mode; with profiling its
        // counterpart in the library is STACK_TRACE_PROF, which has the clock members.
        EXPECT_EQ(fn("qk_st_size"), static_cast<long>(sizeof(STACK_TRACE_PROF)));
        EXPECT_EQ(fn("qk_st_cur"), static_cast<long>(offsetof(STACK_TRACE_PROF, curstmt)));
        EXPECT_EQ(fn("qk_st_fst"), static_cast<long>(offsetof(STACK_TRACE_PROF, func_starttime)));
    } else {
        EXPECT_EQ(fn("qk_st_size"), static_cast<long>(sizeof(STACK_TRACE)));
    }
}

TEST_F(Layout, PrologueRecordsMatchTheLibrary) {
    start();
    ASSERT_EQ(gen(), 0);
    // Runs after gen, since the accessors are appended to the generated unit and rely on the
    // records its prologue declares.
    checkLayout(this, pgm(), false);
}

TEST_F(Layout, ProfilePrologueAddsTheClockMembers) {
    start();
    CMPGENOPTS opts{};
    opts.flags = 2; // PROFILE for the generation
    ASSERT_EQ(gen(&opts), 0);
    EXPECT_EQ(opts.flags, 2) << "the caller's flag byte is restored";
    size_t len = 0;
    // The string is a copy taken before checkLayout appends its accessors, so the searches see
    // generated text only.
    std::string text = pgm()->imc.cg->text(pgm()->imc.unit, &len);
    EXPECT_NE(text.find("typedef TIMESPEC CMPCLOCKTIME;"), std::string::npos);
    EXPECT_NE(text.find("void   CMPGETCLOCK(CMPCLOCKTIME *);"), std::string::npos);
    checkLayout(this, pgm(), true);
}

TEST_F(Layout, PrologueTextWithoutProfileOrDebugger) {
    start();
    ASSERT_EQ(gen(), 0);
    size_t len = 0;
    std::string text = pgm()->imc.cg->text(pgm()->imc.unit, &len);
    // The searches are exact, spacing included, and the closing newline pins the end of the line:
    // a depth of 2560 would not match 256.
    for (const char *line : {"typedef int32_t QKStatus;\n", "typedef uint32_t QKFlags;\n", "typedef uint64_t QKMemSize;\n",
                             "#define MAXLINKDEPTH     256\n", "typedef struct CMPTHREAD * cmpthrdptr;\n",
                             "#define qktSaveContext(t, c) __sigsetjmp(c, 0)\n",
                             "char*  CMPADDR(symptr,cmpthrdptr,int);\n", "long   ZISUB(int,int);\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // These match anywhere in the text, even inside a longer name, so one stray use is enough to
    // fail.
    for (const char *absent : {"TIMESPEC", "CMPDEBUG", "CMPGETCLOCK", "curstmt", "main_0"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

}  // namespace
