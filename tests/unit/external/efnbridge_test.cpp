// The external-library bridge's parent side against a fake bridge process
// (a forked child that answers from a script: short answers, every return
// code), the bridge-file generator (the fixture the host test builds, and
// the functions it refuses), the name hash of the prototype tables and the
// stdcall lookup order of load modules.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <dlfcn.h>
#include <vector>

#include "base/client/qkclient.h"
#include "base/cmpfuncrec.h"
#include "runtime/cmprt.h"
#include "external/efnbridge.h"
#include "external/efnbridgefile.h"
#include "external/efnhash.h"
#include "external/efnmodel.h"
#include "qkhost.h"

namespace {

// --- name hash -----------------------------------------------------------

TEST(NameHash, BucketsOfTheTables) {
    // The hash packs up to four characters into one word, first character highest, and XORs any
    // further group into it. "ab" gives 0x6162 = 24930, "abcde" XORs the lone 'e' (0x65) into the
    // word of "abcd", and "abcdabcd" cancels itself to 0. The bucket is the hash modulo 101: 24930
    // = 246 * 101 + 84.
    struct Case {
        const char *name;
        uint32_t hash;
        int bucket;
    } cases[] = {
        {"", 0, 0},
        {"abcd", 0x61626364u, 11},
        {"ab", 24930u, 84},
        {"abcde", 0x61626364u ^ 0x65u, static_cast<int>((0x61626364u ^ 0x65u) % 101)},
        {"abcdabcd", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(efn_namehash(c.name, std::strlen(c.name)), c.hash) << c.name;
        EXPECT_EQ(efn_namebucket(c.name, std::strlen(c.name)), c.bucket) << c.name;
    }
}

// --- stdcall lookup ------------------------------------------------------

// ELF linkers read "f@20" as a versioned name, so a module here cannot carry
// the decorated name: a STDCALL package falls back to the plain one.
TEST(StdcallLookup, PlainNameAfterTheDecoratedOne) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/qkstdXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d(dir);
    std::ofstream(d + "/plain.c") << "double f(double a, double b, int c) { return 1; }\n";
    ASSERT_EQ(std::system(("cc -shared -fPIC -o " + d + "/plain.so " + d + "/plain.c").c_str()), 0);
    // Both settings must end at the same exported symbol f. The module is opened and closed in
    // each round, so nothing found in the first round carries over to the second.
    for (int stdcall : {1, 0}) {
        void *h = dlopen((d + "/plain.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        EFNARG a[3]{};
        a[0].type.code = EFN_DOUBLE;
        a[1].type.code = EFN_DOUBLE;
        a[2].type.code = EFN_INT;
        // The arguments are reachable in two ways, as an array with a filled count and as a chain
        // through next. Both have to agree, as they do in a declaration built by the reader.
        a[0].next = &a[1];
        a[1].next = &a[2];
        EFNLINK link{};
        link.module = h;
        EFNHDR hdr{};
        hdr.stdcall = static_cast<int16_t>(stdcall);
        hdr.nlinks = 1;
        hdr.links = &link;
        EFNDECL decl{};
        char name[] = "f";
        decl.name.text = name;
        decl.name.len = 1;
        decl.args = a;
        decl.filled = 3;
        decl.hdr = &hdr;
        char dec[32];
        // The number after the @ is the total of the argument sizes: 8 + 8 + 4 = 20 for two
        // doubles and an int.
        efnstd(&decl, dec, sizeof dec);
        EXPECT_STREQ(dec, "f@20");
        auto fn = reinterpret_cast<double (*)(double, double, int)>(efn_address(&decl));
        ASSERT_NE(fn, nullptr) << "stdcall " << stdcall;
        // f ignores its arguments and returns 1, so this value shows that the address really leads
        // to the module's f.
        EXPECT_EQ(fn(0, 0, 0), 1);
        dlclose(h);
    }
    std::system(("rm -rf " + d).c_str());
}

// --- the wire against a fake child ---------------------------------------

class Wire : public ::testing::Test {
protected:
    void SetUp() override {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        // The sink is a plain function pointer, so the lambda can capture nothing and gets the
        // fixture through ctx. Lines arrive without a terminator; the newline added here keeps
        // them apart in log.
        cfg.logSink = [](void *ctx, const char *line, size_t len) {
            static_cast<Wire *>(ctx)->log += std::string(line, len) + "\n";
        };
        cfg.logSinkCtx = this;
        h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        QKJournalParams jp{};
        jp.size = sizeof jp;
        jnl = h->createJournal(h, &jp, nullptr, U"bridge test");
        ASSERT_NE(jnl, nullptr);
    }
    // The bridge entries go first, while the host and its journal still exist. A child waits for
    // the end of its input, so its pipe must be closed for it to finish.
    void TearDown() override {
        efn_bridgepurge(table, 1);
        Exported_QKHandle = nullptr;
        qkHostStop(h);
    }

    // A child that reads the name stage, answers first, reads the 8 bytes
    // of the one input when first was a whole 0, answers rest, then waits
    // for the end of its input.  It answers 99 to a name stage that is not
    // the 3 bytes "f_T".
    void child(const std::string &first, const std::string &rest) {
        // The names are seen from the parent: to carries its requests to the child, from carries
        // the answers back. Index 0 is the read end and index 1 the write end.
        int to[2], from[2];
        ASSERT_EQ(pipe(to), 0);
        ASSERT_EQ(pipe(from), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child must drop its own copy of the write end of to. With it open, its last read
            // loop would never see the end of input, even after the parent closed its side.
            close(to[1]);
            close(from[0]);
            // A read on a pipe may return fewer bytes than asked for, so the loop collects until n
            // are there. End of input or an error ends the child quietly.
            auto get = [&](void *p, size_t n) {
                size_t d = 0;
                while (d < n) {
                    ssize_t k = read(to[0], static_cast<char *>(p) + d, n - d);
                    if (k <= 0) _exit(0);
                    d += static_cast<size_t>(k);
                }
            };
            // The name stage is a four-byte length followed by that many characters without a
            // terminator. For "f_T" that makes 4 + 3 = 7 bytes.
            int32_t n = 0;
            char name[8] = {};
            get(&n, 4);
            // The name is read only for the expected length, which also keeps the read within the
            // eight bytes of the buffer.
            if (n == 3) get(name, 3);
            const int32_t wrong = 99;
            if (n != 3 || std::memcmp(name, "f_T", 3) != 0) {
                // The forked child leaves through _exit so that it does not run the test program's
                // exit handlers or flush stdio buffers copied from the parent.
                if (write(from[1], &wrong, 4) < 0) _exit(1);
                _exit(0);
            }
            if (!first.empty() && write(from[1], first.data(), first.size()) < 0) _exit(1);
            // A first answer that is not four bytes long leaves ans at -1 and so ends the child
            // like a refusal. Its exit closes the pipe, and the parent sees the end of file after
            // the short answer instead of waiting for the rest.
            int32_t ans = -1;
            if (first.size() == 4) std::memcpy(&ans, first.data(), 4);
            if (ans != 0) _exit(0);
            double x = 0;
            get(&x, 8);
            // 1.5 has an exact binary form, so comparing with != is enough to prove that all eight
            // bytes came through in order.
            if (x != 1.5) {
                if (write(from[1], &wrong, 4) < 0) _exit(1);
                _exit(0);
            }
            if (!rest.empty() && write(from[1], rest.data(), rest.size()) < 0) _exit(1);
            // Nothing more comes: a short answer ends here.
            close(from[1]);
            char c;
            // The child stays alive after its last answer until the parent closes the pipe. The
            // call under test therefore meets a running child, not one that has already gone.
            while (read(to[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        // The parent gives up the child's ends. If it kept from[1], the pipe would still have a
        // writer and a short answer would block the parent instead of giving it an end of file.
        close(to[0]);
        close(from[1]);
        // The entry holds the process id, then the descriptor the parent reads from, then the one
        // it writes to. It replaces what was there, so an earlier child must have been ended
        // before.
        table[0].entry[0] = {static_cast<int32_t>(pid), from[0], to[1]};
    }

    // Calls double f(double x) with x = 1.5 through the bridge.
    int call(double *result) {
        // Builds by hand the records of a single call: descriptors for argument and result, the
        // function with its declaration in user, and the operation whose slots point at the
        // values. All of it is local, so it is valid only until the call returns.
        CMPSTRMEMD argd{};
        argd.code = EFN_DOUBLE;
        CMPSTRMEMD resd{};
        resd.code = EFN_DOUBLE;
        EFNDECL d{};
        d.filled = 1;
        CMPFUNC f{};
        char name[] = "f";
        f.name = name;
        f.namelen = 1;
        f.argdescs = &argd;
        f.resultdesc = &resd;
        f.user = &d;
        CMPSYM xs{}, rs{};
        double x = 1.5;
        xs.value = &x;
        xs.kind = 'v';
        xs.type = 'n';
        rs.value = result;
        rs.kind = 'v';
        rs.type = 'n';
        // The operation ends in a slot array of variable length, so its memory is sized by
        // CMPOP_SIZE for two slots and zeroed: slot 0 takes the result and slot 1 the argument.
        std::vector<char> opmem(CMPOP_SIZE(2), 0);
        auto *op = reinterpret_cast<CMPOP *>(opmem.data());
        op->nargs = 1;
        op->nslots = 1;
        op->slot[0] = &rs;
        op->slot[1] = &xs;
        CMPTHREAD t{};
        t.jrnlog = reinterpret_cast<char *>(jnl);
        return efnBridgeCall(&f, op, &t, 0, table, nullptr);
    }

    // The bytes go out in the machine's own order, which suits a child forked on the same machine.
    static std::string i32(int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }
    static std::string f64(double v) { return std::string(reinterpret_cast<const char *>(&v), 8); }

    QKHandle *h = nullptr;
    QKJournal *jnl = nullptr;
    EFNBRIDGETHREAD table[1]{};
    std::string log;
};

TEST_F(Wire, AnswersOfTheChild) {
    struct Case {
        // first answers the name stage and rest answers the argument stage. In a good call rest is
        // a return code of 0 followed by the eight bytes of the result; a nonzero code comes
        // alone. When first is not a whole 0 the child never uses rest.
        std::string first, rest;
        int rc;
        double result;
        const char *message;  // "" none
    } cases[] = {
        {i32(0), i32(0) + f64(2.5), 0, 2.5, ""},
        {i32(0), i32(-101), -101,
         NAN, "Bridged function f failed when attempting to send the length of the function name to the bridge."},
        {i32(0), i32(-102), -102, NAN, "The name of bridged function f is too long for the bridge."},
        {i32(0), i32(-103), -103, NAN, "Bridged function f failed when attempting to send the function name to the bridge."},
        {i32(0), i32(-104), -104, NAN, "Bridged function f not found in loaded library."},
        {i32(0), i32(-105), -105, NAN, "Bridged function f failed with unknown return code: -105."},
        {i32(0), i32(-1), -1, NAN, "Signal caught while calling bridged function f."},
        {i32(7), "", -1, NAN, "Unable to find function: f_T"},
        {std::string("\1\0", 2), "", -1, NAN,
         "Data transfer to bridge failed. 2 bytes of the intended 4 bytes were received from the bridge."},
        {i32(0), std::string(2, '\0'), -1, NAN,
         "Data transfer to bridge failed. 2 bytes of the intended 4 bytes were received from the bridge."},
        {i32(0), i32(0) + std::string(3, '\0'), -1, NAN,
         "Data transfer to bridge failed. 3 bytes of the intended 8 bytes were received from the bridge."},
    };
    for (const Case &c : cases) {
        log.clear();
        child(c.first, c.rest);
        // NAN marks the result as unwritten. The failing cases expect it back, which shows that a
        // failed call leaves no number that could pass for an answer.
        double result = NAN;
        EXPECT_EQ(call(&result), c.rc) << c.message;
        // NaN is unequal to itself, so EXPECT_EQ could not check these cases.
        if (std::isnan(c.result)) {
            EXPECT_TRUE(std::isnan(result)) << c.message;
        } else {
            EXPECT_EQ(result, c.result);
        }
        if (*c.message) {
            // A failure has to contain the message, while the good call must log nothing at all.
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
        // A child whose answer broke the wire was ended already.
        if (std::strstr(c.message, "Data transfer")) {
            EXPECT_EQ(table[0].entry[0].pid, 0);
        }
        // Ends the child before the next case puts a new one into the same entry. For the
        // broken-wire cases the pid is already 0 here.
        efn_bridgeend(&table[0].entry[0]);
    }
}

TEST_F(Wire, NoChildForTheVersion) {
    // The table has an entry of its own version but no child in it, so the call must fail on the
    // lookup, before anything is written to a descriptor.
    table[0].version = 3;
    double result = NAN;
    EXPECT_EQ(call(&result), -1);
    EXPECT_NE(log.find("No libraries loaded for thread 0 and version 3."), std::string::npos) << log;
}

TEST_F(Wire, ADeadChildEndsNoProcess) {
    // The child is gone before the call writes: SIGPIPE is taken back.
    child(i32(0), "");
    efn_bridgeend(&table[0].entry[0]);
    // The entry is filled by hand because child() would start a process that keeps reading. Here
    // only the pipes matter, and they have to be broken before the call.
    int to[2], from[2];
    ASSERT_EQ(pipe(to), 0);
    ASSERT_EQ(pipe(from), 0);
    // With the last read end closed before the fork, nobody holds it any more. Any write to to[1]
    // then fails with EPIPE and raises SIGPIPE, whose default action would end the test program.
    close(to[0]);
    close(from[1]);
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    table[0].entry[0] = {static_cast<int32_t>(pid), from[0], to[1]};
    double result = NAN;
    EXPECT_EQ(call(&result), -1);
    // The 15 bytes are the whole request: 4 for the length, 3 for "f_T" and 8 for the double.
    EXPECT_NE(log.find("Data transfer to bridge failed. 0 bytes of the intended 15 bytes were sent to the bridge."),
              std::string::npos)
        << log;
    // A SIGPIPE raised while blocked would stay pending and strike once it was unblocked, so the
    // call must also have consumed it.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// --- the bridge-file generator -------------------------------------------

EFNBRTYPE ty(int code, int mod = 0, int kind = 1, int dim1 = 0) {
    // The numbers are those of the package format. Code 2 is written out as double; modifier 0x20
    // makes a pointer and 0x30 a pointer to a pointer. dim1 is the first dimension, 0 when none is
    // declared.
    EFNBRTYPE t{};
    t.code = code;
    t.mod = static_cast<uint8_t>(mod);
    t.kind = static_cast<uint8_t>(kind);
    t.dim1 = dim1;
    return t;
}
EFNBRARG arg(const char *name, EFNBRTYPE t) { return {name, static_cast<int32_t>(std::strlen(name)), t}; }
// The record keeps pointers to the name and to the vector's elements and copies neither. The
// vector must outlive the record, which is why the argument lists are named objects; an empty list
// becomes a null pointer, so a temporary {} is harmless.
EFNBRFUNC fn(const char *name, EFNBRTYPE ret, const std::vector<EFNBRARG> &args, int bridge = 1) {
    EFNBRFUNC f{};
    f.name = name;
    f.namelen = static_cast<int32_t>(std::strlen(name));
    f.bridge = bridge;
    f.ret = ret;
    f.nargs = static_cast<int32_t>(args.size());
    f.args = args.empty() ? nullptr : args.data();
    return f;
}

// The functions of the host test's bridge library (tests/host/bridge/).
const std::vector<EFNBRARG> kAxpy = {arg("a", ty(2)), arg("x", ty(2))};
const std::vector<EFNBRARG> kScale = {arg("v", ty(2, 0x20, 3)), arg("n", ty(5)), arg("k", ty(2))};
const std::vector<EFNBRARG> kGreet = {arg("who", ty(3, 0x20)), arg("out", ty(3, 0x20, 2, 40))};
const std::vector<EFNBRARG> kCount = {arg("s", ty(7, 0x20)), arg("n", ty(6, 0x20, 2))};
const std::vector<EFNBRARG> kDirect = {arg("x", ty(2))};
const std::vector<EFNBRARG> kShout = {arg("x", ty(2))};
const std::vector<EFNBRARG> kFill = {arg("v", ty(2, 0x20, 2)), arg("n", ty(5))};
const std::vector<EFNBRARG> kHang = {arg("x", ty(2))};

// The order and every field count, because the generated text is compared with the stored fixture
// character by character. direct is the one function with bridge 0.
std::vector<EFNBRFUNC> fixtureFunctions() {
    return {fn("axpy", ty(2), kAxpy),      fn("scalev", ty(1), kScale),         fn("greet", ty(5), kGreet),
            fn("countc", ty(1), kCount),   fn("direct", ty(2), kDirect, 0), fn("shout", ty(2), kShout),
            fn("fillv", ty(1), kFill),     fn("hang", ty(2), kHang)};
}

std::string generate(const std::vector<EFNBRFUNC> &fs, int signals, int *rc, QKJournal *jnl = nullptr) {
    char *text = nullptr;
    int64_t len = 0;
    *rc = efn_bridgetext(jnl, fs.data(), static_cast<int64_t>(fs.size()), signals, &text, &len);
    // A null text becomes an empty string. The length is passed explicitly, so the copy does not
    // depend on a terminator.
    std::string s(text ? text : "", static_cast<size_t>(len));
    // The caller owns the returned text and releases it with free.
    std::free(text);
    return s;
}

TEST(BridgeFile, TheHostTestsFixtureIsWhatTheGeneratorWrites) {
    int rc = -1;
    const std::string text = generate(fixtureFunctions(), 1, &rc);
    EXPECT_EQ(rc, 0);
    const std::string path = std::string(QK_TEST_SOURCE_DIR) + "/tests/host/bridge/bridgewrap.c";
    // The temporary stream is closed at the end of this statement, before the fixture is opened
    // for reading. When the variable names the fixture itself, the same run rewrites it and then
    // compares against the new content.
    if (const char *out = std::getenv("QK_WRITE_BRIDGEWRAP")) std::ofstream(out) << text;
    std::ifstream in(path);
    std::stringstream want;
    want << in.rdbuf();
    // A fixture that cannot be opened leaves want empty, so the test fails here instead of passing
    // unnoticed.
    EXPECT_EQ(text, want.str()) << "regenerate with QK_WRITE_BRIDGEWRAP=" << path;
    // Declared before called, whole reads, an output sized from the room the
    // caller sends (at least its first dimension), an UPDATE argument read
    // and sent back, no wrapper without BRIDGE.
    EXPECT_NE(text.find("double axpy(double a, double x);"), std::string::npos);
    // The 40 is the declared dimension of greet's argument out. It acts as a lower bound: a caller
    // sending 10 still gets 40 elements, one sending 200 gets 200.
    EXPECT_NE(text.find("   out_n = len;\n   if (out_n < 40UL) out_n = 40UL;\n"), std::string::npos) << text;
    // In fillv the argument v has no dimension, so its size is just the length sent. The read of n
    // follows the allocation directly, which shows that the content of an output-only array is not
    // read.
    EXPECT_NE(text.find("   v_n = len;\n   v = (double *)qkb_alloc(v_n, sizeof(double));\n   qkb_read(&n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("direct_T"), std::string::npos);
    EXPECT_NE(text.find("   len = v_n;\n"), std::string::npos);
}

TEST(BridgeFile, RefusedFunctions) {
    // The vectors are declared before the table since its records point into them.
    const std::vector<EFNBRARG> ptr2 = {arg("p", ty(2, 0x30))};
    const std::vector<EFNBRARG> flt = {arg("p", ty(2)), arg("q", ty(9))};
    struct Case {
        EFNBRFUNC f;
        const char *message;
    } cases[] = {
        {fn("pr", ty(2, 0x20), {}),
         "The PROTO procedure does not support pointer return values from bridged functions. Bridged function pr will "
         "not be saved."},
        {fn("pp", ty(1), ptr2), "Argument number 1 to bridged function pp may not be a pointer to a pointer."},
        {fn("fl", ty(1), flt),
         "Argument number 2 to bridged function fl must be of type double, int, long, or char (though it may be "
         "unsigned, const and/or a pointer to those types)."},
    };
    for (const Case &c : cases) {
        // Each case has its own host and log, so a message from one case cannot satisfy the next.
        // The log is declared outside the host's life because the sink writes to it until the host
        // stops.
        std::string log;
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = [](void *ctx, const char *line, size_t len) {
            *static_cast<std::string *>(ctx) += std::string(line, len) + "\n";
        };
        cfg.logSinkCtx = &log;
        QKHandle *h = qkHostStart(&cfg);
        ASSERT_NE(h, nullptr);
        QKJournalParams jp{};
        jp.size = sizeof jp;
        QKJournal *j = h->createJournal(h, &jp, nullptr, U"bridge file test");
        int rc = 0;
        // The wrapper written before the refused function stays.
        const std::string text = generate({fn("axpy", ty(2), kAxpy), c.f}, 0, &rc, j);
        // One refused function is enough to fail the whole call, although text is still returned.
        EXPECT_EQ(rc, 1);
        EXPECT_NE(text.find("void axpy_T(void)"), std::string::npos);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        Exported_QKHandle = nullptr;
        qkHostStop(h);
    }
}

TEST(BridgeFile, NoFileThroughALink) {
    char dir[] = "/tmp/qkbfXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d(dir);
    // The link's target does not exist. A writer that followed the link would create elsewhere.c,
    // so its absence afterwards proves that nothing went through.
    ASSERT_EQ(symlink((d + "/elsewhere.c").c_str(), (d + "/wrap.c").c_str()), 0);
    const auto fs = fixtureFunctions();
    EXPECT_EQ(efn_bridgefile(nullptr, nullptr, (d + "/wrap.c").c_str(), fs.data(), 1, 0), 1);
    EXPECT_NE(access((d + "/elsewhere.c").c_str(), F_OK), 0);
    // The same arguments with an ordinary path succeed, so the refusal above came from the link
    // alone.
    EXPECT_EQ(efn_bridgefile(nullptr, nullptr, (d + "/plain.c").c_str(), fs.data(), 1, 0), 0);
    EXPECT_EQ(access((d + "/plain.c").c_str(), F_OK), 0);
    std::system(("rm -rf " + d).c_str());
}

}  // namespace
