// CMPLIB= lists: keywords, user keywords, numbered ranges at both ends of
// their size limit, names that do not begin like a name, and the caller's
// text left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/client/qkclient.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/mcnhost.h"
#include "qkhost.h"

namespace {

// Parses option texts and checks what they leave behind: the registered names, the user keywords,
// the flags and the messages. The fixture starts a host, makes a pool on it and installs a sink
// that stores each message, so a test can look for its number afterwards. Names and keywords are
// linked lists hanging from opts_, which the helpers turn into vectors of strings. A test that
// runs several cases empties the name list and the messages before each one. The last test swaps
// in pools that refuse blocks, to tell a failed copy from an empty list.
struct Message {
    int kind, group, number;
    std::string text;
};

class LibOpt : public ::testing::Test {
protected:
    // The order matters: the pool is made from the host handle, and opts_ is cleared before its
    // context and pool are set. A failed assertion leaves early, with the later members still
    // null.
    void SetUp() override {
        h_ = qkHostStart(nullptr);
        ASSERT_NE(h_, nullptr);
        Exported_QKHandle = h_;
        QKPoolParams params{};
        pool_ = h_->createPool(h_, &params, nullptr, U"libopt test");
        ASSERT_NE(pool_, nullptr);
        mcn_setsink(&LibOpt::sink, this);
        std::memset(&ctx_, 0, sizeof ctx_);
        std::memset(&opts_, 0, sizeof opts_);
        opts_.ctx = &ctx_;  // names are registered with a context
        opts_.pool = pool_;
    }
    // Runs even when SetUp stopped early, hence the null checks. The sink goes first because it
    // holds a pointer to this fixture, and the pool is destroyed while its host still runs.
    void TearDown() override {
        mcn_setsink(nullptr, nullptr);
        if (pool_) pool_->destroy(pool_);
        Exported_QKHandle = nullptr;
        if (h_) qkHostStop(h_);
    }
    // Static, so that it can be passed as a plain function; self brings the fixture back. A null
    // text is stored as an empty string, since std::string must not be built from null.
    static void sink(void *self, int kind, int group, int number, const char *text, int64_t len) {
        static_cast<LibOpt *>(self)->messages_.push_back(
            {kind, group, number, std::string(text ? text : "", text ? static_cast<size_t>(len) : 0)});
    }
    int parse(const char *text) { return cmplibopt_parsetext(&opts_, text, static_cast<int64_t>(std::strlen(text)), nullptr, nullptr); }
    // The libref is a fixed field of 8 bytes, blank padded, while the member is cut by its length;
    // that gives forms such as "WORK    .f1".
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const CMPLIBDSNAME *d = opts_.dsnames; d; d = d->next)
            out.push_back(std::string(d->libref, 8) + "." + std::string(d->member, static_cast<size_t>(d->memberlen)));
        return out;
    }
    // Gives the list's own order, in which the keyword added last comes first.
    std::vector<std::string> keywords() const {
        std::vector<std::string> out;
        for (const CMPLIBKW *k = opts_.userkw; k; k = k->next) out.emplace_back(k->name, static_cast<size_t>(k->len));
        return out;
    }
    // Looks only at messages of kind 'm' and ignores their text.
    bool said(int group, int number) const {
        for (const Message &m : messages_)
            if (m.kind == 'm' && m.group == group && m.number == number) return true;
        return false;
    }

    QKHandle *h_ = nullptr;
    QKPool *pool_ = nullptr;
    GCMP ctx_;
    CMPLIBOPTS opts_;
    std::vector<Message> messages_;
};

TEST_F(LibOpt, RangesAllowTwoHundredFiftySixMembersAndRefuseMore) {
    struct Case {
        const char *text;
        int status;      // what the parse answers
        size_t members;  // names registered
        int message;     // 0: none
    };
    // The limit counts members: f1 to f256 is 256 and passes, f1 to f257 is 257 and is refused
    // whole, with no name registered. The other refusals are a falling range (124), two different
    // stems (123) and a first name without a number (126).
    const Case cases[] = {
        {"work.f1-work.f256", 0, 256, 0},
        {"work.f1-work.f257", 125, 0, 125},
        {"x1-x300", 125, 0, 125},
        {"work.f3-work.f1", 124, 0, 124},
        {"work.f1-work.g3", 123, 0, 123},
        {"work.f-work.f3", 126, 0, 126},
        {"work.f1 - work.f3", 0, 3, 0},  // blanks around '-' are dropped
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        opts_.dsnames = nullptr;
        messages_.clear();
        EXPECT_EQ(parse(c.text), c.status);
        EXPECT_EQ(names().size(), c.members);
        // A refused range must also be reported, under the number the parse answers.
        if (c.message) EXPECT_TRUE(said(166, c.message));
        else EXPECT_TRUE(messages_.empty());
    }
}

TEST_F(LibOpt, RangeMembersKeepTheWidthOfTheFirstNumber) {
    // "010" has three digits, so the members between keep three. The libref is upper-cased and the
    // member's case is kept.
    EXPECT_EQ(parse("(mylib.funcs work.f010-work.f012)"), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"MYLIB   .funcs", "WORK    .f010", "WORK    .f011", "WORK    .f012"}));
}

TEST_F(LibOpt, NamesHaveOneToThreeLevels) {
    struct Case {
        const char *text;
        int status;
        std::vector<std::string> names;  // libref.member[.package]
        int message;                     // 0: none
    };
    // A fourth level is refused with status 3000 and message 666. Names before it stay registered,
    // so the last row keeps A.b but never reaches a.c.
    const Case cases[] = {
        {"funcs", 0, {"WORK    .funcs"}, 0},
        {"lib.funcs", 0, {"LIB     .funcs"}, 0},
        {"lib.funcs.pkg", 0, {"LIB     .funcs.pkg"}, 0},
        {"lib.funcs.pkg.fn", 3000, {}, 666},
        {"(a.b a.b.c.d a.c)", 3000, {"A       .b"}, 666},  // the list stops at the refused name
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        opts_.dsnames = nullptr;
        messages_.clear();
        EXPECT_EQ(parse(c.text), c.status);
        std::vector<std::string> got;
        // The package is added only when it has a length, so a name of two levels gets no trailing
        // dot.
        for (const CMPLIBDSNAME *d = opts_.dsnames; d; d = d->next)
            got.push_back(std::string(d->libref, 8) + "." + std::string(d->member, static_cast<size_t>(d->memberlen)) +
                          (d->packagelen ? "." + std::string(d->package, static_cast<size_t>(d->packagelen)) : ""));
        EXPECT_EQ(got, c.names);
        if (c.message) EXPECT_TRUE(said(166, c.message));
        else EXPECT_TRUE(messages_.empty());
    }
}

TEST_F(LibOpt, KeywordsAreExactAndUserKeywordsAreListedOnce) {
    EXPECT_EQ(parse("_TRACE_ _NOLOADEXTERNC_ _ORS_ _NO_ORS_ _trace_ _MYEXT_ _MYEXT_ _OTHER_"), 0);
    EXPECT_EQ(opts_.trace, 1);
    EXPECT_EQ(opts_.noloadexternc, 1);
    // _NO_ORS_ comes after _ORS_, and the later item wins.
    EXPECT_EQ(opts_.ors, 0);
    // _trace_ in lower case is no keyword: a user keyword.
    EXPECT_EQ(keywords(), (std::vector<std::string>{"OTHER", "MYEXT", "trace"}));
    // The second parse works on what the first left: _NO_MYEXT_ takes MYEXT off the list and
    // _LOADEXTERNC_ turns the flag back to 0.
    EXPECT_EQ(parse("_NO_MYEXT_ _LOADEXTERNC_"), 0);
    EXPECT_EQ(keywords(), (std::vector<std::string>{"OTHER", "trace"}));
    EXPECT_EQ(opts_.noloadexternc, 0);
}

TEST_F(LibOpt, AnItemThatDoesNotBeginLikeANameIsReportedAndSkipped) {
    // Unlike a name with too many levels, this item does not end the parse: the status stays 0 and
    // work.g is still registered.
    EXPECT_EQ(parse("9lib.f work.g"), 0);
    EXPECT_TRUE(said(166, 683));
    EXPECT_EQ(messages_[0].text, "9lib.f");
    EXPECT_EQ(names(), (std::vector<std::string>{"WORK    .g"}));
}

TEST_F(LibOpt, TheCallersTextIsNotWritten) {
    // An array rather than a literal, so a write by the parser would show in the comparison below.
    char text[] = "(\"work.f1\" (work.f2) )";
    const std::string before = text;
    EXPECT_EQ(parse(text), 0);
    EXPECT_EQ(std::string(text), before);
    EXPECT_EQ(names(), (std::vector<std::string>{"WORK    .f1", "WORK    .f2"}));
    // A text longer than the stack copy is cut in a block of the pool.
    std::string longtext = "(" + std::string(300, ' ') + "work.f3)";
    // The vector holds the 309 bytes without a NUL, so the parser has to go by the length.
    std::vector<char> buf(longtext.begin(), longtext.end());
    opts_.dsnames = nullptr;
    EXPECT_EQ(cmplibopt_parsetext(&opts_, buf.data(), static_cast<int64_t>(buf.size()), nullptr, nullptr), 0);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), longtext);
    EXPECT_EQ(names(), (std::vector<std::string>{"WORK    .f3"}));
}

// A pool that refuses every block.
void *refuse(QKPool *, size_t, uint32_t) { return nullptr; }

TEST_F(LibOpt, AFailedCopyIsOutOfMemoryNotAListOfWorkAlone) {
    // A copy of the pool's record with only alloc replaced; the fixture's pool itself is
    // untouched.
    QKPool broken = *pool_;
    broken.alloc = refuse;
    std::string longtext(300, ' ');
    longtext += "work.f1";
    opts_.ctx = nullptr;
    // The text is 307 bytes, too long for the stack copy, so a block is asked for and its refusal
    // must come back as 1016.
    EXPECT_EQ(cmplibopt_parsetext(&opts_, longtext.data(), static_cast<int64_t>(longtext.size()), nullptr, &broken), 1016);
    // The list parser: the copy comes from the pool it was given.
    QKPool halfbroken = *pool_;
    // A lambda used as a plain function pointer cannot capture, so the real pool and the call
    // counter are statics. They are assigned apart from their declarations because a static's
    // initializer runs only once.
    static QKPool *real;
    real = pool_;
    static int calls;
    calls = 0;
    halfbroken.alloc = [](QKPool *, size_t size, uint32_t flags) -> void * {
        // The list record is granted, the copy of the text refused.
        return calls++ == 0 ? real->alloc(real, size, flags) : nullptr;
    };
    // Null is expected, since a list holding WORK alone would look like a valid parse.
    EXPECT_EQ(cmplibopt_parsefrom(nullptr, longtext.data(), static_cast<int64_t>(longtext.size()), &halfbroken), nullptr);
    // A short list needs no copy and ends with WORK.
    CMPLIBLIST *list = cmplibopt_parsefrom(nullptr, "", 0, pool_);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->librefs, nullptr);
    EXPECT_EQ(std::string(list->librefs->text, static_cast<size_t>(list->librefs->len)), "WORK    ");
    // WORK is on the libref list but is not counted.
    EXPECT_EQ(list->count, 0);
}

}  // namespace
