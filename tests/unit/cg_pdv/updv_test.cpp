// User PDVs: numbering, members, completion, binding a thread to the
// client's blocks, and the QKCMP member words.
#include <cstring>

#include "cstruct/cmpstruct.h"
#include "front/cmprun.h"
#include "pdv_fixture.h"

namespace {

// The structure type point of these tests: x, a double at 0, and y, an int
// at 8, in 16 bytes.
int definePoint(GCMP *ctx) {
    CMPSTRMEMD pd[2] = {};
    pd[0].code = 2;
    pd[1].code = 5;
    char x[] = "x", y[] = "y";
    CMPSTRNAME pn[2] = {{2, 1, x}, {2, 1, y}};
    void *offsets[2] = {nullptr, reinterpret_cast<void *>(intptr_t{8})};
    return cmpinss("point", 5, 2, pd, pn, offsets, 16, ctx, 0, nullptr, nullptr);
}

class Updv : public cgp::Compiler {
protected:
    QKCMPFN word(int w) { return cmp->api[w - QKCMP_W_API]; }

    // The client block "client" of size bytes and capacity members,
    // defined through the QKCMP words as a client defines it.
    CMPPDVDEF *clientblock(int64_t size, int64_t capacity, int32_t indirect = 0) {
        auto def = reinterpret_cast<void *(*)(QKCMP *, void *)>(word(QKCMPW_qkcmp_updvdef));
        struct {
            const char *name;
            int64_t namelen, size, capacity;
            char *base;
            int32_t indirect, pad;
        } req{"client", 6, size, capacity, nullptr, indirect, 0};
        return static_cast<CMPPDVDEF *>(def(cmp, &req));
    }
    int numvar(CMPPDVDEF *d, const char *name, int64_t offset) {
        return reinterpret_cast<int (*)(QKCMP *, void *, const char *, int64_t)>(word(QKCMPW_qkcmp_updvnvar))(
            cmp, d, name, offset);
    }
    int member(CMPPDVDEF *d, const char *name, const CMPSTRMEMD *desc, int64_t offset) {
        return reinterpret_cast<int (*)(QKCMP *, void *, const char *, const void *, int64_t)>(
            word(QKCMPW_qkcmp_updvmem))(cmp, d, name, desc, offset);
    }
    // Parses the program, lays out its PDVs and generates its code.
    void compile(const char *program) {
        ASSERT_EQ(parse(program), 0);
        ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, void *)>(word(QKCMPW_qkcmp_pdv))(cmp, nullptr), 0);
        ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, CMPGENOPTS *)>(word(QKCMPW_qkcmp_gen))(cmp, nullptr), 0);
    }

    // A client block with a number s at 0 and a structure pt of type point
    // (x double at 0, y int at 8) at 8, and a program reading and writing
    // both, compiled.
    void compilePointProgram(int32_t indirect, int64_t size) {
        ASSERT_EQ(definePoint(ctx()), 0);
        CMPPDVDEF *d = clientblock(size, 2, indirect);
        ASSERT_NE(d, nullptr);
        char point[] = "point";
        CMPSTRNAME known{6, 5, point};
        CMPSTRMEMD one{};
        one.code = 8;
        one.sname = &known;
        ASSERT_EQ(numvar(d, "s", 0), 0);
        ASSERT_EQ(member(d, "pt", &one, 8), 0);
        ASSERT_NO_FATAL_FAILURE(compile("s = pt.x + pt.y; pt.y = s * 2; pt.x = pt.x / 4;"));
    }

    int runOn(void *block) {
        void *addrs[1] = {block};
        CMPRUNREQ run{};
        run.uaddrs = addrs;
        return reinterpret_cast<int (*)(QKCMP *, CMPRUNREQ *)>(word(QKCMPW_qkcmp_run))(cmp, &run);
    }
};

TEST_F(Updv, DefinitionsAndMembers) {
    start();
    CMPPDVDEF *a = cmppdvd(ctx(), nullptr, 128, 2, nullptr, 0, 0);
    CMPPDVDEF *b = cmppdvd(ctx(), nullptr, 64, 1, "MINE", 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->number, 12);
    EXPECT_STREQ(a->name, "PDV12");
    EXPECT_EQ(b->number, 13);
    CMPCTYPE dbl{2, {0, 0, 0, 0}, 0, 0}, str{3, {0, 0, 0, 0}, 10, 0}, flt{9, {0, 0, 0, 0}, 0, 0};
    EXPECT_EQ(cmppdve(ctx(), a, "num", 3, &dbl, 0), 0);
    EXPECT_EQ(cmppdve(ctx(), a, "f", 1, &flt, 8), 1);       // a float member is refused
    EXPECT_EQ(cmppdve(ctx(), a, "far", 3, &dbl, 124), 1);   // outside the block
    EXPECT_EQ(cmppdve(ctx(), a, "txt", 3, &str, 64), 0);    // completes the definition
    EXPECT_EQ(cmppdve(ctx(), a, "more", 4, &dbl, 16), 1);   // full
    CMPSYM *num = sym("num");
    ASSERT_NE(num, nullptr);
    EXPECT_EQ(num->pdv, 12);
    EXPECT_EQ(num->sclass, 'a');
    EXPECT_EQ(std::string(a->members[0].name), cmp_qkgsymname(ctx(), num));
    EXPECT_STREQ(a->members[1].decl, "char  %s[10]");  // written by efnctype
}

// A structure member (through the member word) names a structure type of
// the context: it becomes an array symbol of that type, sized by it; an
// unknown type is reported and the member is not added.
TEST_F(Updv, StructureMembers) {
    start();
    ASSERT_EQ(definePoint(ctx()), 0);
    auto mem = reinterpret_cast<int (*)(QKCMP *, void *, const char *, const void *, int64_t)>(
        cmp->api[QKCMPW_qkcmp_updvmem - QKCMP_W_API]);
    CMPPDVDEF *d = cmppdvd(ctx(), nullptr, 64, 3, "CLIENT", 0, 0);
    ASSERT_NE(d, nullptr);
    char point[] = "point", nowhere[] = "nowhere";
    CMPSTRNAME known{6, 5, point}, unknown{8, 7, nowhere};
    CMPSTRMEMD one{}, two{}, lost{};
    one.code = two.code = lost.code = 8;
    one.sname = &known;
    two.sname = &known;
    two.flags[0] = 0x08;  // an inline array of two
    two.dim1 = 2;
    lost.sname = &unknown;
    EXPECT_EQ(mem(cmp, d, "pt", &one, 0), 0);
    EXPECT_EQ(mem(cmp, d, "gone", &lost, 16), 1);
    EXPECT_TRUE([&] {
        for (const std::string &l : log)
            if (l.find("Unable to find definition of structure nowhere in structure gone for code generation.") !=
                std::string::npos)
                return true;
        return false;
    }());
    EXPECT_EQ(sym("gone"), nullptr);
    EXPECT_EQ(mem(cmp, d, "pts", &two, 40), 1);  // 32 bytes from 40: past the block
    EXPECT_EQ(mem(cmp, d, "pts", &two, 16), 0);
    CMPSYM *pt = sym("pt");
    ASSERT_NE(pt, nullptr);
    EXPECT_EQ(pt->kind, 'a');
    EXPECT_EQ(pt->sclass, 'a');
    EXPECT_EQ(pt->pdv, d->number);
    auto *arr = static_cast<CMPARRAY *>(pt->value);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->structtype, cmpstrs("point", 5, ctx()));
    EXPECT_STREQ(d->members[0].decl, "struct point %s");
    EXPECT_EQ(d->members[0].size, 16u);
    EXPECT_STREQ(d->members[1].decl, "struct point %s[2]");
    EXPECT_EQ(d->members[1].size, 32u);
}

TEST_F(Updv, BindingCharacterMembers) {
    start();
    auto def = reinterpret_cast<void *(*)(QKCMP *, void *)>(cmp->api[QKCMPW_qkcmp_updvdef - QKCMP_W_API]);
    auto cvar = reinterpret_cast<int (*)(QKCMP *, void *, const char *, int64_t, int64_t, int)>(
        cmp->api[QKCMPW_qkcmp_updvcvar - QKCMP_W_API]);
    auto nvar = reinterpret_cast<int (*)(QKCMP *, void *, const char *, int64_t)>(cmp->api[QKCMPW_qkcmp_updvnvar - QKCMP_W_API]);
    struct {
        const char *name;
        int64_t namelen, size, capacity;
        char *base;
        int32_t indirect, pad;
    } req{"client\"*/", 9, 128, 2, nullptr, 0, 0};
    auto *d = static_cast<CMPPDVDEF *>(def(cmp, &req));
    ASSERT_NE(d, nullptr);
    for (const char *c = d->name; *c; c++) EXPECT_TRUE(std::isalnum((unsigned char)*c) || *c == '_') << d->name;
    // A member of length 10 placed after its data: 16 + 16 = 32.
    ASSERT_EQ(cvar(cmp, d, "s", 10, 16, 1), 0);
    EXPECT_EQ(sym("s")->offset, 32);
    ASSERT_EQ(nvar(cmp, d, "n", 8), 0);
    // Bind a thread to a block: the record at 32 gets its data at 16-26.
    alignas(8) char block[128] = {};
    void *addrs[1] = {block};
    CMPTHREAD t{};
    char *tab[16] = {};
    t.pdvs = tab;
    cmp_updvaddrs(ctx(), &t, addrs, 1, 0);
    auto *x = reinterpret_cast<X_STRING *>(block + 32);
    EXPECT_EQ(x->data, block + 16);
    EXPECT_EQ(x->maxlen, 10);
    EXPECT_EQ(block[26], 0);
    EXPECT_EQ(tab[12], block);
    // Binding again to the same block leaves the pointers alone.
    x->data = nullptr;
    cmp_updvaddrs(ctx(), &t, addrs, 1, 0);
    EXPECT_EQ(x->data, nullptr);
    EXPECT_EQ(cmppdvp(d, 0), nullptr);  // no base of its own
}

TEST_F(Updv, MatrixMemberReadAndWrittenByAProgram) {
    start();
    auto def = reinterpret_cast<void *(*)(QKCMP *, void *)>(cmp->api[QKCMPW_qkcmp_updvdef - QKCMP_W_API]);
    auto mvar = reinterpret_cast<int (*)(QKCMP *, void *, const char *, int64_t, int64_t, int64_t)>(
        cmp->api[QKCMPW_qkcmp_updvmvar - QKCMP_W_API]);
    auto nvar = reinterpret_cast<int (*)(QKCMP *, void *, const char *, int64_t)>(cmp->api[QKCMPW_qkcmp_updvnvar - QKCMP_W_API]);
    struct {
        const char *name;
        int64_t namelen, size, capacity;
        char *base;
        int32_t indirect, pad;
    } req{"client", 6, 56, 2, nullptr, 0, 0};
    auto *d = static_cast<CMPPDVDEF *>(def(cmp, &req));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(mvar(cmp, d, "m", int64_t{1} << 40, 2, 0), 1);  // more than a member can hold
    ASSERT_EQ(mvar(cmp, d, "m", 2, 3, 0), 0);
    ASSERT_EQ(nvar(cmp, d, "s", 48), 0);
    EXPECT_EQ(sym("m")->kind, 'm');
    EXPECT_STREQ(d->members[0].decl, "double  %s[2][3]");
    ASSERT_EQ(parse("s = m[1,2] + m[2,3]; m[2,1] = s * 10;"), 0);
    auto word = [&](int w) { return cmp->api[w - QKCMP_W_API]; };
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, void *)>(word(QKCMPW_qkcmp_pdv))(cmp, nullptr), 0);
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, CMPGENOPTS *)>(word(QKCMPW_qkcmp_gen))(cmp, nullptr), 0);
    alignas(8) double block[7] = {1, 2, 3, 4, 5, 6, 0};
    void *addrs[1] = {block};
    CMPRUNREQ run{};
    run.uaddrs = addrs;
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, CMPRUNREQ *)>(word(QKCMPW_qkcmp_run))(cmp, &run), 0);
    EXPECT_EQ(block[6], 8.0);   // m[1,2] + m[2,3] = 2 + 6
    EXPECT_EQ(block[3], 80.0);  // m[2,1]
}

// A matrix in the client's block is handed over anew before each run, so a
// C pointer is not pointed at it (one kept from an earlier run would point
// into a block the client may have given up); a program's own matrix is.
TEST_F(Updv, MatrixMemberIsNoPointerTarget) {
    start();
    auto mvar = reinterpret_cast<int (*)(QKCMP *, void *, const char *, int64_t, int64_t, int64_t)>(
        word(QKCMPW_qkcmp_updvmvar));
    CMPPDVDEF *d = clientblock(48, 1);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(mvar(cmp, d, "m", 2, 3, 0), 0);
    auto refusals = [&] {
        int said = 0;
        for (const std::string &l : log) said += l.find("The array 'm' cannot be assigned to a non-array symbol") != std::string::npos;
        return said;
    };
    log.clear();
    EXPECT_EQ(parse("externc double *q; array t[3] _temporary_; q = t;"), 0);
    EXPECT_EQ(refusals(), 0);
    EXPECT_NE(parse("externc double *p; p = m;"), 0);
    EXPECT_EQ(refusals(), 1);
}

// A structure member of a user PDV read and written by a compiled program:
// the member symbols of the structure (pt.x, pt.y) reach the client's block
// at the member's offset plus theirs, in their C types.
TEST_F(Updv, StructureMemberReadAndWrittenByAProgram) {
    start();
    ASSERT_NO_FATAL_FAILURE(compilePointProgram(0, 32));
    alignas(8) char block[32] = {};
    const double x0 = 1.5;
    const int32_t y0 = 4;
    std::memcpy(block + 8, &x0, 8);
    std::memcpy(block + 16, &y0, 4);
    ASSERT_EQ(runOn(block), 0);
    double s, x1;
    int32_t y1;
    std::memcpy(&s, block, 8);
    std::memcpy(&x1, block + 8, 8);
    std::memcpy(&y1, block + 16, 4);
    EXPECT_EQ(s, 5.5);    // 1.5 + 4
    EXPECT_EQ(y1, 11);    // 11.0 into the int
    EXPECT_EQ(x1, 0.375); // 1.5 / 4
}

// A pointer to a structure and an array of structures in a user PDV get
// their member symbols too: pt.x reads the structure pt designates, pts.x
// the array's first element; STRUCTINDEX points a structure variable of
// the program at a later element, and ISNULL tests the pointer.
TEST_F(Updv, PointerAndArrayOfStructuresReadByAProgram) {
    start();
    ASSERT_EQ(definePoint(ctx()), 0);
    auto word = [&](int w) { return cmp->api[w - QKCMP_W_API]; };
    auto def = reinterpret_cast<void *(*)(QKCMP *, void *)>(word(QKCMPW_qkcmp_updvdef));
    auto mem = reinterpret_cast<int (*)(QKCMP *, void *, const char *, const void *, int64_t)>(word(QKCMPW_qkcmp_updvmem));
    auto nvar = reinterpret_cast<int (*)(QKCMP *, void *, const char *, int64_t)>(word(QKCMPW_qkcmp_updvnvar));
    struct {
        const char *name;
        int64_t namelen, size, capacity;
        char *base;
        int32_t indirect, pad;
    } req{"client", 6, 64, 4, nullptr, 0, 0};
    auto *d = static_cast<CMPPDVDEF *>(def(cmp, &req));
    ASSERT_NE(d, nullptr);
    char point[] = "point";
    CMPSTRNAME known{6, 5, point};
    CMPSTRMEMD ptr{}, arr{};
    ptr.code = arr.code = 8;
    ptr.sname = arr.sname = &known;
    ptr.flags[0] = 0x20;  // struct point *pt
    arr.flags[0] = 0x08;  // struct point pts[2]
    arr.dim1 = 2;
    ASSERT_EQ(nvar(cmp, d, "s", 0), 0);
    ASSERT_EQ(nvar(cmp, d, "n", 56), 0);
    ASSERT_EQ(mem(cmp, d, "pt", &ptr, 8), 0);
    ASSERT_EQ(mem(cmp, d, "pts", &arr, 16), 0);
    ASSERT_EQ(parse("struct point q; n = isnull(pt); s = pt.x + pts.x; pt.y = 7; pts.y = 8;"
                    "call structindex(pts, 2, q); q.x = s * 10;"),
              0);
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, void *)>(word(QKCMPW_qkcmp_pdv))(cmp, nullptr), 0);
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, CMPGENOPTS *)>(word(QKCMPW_qkcmp_gen))(cmp, nullptr), 0);
    struct Point {
        double x;
        int32_t y, pad;
    };
    static_assert(sizeof(Point) == 16);
    Point target{2.5, 0, 0};
    alignas(8) char block[64] = {};
    Point *p = &target;
    const Point first{1.25, 0, 0}, second{0, 0, 0};
    std::memcpy(block + 8, &p, 8);
    std::memcpy(block + 16, &first, 16);
    std::memcpy(block + 32, &second, 16);
    void *addrs[1] = {block};
    CMPRUNREQ run{};
    run.uaddrs = addrs;
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, CMPRUNREQ *)>(word(QKCMPW_qkcmp_run))(cmp, &run), 0);
    double sum, isnull;
    Point a, b;
    std::memcpy(&sum, block, 8);
    std::memcpy(&isnull, block + 56, 8);
    std::memcpy(&a, block + 16, 16);
    std::memcpy(&b, block + 32, 16);
    EXPECT_EQ(sum, 3.75);      // 2.5 + 1.25
    EXPECT_EQ(target.y, 7);    // through the pointer
    EXPECT_EQ(a.y, 8);         // the first element
    EXPECT_EQ(b.x, 37.5);      // the second, through q
    EXPECT_EQ(isnull, 0.0);
    // A null pointer: ISNULL says so, and reading through it is a run-time
    // error that ends the run, not a fault of the process.
    p = nullptr;
    std::memcpy(block + 8, &p, 8);
    const int rc = reinterpret_cast<int (*)(QKCMP *, CMPRUNREQ *)>(word(QKCMPW_qkcmp_run))(cmp, &run);
    std::memcpy(&isnull, block + 56, 8);
    EXPECT_EQ(isnull, 1.0);
    EXPECT_NE(rc, 0);
}

// A client block of two numbers s and t and a pointer bp to a structure
// box (k, a double at 0, and d, a C array of three doubles at 8): the C
// array reached through the pointer (bp.d) is copied into a program array
// or given to a double pointer as C would (its storage found anew at each
// use: it was never found, so the copy failed whatever bp held and the
// pointer was set null); a null bp ends the statement with the
// NULL-pointer run error, its target left as it was.
class ArrayBehindPointer : public Updv {
protected:
    struct Box {
        double k, d[3];
    };
    alignas(8) char block[24] = {};
    Box box{0.5, {1, 2, 3}};

    // The structure box and a client block of s at 0, t at 8 and a
    // pointer bp to a box at 16, and the program, compiled.
    void compileBox(const char *program) {
        CMPSTRMEMD bd[2] = {};
        bd[0].code = bd[1].code = 2;
        bd[1].flags[0] = 0x08;  // double d[3]
        bd[1].dim1 = 3;
        char k[] = "k", d[] = "d";
        CMPSTRNAME bn[2] = {{2, 1, k}, {2, 1, d}};
        void *offsets[2] = {nullptr, reinterpret_cast<void *>(intptr_t{8})};
        ASSERT_EQ(cmpinss("box", 3, 2, bd, bn, offsets, sizeof(Box), ctx(), 0, nullptr, nullptr), 0);
        CMPPDVDEF *client = clientblock(24, 3);
        ASSERT_NE(client, nullptr);
        char name[] = "box";
        CMPSTRNAME known{4, 3, name};
        CMPSTRMEMD ptr{};
        ptr.code = 8;
        ptr.sname = &known;
        ptr.flags[0] = 0x20;  // struct box *bp
        ASSERT_EQ(numvar(client, "s", 0), 0);
        ASSERT_EQ(numvar(client, "t", 8), 0);
        ASSERT_EQ(member(client, "bp", &ptr, 16), 0);
        ASSERT_NO_FATAL_FAILURE(compile(program));
    }

    // Runs with bp pointing at box (or null).
    int run(bool null) {
        Box *bp = null ? nullptr : &box;
        std::memcpy(block + 16, &bp, 8);
        return runOn(block);
    }

    double at(int offset) const {
        double v;
        std::memcpy(&v, block + offset, 8);
        return v;
    }
};

TEST_F(ArrayBehindPointer, CopiedIntoAProgramArray) {
    start();
    ASSERT_NO_FATAL_FAILURE(compileBox("array v[4] (0 0 0 9); v = bp.d; s = v[1] + 10 * v[2] + 100 * v[3]; t = v[4];"));
    EXPECT_FALSE(logged("NULL pointer was found during execution"));
    run(true);
    EXPECT_TRUE(logged("NULL pointer was found during execution"));
    EXPECT_EQ(at(0), 0.0);  // v as it was
    ASSERT_EQ(run(false), 0);
    EXPECT_EQ(at(0), 321.0);
    EXPECT_EQ(at(8), 9.0);  // past the C array: kept
}

TEST_F(ArrayBehindPointer, GivenToADoublePointer) {
    start();
    ASSERT_NO_FATAL_FAILURE(compileBox("externc double *p; p = bp.d; s = p; t = ptr2dbl(p);"));
    run(true);
    EXPECT_TRUE(logged("NULL pointer was found during execution"));
    EXPECT_EQ(at(8), 0.0);  // p as it was: null
    ASSERT_EQ(run(false), 0);
    EXPECT_EQ(at(0), 1.0);
    const double *where;
    const double t = at(8);
    std::memcpy(&where, &t, 8);
    EXPECT_EQ(where, box.d);  // the array itself
}

// A client block of a number a, a structure held in the block (one), a
// pointer to a structure (pt), an array of two structures (pts) and a
// number b.
class HeldStructures : public cgp::Compiler {
protected:
    void define();
};

void HeldStructures::define() {
    auto &c = *this;
    ASSERT_EQ(definePoint(c.ctx()), 0);
    auto word = [&](int w) { return c.cmp->api[w - QKCMP_W_API]; };
    auto def = reinterpret_cast<void *(*)(QKCMP *, void *)>(word(QKCMPW_qkcmp_updvdef));
    auto mem = reinterpret_cast<int (*)(QKCMP *, void *, const char *, const void *, int64_t)>(word(QKCMPW_qkcmp_updvmem));
    auto nvar = reinterpret_cast<int (*)(QKCMP *, void *, const char *, int64_t)>(word(QKCMPW_qkcmp_updvnvar));
    struct {
        const char *name;
        int64_t namelen, size, capacity;
        char *base;
        int32_t indirect, pad;
    } req{"client", 6, 72, 5, nullptr, 0, 0};
    auto *d = static_cast<CMPPDVDEF *>(def(c.cmp, &req));
    ASSERT_NE(d, nullptr);
    static char point[] = "point";
    static CMPSTRNAME known{6, 5, point};
    CMPSTRMEMD one{}, ptr{}, arr{};
    one.code = ptr.code = arr.code = 8;
    one.sname = ptr.sname = arr.sname = &known;
    ptr.flags[0] = 0x20;  // struct point *pt
    arr.flags[0] = 0x08;  // struct point pts[2]
    arr.dim1 = 2;
    ASSERT_EQ(nvar(c.cmp, d, "a", 0), 0);
    ASSERT_EQ(mem(c.cmp, d, "one", &one, 8), 0);
    ASSERT_EQ(mem(c.cmp, d, "pt", &ptr, 24), 0);
    ASSERT_EQ(mem(c.cmp, d, "pts", &arr, 32), 0);
    ASSERT_EQ(nvar(c.cmp, d, "b", 64), 0);
}

// A structure held in the client's block itself (and an array of them)
// has no pointer to set: STRUCTINDEX and DBL2PTR refuse it as their target
// (they wrote an address over its first member).
class HeldTarget : public HeldStructures, public ::testing::WithParamInterface<const char *> {};

TEST_P(HeldTarget, IsNoPointerToSet) {
    start();
    define();
    log.clear();
    EXPECT_NE(parse(GetParam()), 0);
    int said = 0;
    for (const std::string &l : log) said += l.find("must be a pointer type") != std::string::npos;
    EXPECT_EQ(said, 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, HeldTarget,
                         ::testing::Values("call structindex(pts, 2, one);", "call structindex(pts, 2, pts);",
                                           "call dbl2ptr(a, one);"));

// PTR2DBL gives the address where such a structure lies, and a pointer
// member still takes STRUCTINDEX.
TEST_F(HeldStructures, HaveTheirAddress) {
    start();
    define();
    ASSERT_EQ(parse("a = ptr2dbl(one); b = ptr2dbl(pts); call structindex(pts, 2, pt); pt.x = 6.5;"), 0);
    auto word = [&](int w) { return cmp->api[w - QKCMP_W_API]; };
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, void *)>(word(QKCMPW_qkcmp_pdv))(cmp, nullptr), 0);
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, CMPGENOPTS *)>(word(QKCMPW_qkcmp_gen))(cmp, nullptr), 0);
    struct Point {
        double x;
        int32_t y, pad;
    };
    alignas(8) char block[72] = {};
    const Point first{1.25, 3, 0};
    std::memcpy(block + 8, &first, 16);
    void *addrs[1] = {block};
    CMPRUNREQ run{};
    run.uaddrs = addrs;
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, CMPRUNREQ *)>(word(QKCMPW_qkcmp_run))(cmp, &run), 0);
    double a, b;
    std::memcpy(&a, block, 8);
    std::memcpy(&b, block + 64, 8);
    char *pa, *pb, *pt;
    std::memcpy(&pa, &a, 8);
    std::memcpy(&pb, &b, 8);
    std::memcpy(&pt, block + 24, 8);
    EXPECT_EQ(pa, block + 8);   // where the structure lies
    EXPECT_EQ(pb, block + 32);  // the array's first element
    EXPECT_EQ(pt, block + 48);  // the pointer now designates the second element
    Point kept, second;
    std::memcpy(&kept, block + 8, 16);
    std::memcpy(&second, block + 48, 16);
    EXPECT_EQ(kept.x, 1.25);
    EXPECT_EQ(kept.y, 3);
    EXPECT_EQ(second.x, 6.5);
}

}  // namespace

// An indirect user PDV holds in each member's place the address of the
// value: a compiled program reads and writes through those addresses.
TEST_F(Updv, IndirectNumericMembersReadAndWrittenByAProgram) {
    start();
    auto def = reinterpret_cast<void *(*)(QKCMP *, void *)>(cmp->api[QKCMPW_qkcmp_updvdef - QKCMP_W_API]);
    auto nvar = reinterpret_cast<int (*)(QKCMP *, void *, const char *, int64_t)>(cmp->api[QKCMPW_qkcmp_updvnvar - QKCMP_W_API]);
    struct {
        const char *name;
        int64_t namelen, size, capacity;
        char *base;
        int32_t indirect, pad;
    } req{"client", 6, 16, 2, nullptr, 1, 0};
    auto *d = static_cast<CMPPDVDEF *>(def(cmp, &req));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(nvar(cmp, d, "a", 0), 0);
    ASSERT_EQ(nvar(cmp, d, "s", 8), 0);
    ASSERT_EQ(parse("s = a * 2 + 1;"), 0);
    auto word = [&](int w) { return cmp->api[w - QKCMP_W_API]; };
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, void *)>(word(QKCMPW_qkcmp_pdv))(cmp, nullptr), 0);
    ASSERT_EQ(reinterpret_cast<int (*)(QKCMP *, CMPGENOPTS *)>(word(QKCMPW_qkcmp_gen))(cmp, nullptr), 0);
    double a = 20, s = 0;
    double *block[2] = {&a, &s};
    ASSERT_EQ(runOn(block), 0);
    EXPECT_EQ(s, 41.0);
    EXPECT_EQ(block[0], &a);
}

// A structure member of an indirect user PDV: the block holds the
// structure's address, and its member symbols reach the structure there.
TEST_F(Updv, IndirectStructureMemberReadAndWrittenByAProgram) {
    start();
    ASSERT_NO_FATAL_FAILURE(compilePointProgram(1, 16));
    struct {
        double x;
        int32_t y, pad;
    } pt{1.5, 4, 0};
    double s = 0;
    void *block[2] = {&s, &pt};
    ASSERT_EQ(runOn(block), 0);
    EXPECT_EQ(s, 5.5);
    EXPECT_EQ(pt.y, 11);
    EXPECT_EQ(pt.x, 0.375);
    EXPECT_EQ(block[1], &pt);
}
