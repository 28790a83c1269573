// Statement texts: the kernel's text codec, the step's utility file of
// statement texts (made in WORK, mode 0600, gone at the step's end), and
// the statement-text record written by slot 147 and read back, plain and
// encoded, from a given list and from a parsed program, through the
// document's XML text as a stored model keeps it; damaged records refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/cmpsttext.h"
#include "kernel/proc/proc.h"
#include "kernel/proc/xmldoc.h"
#include "modules/common/mcn.h"
#include "modules/morvane/library/cmpmodeldoc.h"
#include "modules/morvane/text/cmpstmttext.h"
#include "qkcodec.h"
#include "qkservices.h"
#include "services_fixture.h"
#include "tests/modules/dochostvector.h"

namespace {


// The codec takes its version and its second argument by address, so both need storage that can be
// pointed to.
const uint32_t kVersion = QKCODEC_VERSION, kZero = 0;

// Runs the codec in one direction with a buffer of twice the input plus 8 bytes, enough for the
// encoded form of 4 + 4 per started group of 3 bytes: 1 byte needs 8 and gets 10. The codec sets
// room to the length it wrote, and the output is cut to that; on failure it is left empty.
QKStatus codec(const std::string &in, int direction, std::string &out) {
    int64_t room = static_cast<int64_t>(in.size()) * 2 + 8;
    out.assign(static_cast<size_t>(room), '\0');
    QKStatus st = qkTextCodec(&kVersion, &kZero, in.data(), static_cast<int64_t>(in.size()), direction, out.data(), &room);
    out.resize(st == QK_OK ? static_cast<size_t>(room) : 0);
    return st;
}

TEST(TextCodec, RoundTripsWithinItsBounds) {
    // Lengths 0 to 6 cover each remainder of a division by 3, so whole and padded last groups both
    // occur. The largest, 262151, is more than the three base64 digits of the length mark can
    // count, since they end at 262143.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 255u, 256u, 1000u, 262144u + 7}) {
        std::string text;
        // The factor 37 is odd, so 256 bytes in a row take on all 256 values, zero included; the
        // codec must go by the length and not by a closing zero.
        for (size_t i = 0; i < n; i++) text += static_cast<char>((i * 37 + 11) & 0xFF);
        std::string enc, dec;
        ASSERT_EQ(codec(text, QKCODEC_ENCODE, enc), QK_OK) << n;
        EXPECT_EQ(static_cast<int64_t>(enc.size()), QKCODEC_ENCODED_LEN(n)) << n;
        EXPECT_EQ(enc[0], '1') << n;
        EXPECT_GE(QKCODEC_DECODED_MAX(enc.size()), static_cast<int64_t>(n)) << n;
        ASSERT_EQ(codec(enc, QKCODEC_DECODE, dec), QK_OK) << n;
        EXPECT_EQ(dec, text) << n;
    }
    std::string enc;
    ASSERT_EQ(codec("x = 1;", QKCODEC_ENCODE, enc), QK_OK);
    // The form is a version digit 1, three base64 digits with the text's length (AAG is 6), then
    // the text in base64: "x =" gives eCA9 and " 1;" gives IDE7.
    EXPECT_EQ(enc, "1AAGeCA9IDE7");
}

TEST(TextCodec, RefusesWhatItDidNotWrite) {
    struct Case {
        const char *why;
        std::string text;
        QKStatus status;
    } cases[] = {
        {"too short", "1AA", QKCODEC_E_FORM},
        {"not a multiple of 4", "1AAGeCA9IDE7x", QKCODEC_E_FORM},
        {"another version", "2AAGeCA9IDE7", QKCODEC_E_FORM},
        {"length mark wrong", "1AAHeCA9IDE7", QKCODEC_E_FORM},
        {"bad digit", "1AAGeC*9IDE7", QKCODEC_E_FORM},
        {"padding inside", "1AACeC==IDE7", QKCODEC_E_FORM},
        {"bits under padding", "1AABeB==", QKCODEC_E_FORM},
    };
    // Each text but the first is a small change to a valid one. In the last, eB== yields the byte
    // for x but leaves a set bit under the padding; the one accepted spelling is eA==, so a text
    // has a single encoded form.
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(codec(c.text, QKCODEC_DECODE, out), c.status) << c.why;
    }
    const uint32_t other = 2;
    int64_t room = 64;
    char buf[64];
    EXPECT_EQ(qkTextCodec(&other, &kZero, "ab", 2, QKCODEC_ENCODE, buf, &room), QK_E_INVALIDARG);
    // Room goes in as the buffer's size and, when that is too small, comes back as the size
    // needed: 2 bytes take a head of 4 and one group of 4, hence 8.
    room = 3;
    EXPECT_EQ(qkTextCodec(&kVersion, &kZero, "ab", 2, QKCODEC_ENCODE, buf, &room), QK_E_ROOM);
    EXPECT_EQ(room, 8);
}

// Fixture with a running step and a document context of its own, plus helpers that write a record
// through slot 147, pass it through XML text and split what was read into strings.
class StmtText : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        ctx = newStep();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(status_, 0u);
        // The kernel's document context of the step (the function manager
        // would hand it out in a procedure step).
        docctx_ = qkk::docContextCreate();
        // The records are made in and read from this context, so it must be attached before a test
        // calls put or parse.
        ctx->pgm.docctx = docctx_;
    }
    void TearDown() override {
        // A test that ends the step itself sets ctx to null, which keeps the step from being ended
        // a second time here.
        if (ctx) {
            // The fixture made the document context and destroys it below, so it is taken off the
            // step before the step ends.
            ctx->pgm.docctx = nullptr;
            endStep(ctx);
        }
        qkk::docContextDestroy(docctx_);
        ServicesTest::TearDown();
    }
    QKXmlContext *doc() { return docctx_; }
    // Wraps members in the root element a statement-text record has, so a test can spell out older
    // or damaged records by hand.
    static std::string doc_(const std::string &members) {
        return R"(<qkdoc version="1" root="CODESEGMENT">)" + members + "</qkdoc>";
    }
    QKXmlContext *docctx_ = nullptr;
    // The record as XML text parsed into a fresh element, as a stored model
    // is read.
    int64_t throughText(int64_t id) {
        // What is not in the XML text is lost on this way, so a reader that passes here depends on
        // nothing kept in the first document's memory.
        std::string text;
        EXPECT_EQ(qkk::docToText(qkk::docRoot(id, doc()), "CODESEGMENT", text), 0u);
        return parse(text);
    }
    // Opens a new document in the fixture's context and fills it from the text. A text that does
    // not parse fails the test with the kernel's last error, yet the id is still returned.
    int64_t parse(const std::string &text) {
        int64_t back = qkk::docOpen(nullptr, doc(), QKXML_MODE_DOCUMENT);
        EXPECT_EQ(qkk::docFromText(doc(), back, text), 0u) << qkk::docLastError(doc());
        return back;
    }
    // The buffer holds count texts end to end, each closed by a zero byte: "abcd\0efgh\0" with
    // count 2 is read at offsets 0 and 5. An empty text is a lone zero byte and still counts; with
    // count 0 the buffer is not touched.
    std::vector<std::string> texts(const CMPTEXTCOLLECT &c) {
        std::vector<std::string> out;
        const char *p = c.buf;
        for (int64_t i = 0; i < c.count; i++) {
            out.emplace_back(p);
            p += out.back().size() + 1;
        }
        return out;
    }
    // Stores a given list, without a range, through slot 147 and returns the record's id, where 0
    // means failure. Whether the record is encoded depends on the option set in ctx at the time of
    // the call.
    int64_t put(const std::vector<std::string> &list) {
        std::vector<CMPTEXTITEM> items;
        // The items point into the caller's strings, so the list must live until the slot has
        // returned; the reference in the loop avoids pointing into copies.
        for (const std::string &s : list) items.push_back({static_cast<int64_t>(s.size()), s.data()});
        CMPTEXTLIST l{static_cast<int64_t>(items.size()), items.data()};
        return serviceSlot<int64_t(GCMP *, const CMPSTMTRANGE *, const CMPTEXTLIST *, int)>(147)(ctx, nullptr, &l, 0);
    }
    GCMP *ctx = nullptr;
};

// The statement files of the WORK folder, with their modes.
std::vector<std::pair<std::string, unsigned>> stmtFiles(QKHandle *h) {
    QKChar buf[1024];
    // The room is counted in bytes, both going in and coming back, so the length is divided by the
    // character size below.
    size_t room = sizeof buf;
    QKSvcLibref r{U"WORK", 4, buf, &room};
    std::vector<std::pair<std::string, unsigned>> out;
    if (h->service(h, QK_SVC_LIBREF, &r, 0) != QK_OK) return out;
    // Each wide character is narrowed to one char, which keeps the path intact as long as it is
    // plain ASCII.
    const std::string folder(buf, buf + room / sizeof(QKChar));
    for (const auto &e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        struct stat sb{};
        // Files that cannot be queried are left out, and the mask keeps just the permission bits,
        // so the mode can be compared with 0600.
        if (name.rfind("qkstmt-", 0) == 0 && ::stat(e.path().c_str(), &sb) == 0) out.emplace_back(name, sb.st_mode & 0777);
    }
    return out;
}

TEST_F(StmtText, UtilityFileLivesInWorkWithTheStep) {
    // Nothing has been written yet: the file is there from the start of the step.
    const auto files = stmtFiles(h_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].second, 0600u);
    const char first[] = "L1: x = 1;";
    int64_t pos = -1, len = -1;
    // With a last argument of 0 the size passed includes the closing zero: 11 bytes go in and the
    // length answered is 10. The next entry therefore starts at 11.
    ASSERT_EQ(cmpstmt_textwrite(ctx, first, sizeof first, &pos, &len, 0), 0);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(len, static_cast<int64_t>(sizeof first) - 1);
    std::string big(300, 'y');
    // With a last argument of 1 the size is that of the text alone, which has no closing zero
    // here, so the answered length equals the 300 passed.
    ASSERT_EQ(cmpstmt_textwrite(ctx, big.data(), static_cast<int64_t>(big.size()), &pos, &len, 1), 0);
    EXPECT_EQ(pos, static_cast<int64_t>(sizeof first));
    EXPECT_EQ(len, 300);
    char buf[512];
    int64_t got = 0;
    const int64_t at = 0;
    // The file holds more than the 300 bytes asked for, but one read hands out at most 256, so a
    // longer text has to be fetched in several reads.
    ASSERT_EQ(cmpstmt_textread(ctx, &at, buf, 300, &got), 0);
    EXPECT_EQ(got, 256);
    EXPECT_EQ(std::string(buf, 10), "L1: x = 1;");
    EXPECT_EQ(buf[10], 0);
    // Messages are cleared so that the checks below count just those of the next calls: a read of
    // zero bytes fails silently, a negative position fails with one message.
    lines_.clear();
    EXPECT_EQ(cmpstmt_textread(ctx, &at, buf, 0, &got), 1);
    EXPECT_TRUE(lines_.empty());
    const int64_t bad = -5;
    EXPECT_EQ(cmpstmt_textread(ctx, &bad, buf, 10, &got), 1);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find("Unable to read statement text from utility file."), std::string::npos);
    // The step is ended inside the test to look at the folder afterwards; ctx is cleared so
    // TearDown does not end it again.
    endStep(ctx);
    ctx = nullptr;
    EXPECT_TRUE(stmtFiles(h_).empty());
}

// A parsed program's texts are in the file, not in memory: each entry the
// label and ": " when labelled, the text, a zero byte; readers get the text
// without the label, a long one whole.
TEST_F(StmtText, ParsedStatementsAreSpooled) {
    // The source of this statement has 616 characters, more than two reads of 256 bytes can
    // return.
    std::string sum = "c = a";
    for (int k = 0; k < 120; k++) sum += " + " + std::to_string(k);
    sum += ";";
    ASSERT_TRUE(compile(ctx, {"a = 1;", "lab: b = a + 1;", sum}));
    std::vector<std::string> got, raw;
    std::vector<CMPSTMT *> with;
    for (CMPSTMT *st = ctx->cs->sthead[0]; st; st = st->next) {
        if (cmpqk_sttextlen(st) == 0) continue;
        with.push_back(st);
        EXPECT_EQ(st->spooled, 1) << st->number;
        EXPECT_EQ(st->text, nullptr) << st->number;
        got.push_back(cmpqk_sttext(ctx, st));
        char entry[256];
        int64_t n = 0;
        // This reads raw bytes from the entry's start and may run on into the entries that follow,
        // so the first 16 bytes at most are kept for comparison.
        ASSERT_EQ(cmpstmt_textread(ctx, &st->textpos, entry, sizeof entry, &n), 0);
        raw.emplace_back(entry, static_cast<size_t>(std::min<int64_t>(n, 16)));
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "a = 1 ;");
    EXPECT_EQ(got[1], "b = a + 1 ;");
    EXPECT_GT(got[2].size(), 600u);
    EXPECT_EQ(got[2].substr(got[2].size() - 7), "+ 119 ;") << got[2];
    // The stored position is that of the label, not of the text, while got[1] above shows the same
    // statement without it.
    EXPECT_EQ(raw[1].substr(0, 5), "lab: ");
    // The zero byte that ends each entry.
    EXPECT_EQ(raw[0].substr(0, 8), std::string("a = 1 ;\0", 8));
    // A piece from the middle of the long one, across reads of the file.
    char piece[300];
    // Bytes 250 to 549 of the text are asked for, more than a single read gives. The answer is the
    // number of bytes copied, and the piece is compared by length, without a closing zero.
    ASSERT_EQ(cmpqk_sttextat(ctx, with[2], 250, piece, sizeof piece), sizeof piece);
    EXPECT_EQ(std::string(piece, sizeof piece), got[2].substr(250, 300));
}

// A statement of the null kind (ENDSUB, OUTARGS, declarations) keeps its text
// only when it ends with its semicolon; other kinds keep any text.
TEST_F(StmtText, NullKindKeepsOnlyAWholeText) {
    ASSERT_TRUE(compile(ctx, {"a = 1;"}));
    struct Case { uint16_t kind; const char *text; const char *kept; };
    // Kind 14 is the null kind here. Leading blanks are dropped in both kinds, so " endsub;" is
    // kept with length 7, while " endsub" is dropped with length 0 and the call still answers 0.
    const Case cases[] = {{14, " endsub;", "endsub;"}, {14, " endsub", ""}, {14, " ", ""}, {1, " b = 2", "b = 2"}};
    for (const Case &c : cases) {
        CMPSTMT st{};
        st.kind = c.kind;
        ASSERT_EQ(cmpqk_wsttext(ctx, &st, c.text, static_cast<int64_t>(std::strlen(c.text))), 0) << c.text;
        EXPECT_EQ(cmpqk_sttextlen(&st), static_cast<int64_t>(std::strlen(c.kept))) << c.text;
        if (*c.kept) EXPECT_EQ(std::string(cmpqk_sttext(ctx, &st)), c.kept) << c.text;
    }
}

TEST_F(StmtText, GivenListComesBackWithItsBufferLength) {
    DocHostVector hv;
    const int64_t id = put({"abcd", "efgh"});
    ASSERT_NE(id, 0);
    QKXmlItem *rec = qkk::docRoot(id, doc());
    double buflen = 0;
    // Starting from -1 makes sure that a 0 found below was really read from the record.
    int16_t seg = -1, enc = -1;
    EXPECT_EQ(qkk::docGetNumber(rec, "BUFLEN", 6, 1, 1, &buflen, nullptr), 0u);
    EXPECT_EQ(qkk::docGetFlag(rec, "SEGMENT", 7, 1, 1, &seg, nullptr), 0u);
    EXPECT_EQ(qkk::docGetFlag(rec, "ENCODED", 7, 1, 1, &enc, nullptr), 0u);
    // Each text counts with its closing zero: 4 + 1 + 4 + 1 is 10. The buffer made on reading is
    // one byte larger, hence the size of 11 below.
    EXPECT_EQ(buflen, 10);
    EXPECT_EQ(seg, 0);
    EXPECT_EQ(enc, 0);
    CMPTEXTCOLLECT c{};
    ASSERT_EQ(cmpstmt_gettext(throughText(id), ctx, &c, nullptr, nullptr), 0);
    EXPECT_EQ(c.size, 11);
    EXPECT_EQ(c.count, 2);
    EXPECT_EQ(std::string(c.buf, 10), std::string("abcd\0efgh\0", 10));
    // A second read releases the first buffer and fills the record anew.
    ASSERT_EQ(cmpstmt_gettext(id, ctx, &c, nullptr, nullptr), 0);
    EXPECT_EQ(texts(c), (std::vector<std::string>{"abcd", "efgh"}));
}

TEST_F(StmtText, OlderRecordGetsHeaderAndTrailer) {
    DocHostVector hv;
    const int64_t id = parse(doc_(R"(<s name="ENCODED">0</s><l name="TRN"><t>x = a + b;</t><t>return;</t></l>)"
                                  R"(<n name="BUFLEN">20</n>)"));
    CMPTEXTCOLLECT c{};
    // Passing a header and a trailer makes the reader take the older list TRN and put them around
    // its texts, so 2 stored texts give a count of 4. Without them it looks for the current form's
    // list, which this record lacks.
    ASSERT_EQ(cmpstmt_gettext(id, ctx, &c, "method m(a, b);", "endmethod;"), 0) << lines_.size();
    EXPECT_EQ(texts(c), (std::vector<std::string>{"method m(a, b);", "x = a + b;", "return;", "endmethod;"}));
    EXPECT_EQ(c.count, 4);
    // The current form's child is not there: the status of the look-up.
    EXPECT_EQ(cmpstmt_gettext(id, ctx, &c, nullptr, nullptr), static_cast<int64_t>(QKXML_S_ABSENT));
}

TEST_F(StmtText, EncodedRecordSwitchesTheOptionOn) {
    DocHostVector hv;
    const int64_t plain = put({"y = 2;"});
    EXPECT_EQ(cmpstmt_encoded(ctx), 0);
    cmpstmt_setencoded(ctx, 1);
    // The doubled quote must survive the encoding unchanged, and the empty text must keep its
    // place in the list.
    const int64_t enc = put({"z = 'O''Brien';", ""});
    std::string xml;
    ASSERT_EQ(qkk::docToText(qkk::docRoot(enc, doc()), "CODESEGMENT", xml), 0u);
    EXPECT_EQ(xml.find("Brien"), std::string::npos) << xml;
    // Another compiler reads the encoded record and stores encoded from then on.
    cmpstmt_setencoded(ctx, 0);
    CMPTEXTCOLLECT c{};
    ASSERT_EQ(cmpstmt_gettext(throughText(enc), ctx, &c, nullptr, nullptr), 0);
    EXPECT_EQ(texts(c), (std::vector<std::string>{"z = 'O''Brien';", ""}));
    EXPECT_EQ(cmpstmt_encoded(ctx), 1);
    // Reading a plain record gives its texts but does not turn the option off again.
    ASSERT_EQ(cmpstmt_gettext(plain, ctx, &c, nullptr, nullptr), 0);
    EXPECT_EQ(texts(c), (std::vector<std::string>{"y = 2;"}));
    EXPECT_EQ(cmpstmt_encoded(ctx), 1);
}

TEST_F(StmtText, ProgramRangeByLabelsWithIndent) {
    ASSERT_TRUE(compile(ctx, {"a = 1;", "   first: b = a + 1;", "  c = b * 2;", "last: d = c;", "e = d;"}));
    DocHostVector hv;
    const char kFirst[] = "first", kLast[] = "last";
    // The labels are passed with their lengths, 5 and 4. Both labelled statements belong to the
    // range, so 3 of the 5 statements come back.
    CMPSTMTRANGE range{0, 0, kFirst, 5, kLast, 4};
    const int64_t id =
        serviceSlot<int64_t(GCMP *, const CMPSTMTRANGE *, const CMPTEXTLIST *, int)>(147)(ctx, &range, nullptr, 1);
    ASSERT_NE(id, 0);
    CMPTEXTCOLLECT c{};
    ASSERT_EQ(cmpstmt_gettext(id, ctx, &c, nullptr, nullptr), 0);
    const std::vector<std::string> got = texts(c);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[0].find("first: b = a + 1"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("c = b * 2"), std::string::npos) << got[1];
    EXPECT_NE(got[2].find("last: d = c"), std::string::npos) << got[2];
    // The last argument of 1 in the call above keeps the indentation: the two blanks before c in
    // the source are still there.
    EXPECT_EQ(got[1].substr(0, 2), "  ") << got[1];
    // The whole segment without a range.
    const int64_t all = serviceSlot<int64_t(GCMP *, const CMPSTMTRANGE *, const CMPTEXTLIST *, int)>(147)(
        ctx, nullptr, nullptr, 0);
    // With neither range nor list the slot takes the whole parsed segment, all 5 statements.
    ASSERT_EQ(cmpstmt_gettext(all, ctx, &c, nullptr, nullptr), 0);
    EXPECT_EQ(c.count, 5);
}

TEST_F(StmtText, TenThousandStatementsRoundTrip) {
    DocHostVector hv;
    std::vector<std::string> list;
    for (int i = 0; i < 10000; i++)
        list.push_back("v" + std::to_string(i) + " = v" + std::to_string(i / 2) + " * " + std::to_string(i) +
                       (i % 7 == 0 ? " /* 'quoted; text' */" : "") + ";");
    // The option is set explicitly for each pass, because reading an encoded record turns it on.
    // The semicolons and quotes inside the comments of some texts show that entries are not split
    // at such characters.
    for (int encoded : {0, 1}) {
        cmpstmt_setencoded(ctx, encoded);
        const int64_t id = put(list);
        ASSERT_NE(id, 0);
        CMPTEXTCOLLECT c{};
        ASSERT_EQ(cmpstmt_gettext(throughText(id), ctx, &c, nullptr, nullptr), 0);
        EXPECT_EQ(texts(c), list) << encoded;
    }
}

TEST_F(StmtText, DamagedRecordsAreRefused) {
    DocHostVector hv;
    struct Case {
        const char *why;
        std::string xml;
    } cases[] = {
        {"BUFLEN far too small", R"(<s name="ENCODED">0</s><l name="STMTTEXT"><t>a long statement text;</t></l>)"
                                 R"(<n name="BUFLEN">1</n>)"},
        {"BUFLEN huge", R"(<s name="ENCODED">0</s><l name="STMTTEXT"><t>x;</t></l><n name="BUFLEN">1e300</n>)"},
        {"encoded item not in codec form",
         R"(<s name="ENCODED">1</s><l name="STMTTEXT"><t>not base64 at all</t></l><n name="BUFLEN">18</n>)"},
        {"encoded item with a wrong length mark",
         R"(<s name="ENCODED">1</s><l name="STMTTEXT"><t>1AAHeCA9IDE7</t></l>)"},
        {"item of another kind", R"(<s name="ENCODED">0</s><l name="STMTTEXT"><n>3</n></l><n name="BUFLEN">2</n>)"},
    };
    for (const Case &c : cases) {
        CMPTEXTCOLLECT got{};
        const int64_t rc = cmpstmt_gettext(parse(doc_(c.xml)), ctx, &got, nullptr, nullptr);
        // The expected outcome hangs on the case's name: one that starts with BUFLEN must succeed,
        // the others must fail. Keep that prefix in mind when adding or renaming a case.
        if (std::string(c.why).rfind("BUFLEN", 0) == 0) {
            // BUFLEN is not trusted: the texts come back whole.
            EXPECT_EQ(rc, 0) << c.why;
            EXPECT_EQ(got.count, 1) << c.why;
        } else {
            // A refused record leaves the buffer pointer null, so no half-filled result reaches
            // the caller.
            EXPECT_NE(rc, 0) << c.why;
            EXPECT_EQ(got.buf, nullptr) << c.why;
        }
    }
}

// Model documents read back (cmpindoc, statements collected): the older
// form of one method becomes a METHOD block whose description keeps its
// quotes doubled; a header that does not fit, a missing NAME or KIND, or a
// KIND no METHOD block takes is refused; a current document without
// statements gives none.
TEST_F(StmtText, ModelDocumentsReadBack) {
    DocHostVector hv;
    // The older form of a method's code, a TRN list inside a CODESEGMENT list, shared by the cases
    // so that they differ in their header members alone.
    const std::string code = R"(<l name="CODESEGMENT"><s name="ENCODED">0</s><l name="TRN"><t>x = 1;</t></l></l>)";
    const std::string longDesc(120, 'd');
    struct Case {
        const char *why;
        std::string members;
        int rc;
        std::vector<std::string> texts;
    } cases[] = {
        {"short header", R"(<t name="NAME">RATE</t><t name="KIND">Price</t>)" + code, 0,
         {"method RATE kind= PRICE;", "x = 1;", "endmethod;"}},
        {"quotes doubled", R"(<t name="NAME">m</t><t name="DESC">it's 'q'</t><t name="KIND">input</t>)" + code, 0,
         {"method m kind= INPUT desc= 'it''s ''q''';", "x = 1;", "endmethod;"}},
        {"header too long", R"(<t name="NAME">m</t><t name="DESC">)" + longDesc + R"(</t><t name="KIND">T</t>)" + code,
         1, {}},
        {"no KIND", R"(<t name="NAME">m</t>)" + code, 1, {}},
        {"no NAME", R"(<t name="KIND">T</t>)" + code, 1, {}},
        {"a KIND no method takes", R"(<t name="NAME">m</t><t name="KIND">Q</t>)" + code, 1, {}},
        {"current form without statements", R"(<t name="NAME">m</t><t name="VERSION">V8      </t>)", 0, {}},
    };
    for (const Case &c : cases) {
        // The root is Model here, not CODESEGMENT, so the fixture's wrapper cannot be used.
        const int64_t id = parse(R"(<qkdoc version="1" root="Model">)" + c.members + "</qkdoc>");
        QKXmlItem *root = qkk::docRoot(id, doc());
        CMPTEXTCOLLECT got{};
        EXPECT_EQ(cmpindoc(ctx, nullptr, &root, &got), c.rc) << c.why;
        // This runs for refused documents too: their expected list is empty, so the count must
        // have stayed 0. In the accepted ones KIND is put in upper case (Price becomes PRICE)
        // while NAME is kept as written.
        EXPECT_EQ(texts(got), c.texts) << c.why;
    }
}

}  // namespace
