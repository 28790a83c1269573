// The function table: definition and redefinition, lookup by every name
// form, removal, name listing, and the resolution of called names against
// user functions and the host library.
#include <cstring>
#include <string>

#include "base/cmpmem.h"
#include "front/cmpcust.h"
#include "rt_fixture.h"
#include "runtime/cmpfunc.h"

namespace {

// A fixture over the compiler's function table: entries are defined with cmpfund, found with
// cmpfun_find and resolved as called names with cmpflib. Entries stay in the table for the rest of
// a test, so the order of definitions matters: lookups and listings favour the newest.
class FuncTab : public rt::Compiler {
protected:
    // Kind 1 makes a function with a result symbol, kind 0 a subroutine without one. A null pkg
    // defines the name outside any package.
    CMPFUNC *def(const char *name, int kind, const char *pkg = nullptr) { return cmpfund(name, kind, ctx(), pkg); }
    CMPFUNC *find(const std::string &n) { return cmpfun_find(n.data(), static_cast<int64_t>(n.size()), ctx()); }
    // The frame is cleared first, so no field left by an earlier call can satisfy an expectation.
    // The return is 0 when the name resolves and 1 when it is misused.
    int resolve(const std::string &n, int callflag, CMPFRAME &f) {
        f = CMPFRAME{};
        return cmpflib(n.c_str(), callflag, static_cast<int64_t>(n.size()), &f, ctx());
    }
    bool logged(const std::string &text) const {
        for (const std::string &l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(FuncTab, PlainAndQualifiedNames) {
    // Ids follow the entries a compiler starts with (its installed functions).
    const int base = cmpfun_table(ctx())->count;
    CMPFUNC *a = def("Calc", 1, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, base + 1);
    ASSERT_NE(a->result, nullptr);
    // The result symbol is the function's name between underscores, in the case of the definition.
    EXPECT_STREQ(a->result->name, "_Calc_");
    EXPECT_EQ(a->rtype, 'n');
    CMPFUNC *b = def("CALC", 1, "B");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);  // another package: a new entry that hides the older one
    // A bare name finds the newest entry whatever its package; the older one is still reached as
    // a.calc.
    EXPECT_EQ(find("calc"), b);
    EXPECT_EQ(find("a.calc"), a);
    EXPECT_EQ(find("B.CALC"), b);
    // A qualifier that matches no package fails outright and does not fall back to the bare name.
    EXPECT_EQ(find("C.CALC"), nullptr);
    EXPECT_EQ(find(".CALC"), nullptr);
    EXPECT_EQ(find("A."), nullptr);
    EXPECT_EQ(cmpfun_byid(ctx(), base + 2), b);
    EXPECT_STREQ(cmp_userfuncname(ctx(), base + 1), "Calc");
    // Object.method names without the object subsystems: unknown.
    EXPECT_EQ(cmpfuns("H.FIND", 6, ctx()), nullptr);
}

TEST_F(FuncTab, RedefinitionInTheSamePackage) {
    CMPFUNC *f = def("F", 1, "P");
    ASSERT_NE(f, nullptr);
    // Marks the entry as defined, referenced and used, so that the second definition has something
    // to reset.
    f->flags1 |= CMPFN_F1_DEFINED | CMPFN_F1_REFERENCED;
    f->flags2 |= CMPFN_F2_VARARGS;
    f->work = 7;
    CMPFUNC *g = def("f", 0, "P");
    EXPECT_EQ(g, f);
    EXPECT_STREQ(g->name, "f");  // the case of the latest definition
    // DEFINED is dropped, REFERENCED survives because earlier calls still point at this entry, and
    // NORETURN comes from kind 0.
    EXPECT_EQ(g->flags1, CMPFN_F1_REFERENCED | CMPFN_F1_NORETURN);
    EXPECT_EQ(g->flags2, 0);
    EXPECT_EQ(g->work, 0);
    EXPECT_EQ(g->result, nullptr);
    // Without packages on either side the entry is reused too.
    CMPFUNC *h = def("G", 1);
    EXPECT_EQ(def("G", 1), h);
}

TEST_F(FuncTab, InstalledEntriesAreNotRedefined) {
    CMPFUNC *f = def("INST", 1);
    ASSERT_NE(f, nullptr);
    f->flags2 = CMPFN_F2_INSTALLED | CMPFN_F2_COMPLETE;
    f->flags1 = CMPFN_F1_DEFINED;
    // The call differs in case, kind and package, yet returns the installed entry with its flags
    // untouched.
    EXPECT_EQ(def("inst", 0, "X"), f);
    EXPECT_EQ(f->flags2, CMPFN_F2_INSTALLED | CMPFN_F2_COMPLETE);
    EXPECT_EQ(f->flags1, CMPFN_F1_DEFINED);
}

TEST_F(FuncTab, RemovingTheNewestKeepsItsBucketChain) {
    // Find two names of one bucket.
    CMPFUNCTAB *t = cmpfun_table(ctx());
    ASSERT_NE(t, nullptr);
    CMPFUNC *first = def("N0", 1);
    ASSERT_NE(first, nullptr);
    CMPFUNC *same = nullptr;
    // Defines N1, N2 and so on until a new entry is chained directly to N0, which means both share
    // a bucket. The loop stops at that point, so same is also the newest entry in the table, as
    // cmpfunr requires.
    for (int i = 1; i < 2000 && !same; i++) {
        std::string n = "N" + std::to_string(i);
        CMPFUNC *f = def(n.c_str(), 1);
        if (f->chain == first) same = f;
    }
    ASSERT_NE(same, nullptr);
    // Taken before the removal, because this entry must become the new head of the table.
    CMPFUNC *before = same->next;
    const int count = t->count;
    cmpfunr(same, ctx());
    EXPECT_EQ(t->head, before);
    EXPECT_EQ(t->count, count - 1);
    // N0 sat behind the removed entry in the bucket, so finding it shows that the chain was
    // relinked and not cut.
    EXPECT_EQ(find("N0"), first);
    EXPECT_EQ(find(same->name), nullptr);
    // Only the newest entry is ever removed.
    cmpfunr(first, ctx());
    EXPECT_EQ(find("N0"), first);
}

TEST_F(FuncTab, ListingNames) {
    def("A_X", 1);
    def("b_x", 0);
    def("X", 1);
    CMPFUNC *inst = def("C_X", 1);
    // C_X ends in the suffix too, but installed entries are left out of listings, so two names are
    // expected and not three.
    inst->flags2 = CMPFN_F2_INSTALLED;
    QKPool *pool = cs()->mainpool;
    int64_t n = -1;
    // The suffix matches without regard to case, so _x finds both b_x and A_X; plain X has no
    // underscore and does not match.
    CMPSTRDESC *names = cmpsubnms(ctx(), "_x", &n, pool);
    ASSERT_NE(names, nullptr);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::string(names[0].text, names[0].len), "b_x");  // newest first
    EXPECT_EQ(std::string(names[1].text, names[1].len), "A_X");
    names = cmpsubnms(ctx(), nullptr, &n, pool);
    // A null suffix lists every entry that is not installed: X, b_x and A_X.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(cmpsubnms(ctx(), "_NONE", &n, pool), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(cmpsubnms(ctx(), nullptr, &n, nullptr), nullptr);
}

TEST_F(FuncTab, ResolvesHostFunctions) {
    CMPFRAME f;
    ASSERT_EQ(resolve("ABS", 0, f), 0);
    // Host functions resolve to a positive code, while user functions resolve to the negated id of
    // their entry.
    EXPECT_EQ(f.code, 1001);
    EXPECT_EQ(f.minargs, 1);
    EXPECT_EQ(f.maxargs, 1);
    // The first character is the type of the result and the rest are the arguments, blank where
    // there is none: ABS takes one number and returns a number.
    EXPECT_EQ(std::string(f.types, 4), "nn  ");
    // The node is made once; a second reference finds it.
    ASSERT_EQ(resolve("ABS", 0, f), 0);
    EXPECT_EQ(f.code, 1001);
    ASSERT_EQ(resolve("SUM", 0, f), 0);
    EXPECT_EQ(f.code, 1002);
    EXPECT_EQ(f.maxargs, 256);
    EXPECT_EQ(std::string(f.types, 4), "nnnn");
    ASSERT_EQ(resolve("INDEXC", 0, f), 0);
    EXPECT_EQ(std::string(f.types, 4), "nccc");
    ASSERT_EQ(resolve("BYTE", 0, f), 0);
    EXPECT_EQ(f.types[0], 'c');
    CMPHOSTNODE *h = cmpslib("byte", 4, 0, ctx());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->charlen, 1);
    EXPECT_EQ(cmpslib("BYTE", 4, 1, ctx()), nullptr);
}

TEST_F(FuncTab, MisuseOfFunctionsAndRoutines) {
    CMPFRAME f;
    EXPECT_EQ(resolve("ABS", 1, f), 1);
    EXPECT_TRUE(logged("The function ABS returns a value. It cannot be used in the CALL statement."));
    CMPFUNC *fn = def("FN", 1);
    // Defining a name does not set this flag, so the test sets it by hand to make the entry count
    // as defined.
    fn->flags1 |= CMPFN_F1_DEFINED;
    EXPECT_EQ(resolve("FN", 1, f), 1);
    EXPECT_TRUE(logged("The function FN returns a value. It cannot be used in the CALL statement."));
    CMPFUNC *s = def("SUBR", 0);
    s->flags1 |= CMPFN_F1_DEFINED;
    EXPECT_EQ(resolve("SUBR", 0, f), 1);
    EXPECT_TRUE(logged("The subroutine SUBR does not return a value. It cannot be used as a function."));
    ASSERT_EQ(resolve("SUBR", 1, f), 0);
    // Called properly, the subroutine gives its negated id, and the result type s marks that there
    // is no value.
    EXPECT_EQ(f.code, -s->id);
    EXPECT_EQ(f.types[0], 's');
}

TEST_F(FuncTab, UnknownNamesBecomeReferencedUserFunctions) {
    CMPFRAME f;
    ASSERT_EQ(resolve("MYFN", 0, f), 0);
    CMPFUNC *u = find("MYFN");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(f.code, -u->id);
    // Until the function is defined its argument count is unknown, so -1 stands as the minimum and
    // the argument types are open.
    EXPECT_EQ(f.minargs, -1);
    EXPECT_EQ(f.maxargs, 256);
    EXPECT_EQ(std::string(f.types, 4), "n***");
    EXPECT_TRUE(u->flags1 & CMPFN_F1_REFERENCED);
    // Its definition later keeps the referenced mark.
    EXPECT_EQ(def("MYFN", 1), u);
    EXPECT_TRUE(u->flags1 & CMPFN_F1_REFERENCED);
    // Defined with parameters: the counts are its parameter count.
    u->flags1 |= CMPFN_F1_DEFINED;
    // Only the length of the list matters here: two items make both the minimum and the maximum 2.
    cmplst(&u->params, cs()->lit_0, ctx());
    cmplst(&u->params, cs()->lit_1, ctx());
    ASSERT_EQ(resolve("MYFN", 0, f), 0);
    EXPECT_EQ(f.minargs, 2);
    EXPECT_EQ(f.maxargs, 2);
    // ADDR never goes to the host library.
    ASSERT_EQ(resolve("ADDR", 0, f), 0);
    EXPECT_LT(f.code, 0);
}

TEST_F(FuncTab, AUserFunctionHidesAHostFunction) {
    CMPFUNC *u = def("LOG", 1);
    u->flags1 |= CMPFN_F1_DEFINED;
    CMPFRAME f;
    ASSERT_EQ(resolve("LOG", 0, f), 0);
    // The negative code shows that the user's entry answered before the host library was asked.
    EXPECT_EQ(f.code, -u->id);
}

}  // namespace
