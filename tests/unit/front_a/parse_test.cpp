// Parse driver, statement actions and end of parse through a real compile:
// labels and references across pushes, merging and numbering, the field
// table, dispatcher actions and the variable-list ranges.
#include <cstring>
#include <string>

#include "base/cmpmem.h"
#include "base/cmpsym.h"
#include "front/cmpinit.h"
#include "front/cmptoken.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

using fa::Compiler;

// The helper pars() pushes nothing itself, not even the empty first chunk, so this is the end of
// an input that never began: it must succeed and leave no status or message behind.
TEST_F(Compiler, ParsBeforeAnyPushSucceedsAndParsesNothing) {
    EXPECT_EQ(pars(), 0);
    EXPECT_EQ(cs()->semstatus, 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(Compiler, GotoFindsLabelsBeforeAndAfterIt) {
    // Four statements result because the lone semicolon after "top:" makes a null statement to
    // carry the label. One GOTO points forward and one backward, so a target may not exist yet
    // when its GOTO is parsed.
    ASSERT_EQ(compile({"top: ;", "GOTO bottom;", "GOTO top;", "bottom: STOP;"}), 0);
    auto s = stmts();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[1]->control, s[3]);
    EXPECT_EQ(s[2]->control, s[0]);
    // Both statements that a GOTO reaches carry bit 0x80.
    EXPECT_EQ(s[0]->stflags & 0x80, 0x80);
    EXPECT_EQ(s[3]->stflags & 0x80, 0x80);
    EXPECT_EQ(std::string(s[1]->jumplabel.text, (size_t)s[1]->jumplabel.length), "bottom");
    // Statement names are kept blank-padded to eight characters, so the comparison takes exactly
    // eight and includes the padding.
    EXPECT_EQ(std::string(s[3]->name, 8), "STOP    ");
    EXPECT_TRUE(log.empty());
}

TEST_F(Compiler, LongLabelsAreMatchedWhole) {
    // The two names share their first 37 characters and differ only in the last three. A match on
    // the first 31 bytes would send "GOTO b" to the statement labelled a, which comes first.
    const std::string a = "a_label_that_is_longer_than_31_bytes_one", b = "a_label_that_is_longer_than_31_bytes_two";
    ASSERT_EQ(compile({"GOTO " + b + ";", a + ": ;", b + ": STOP;", "GOTO " + a + ";"}), 0);
    auto s = stmts();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0]->control, s[2]);
    EXPECT_EQ(s[3]->control, s[1]);
    EXPECT_NE(std::string(s[1]->clabel.text), std::string(s[2]->clabel.text));
}

TEST_F(Compiler, LabelsLongerThanTheLabelBufferStillMatch) {
    const std::string l(400, 'q');
    ASSERT_EQ(compile({l + ": STOP;", "GOTO " + l + ";"}), 0);
    auto s = stmts();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1]->control, s[0]);
}

// Each DO and each END is a chunk and a statement of its own, 40000 in all. The very first DO must
// be tied to the very last END, which holds only if all 20000 levels are matched innermost first.
TEST_F(Compiler, DeepNestingAndLongRunsOfStatements) {
    std::vector<std::string> src;
    for (int i = 0; i < 20000; ++i) src.push_back("DO;");
    for (int i = 0; i < 20000; ++i) src.push_back("END;");
    EXPECT_EQ(compile(src), 0);
    EXPECT_EQ(stmts().size(), 40000u);
    EXPECT_EQ(stmts()[0]->control, stmts().back());
}

TEST_F(Compiler, UnknownLabelFailsTheCompileAndDropsThePass) {
    EXPECT_NE(compile({"STOP;", "GOTO nowhere;"}), 0);
    // The position is chunk and column of the GOTO, not of a label. The valid STOP before it is
    // dropped as well, since a failed pass is removed as a whole.
    EXPECT_TRUE(logged("2:1: ERROR: The label nowhere is not found on any statement in the program."));
    EXPECT_EQ(cs()->errflag, 1);
    EXPECT_TRUE(stmts().empty());
}

TEST_F(Compiler, LabelWithoutReferenceIsAWarning) {
    EXPECT_EQ(compile({"lonely: STOP;"}), 0);
    // Column 9 is where STOP begins, after the eight characters of "lonely: ". The warning points
    // at the labelled statement, and the compile still returns 0.
    EXPECT_TRUE(logged("1:9: WARNING: No reference found in the program to the label lonely."));
    CMPPASS *ps = cmppass(cs());
    EXPECT_EQ(ps->nolabelnote, 0);
}

TEST_F(Compiler, SecondPushFollowsTheFirstAndFindsItsLabels) {
    ASSERT_EQ(compile({"first: STOP;", "GOTO first;"}), 0);
    // The log keeps growing over a session, so it is emptied here for the last check to speak of
    // the second compile alone.
    log.clear();
    ASSERT_EQ(compile({"RETURN;", "GOTO first;"}), 0);
    auto s = stmts();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(std::string(s[2]->name, 8), "RETURN  ");
    EXPECT_EQ(s[3]->control, s[0]);
    // Numbers run on over both passes, 1 to 4, and the prev links join the second pass to the tail
    // of the first. A break at the seam between s[1] and s[2] would show here.
    for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i]->number, (int64_t)i + 1);
    EXPECT_EQ(cs()->sttail[0], s[3]);
    EXPECT_EQ(s[1]->prev, s[0]);
    EXPECT_EQ(s[2]->prev, s[1]);
    EXPECT_TRUE(log.empty());
}

TEST_F(Compiler, AfterAPurgeOldLabelsAreGone) {
    ASSERT_EQ(compile({"prev: STOP;", "GOTO prev;", "DO;"}), 1);  // open DO: the pass is dropped
    log.clear();
    ASSERT_NE(compile({"END;"}), 0);  // the DO went with the dropped pass
    // Lines count on from the compile before.
    EXPECT_TRUE(logged("4:1: ERROR: An END statement does not have a matching DO statement."));
    log.clear();
    // A failed compile leaves its error flag and action status set in the session. The test clears
    // both by hand so that the next compile is judged on its own source.
    cs()->errflag = 0;
    cmpparserec(cs())->actstatus = 0;
    ASSERT_EQ(compile({"kept: STOP;", "GOTO kept;"}), 0);
    qkcmp_purge_program(ctx(), 0);
    ASSERT_TRUE(stmts().empty());
    EXPECT_NE(compile({"GOTO kept;"}), 0);
    EXPECT_TRUE(logged("2:1: ERROR: The label kept is not found on any statement in the program."));
}

TEST_F(Compiler, InsertionModeMinusOnePutsTheNewPassFirst) {
    ASSERT_EQ(compile({"STOP;"}), 0);
    // The mode is set between the two compiles, so it applies only to the second pass. That pass
    // keeps its own order, RETURN then ABORT, and goes in front of STOP.
    cmppass(cs())->insmode = -1;
    ASSERT_EQ(compile({"RETURN;", "ABORT;"}), 0);
    auto s = stmts();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(std::string(s[0]->name, 8), "RETURN  ");
    EXPECT_EQ(std::string(s[1]->name, 8), "ABORT   ");
    EXPECT_EQ(std::string(s[2]->name, 8), "STOP    ");
    // Numbering follows the final order and not the order of arrival: STOP was parsed first but is
    // third on the list.
    EXPECT_EQ(s[2]->number, 3);
}

TEST_F(Compiler, DoGroupOpenAtTheEndIsReportedWithItsCount) {
    EXPECT_NE(compile({"DO;", "DO;", "END;"}), 0);
    EXPECT_TRUE(logged("1:1: ERROR: Missing END statement. 1 END statement(s) are needed for unmatched DO statements."));
}

TEST_F(Compiler, MissingSemicolonReturnsTheEngineStatus) {
    EXPECT_NE(compile({"STOP;", "STOP"}), 0);
    ASSERT_FALSE(log.empty());
    // Searching backwards from position 0 is a starts-with test. Only the line is checked, because
    // the rest of the text belongs to the token engine.
    EXPECT_EQ(log[0].rfind("2:", 0), 0u) << log[0];
}

// A label at the end of the input is reported, and neither it nor the label
// or text of a statement a syntax error left unfinished reaches the first
// statement of the next parse.
TEST_F(Compiler, NothingOfAnUnfinishedStatementReachesTheNextParse) {
    EXPECT_NE(compile({"x = 1;", "done:"}), 0);
    EXPECT_TRUE(logged("ERROR: The label done is only followed by comments and cannot be associated with a program "
                       "statement."));
    cs()->errflag = 0;
    EXPECT_NE(compile({"here: y = (1;"}), 0);
    // The syntax error leaves more behind than the label error above, so the semantic status, the
    // shared status and the action status are cleared too before the next parse.
    cs()->errflag = 0;
    cs()->semstatus = 0;
    if (cs()->status) *cs()->status = 0;
    cmpparserec(cs())->actstatus = 0;
    log.clear();
    ASSERT_EQ(compile({"z = 2;"}), 0);
    auto s = stmts();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back()->label.length, 0);
    // Statement text is rebuilt from tokens with a blank between them, so "z = 2;" reads "z = 2
    // ;". Anything left over from "here: y = (1;" would stand in front of it.
    EXPECT_EQ(std::string(s.back()->text, (size_t)s.back()->textlen), "z = 2 ;");
}

TEST_F(Compiler, MemoryShortageIsReportedOnce) {
    ASSERT_EQ(push({"STOP;", "RETURN;"}), 0);
    *cs()->status = CMP_ST_NOMEM;  // an allocation failed somewhere, silently
    EXPECT_NE(pars(), 0);
    ASSERT_EQ(log.size(), 1u);
    // The message has no line and column, since the shortage belongs to no statement. The two
    // statements already pushed are not kept.
    EXPECT_EQ(log[0], "ERROR: Not enough memory for parsing.");
    EXPECT_TRUE(stmts().empty());
}

TEST_F(Compiler, SemanticErrorStopsLaterActions) {
    // ELSE and OTHERWISE are just as unmatched as END, but the first error sets a status that
    // keeps the later actions from running, so one message is all that appears.
    EXPECT_NE(compile({"END;", "ELSE;", "OTHERWISE;"}), 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "1:1: ERROR: An END statement does not have a matching DO statement.");
}

// Numbering skips comments, declarations and statements a procedure
// inserted: they repeat the number before them.
TEST_F(Compiler, NumberingSkipsCommentsAndDeclarations) {
    const int kinds[] = {101, 1, 102, 1, 7};
    const uint8_t flags[] = {0, 0, 0, 0x20, 0};
    for (size_t i = 0; i < 5; ++i) {
        CMPSTMT *st = cmpst(cs());
        st->kind = (uint16_t)kinds[i];
        st->stflags = flags[i];
        cmppass_link(cs(), st);
    }
    // The statements were linked to the pass by hand without any parse, so the end-of-parse step
    // is called directly to number them.
    cmppare(1, cs(), ctx());
    std::vector<int64_t> got;
    for (CMPSTMT *s : stmts()) got.push_back(s->number);
    // Only the second and the last statement count. Kinds 101 and 102 and the one flagged 0x20
    // repeat the number before them, and the first has nothing before it, so it gets 0.
    EXPECT_EQ(got, (std::vector<int64_t>{0, 1, 1, 1, 2}));
}

TEST_F(Compiler, FieldTableEntriesAreClearedAndBounded) {
    // The argument is the highest index and not the count: asking for 2 gives entries 0, 1 and 2,
    // and index 3 yields null.
    ASSERT_EQ(initFields(ctx(), 2), 0);
    for (int i = 0; i <= 2; ++i) {
        CMPFIELD *f = getField(ctx(), i);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->v.num, 0.0);
        // Each entry is dirtied so that the next call can be seen to clear it.
        f->v.num = 7;
        f->kind = 2;
    }
    EXPECT_EQ(getField(ctx(), 3), nullptr);
    ASSERT_EQ(initFields(ctx(), 1), 0);  // fewer wanted: all kept entries cleared
    // Entry 2 can still be reached although only 1 was asked for: the table does not shrink, so
    // old values in the higher entries have to be cleared as well.
    EXPECT_EQ(getField(ctx(), 2)->v.num, 0.0);
    ASSERT_EQ(initFields(ctx(), 9), 0);
    EXPECT_NE(getField(ctx(), 9), nullptr);
    // The length starts at -1 to prove that a failed lookup writes 0 to it and does not leave it
    // untouched.
    int32_t len = -1;
    EXPECT_EQ(qkcmp_getfldefptr(cmp, 42, &len), nullptr);
    EXPECT_EQ(len, 0);
}

// ---- dispatcher actions that need no token --------------------------------

class Dispatch : public Compiler {
protected:
    // Runs one grammar action without a parse or a token. The shorts are laid out as action code,
    // number of arguments, then the arguments, so {63, 2, 1, 77} is code 63 with the two arguments
    // 1 and 77.
    void act(std::initializer_list<int16_t> s) {
        std::vector<int16_t> v(s);
        qkcmpcust(cmp, nullptr, nullptr, v.data());
    }
};

struct RangeCheckCase {
    const char *number;
    std::vector<int16_t> shorts;
    const char *message;  // "" when the value passes
};

// Each case goes through one action with a token behind it, which act() cannot supply because it
// passes null for the action record.
class RangeCheck : public Dispatch, public ::testing::WithParamInterface<RangeCheckCase> {};

TEST_P(RangeCheck, ReportsValuesOutsideTheRange) {
    // A real token of the token engine: the number, looked at before any parse.
    ASSERT_EQ(push({std::string(GetParam().number) + ";"}), 0);
    CMPTOKSTATE *ts = cmptok_state(cmp);
    ASSERT_NE(ts, nullptr);
    QKToken *tok = nullptr;
    // Peeking makes the tokenizer read the pushed chunk and hand out its first token without
    // consuming it.
    ASSERT_EQ(ts->tokenizer->peek(ts->tokenizer, 1, &tok), 0u);
    CMPACTREC rec{};
    rec.qkcmp = cmp;
    rec.token = tok;
    rec.kind = tok->kind;
    // The parameter is const while the dispatcher takes a plain pointer, so it gets a copy.
    std::vector<int16_t> shorts = GetParam().shorts;
    qkcmpcust(cmp, nullptr, &rec, shorts.data());
    if (*GetParam().message) {
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], GetParam().message);
        // A value out of range is a semantic error, status 2000, and not merely a message.
        EXPECT_EQ(cs()->semstatus, 2000);
    } else {
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(cs()->semstatus, 0);
    }
}

// With two arguments the action checks a closed range, so 32767 passes and 40000 does not. With
// one argument there is only a lower bound: 0 fails against 1 and 7 passes.
INSTANTIATE_TEST_SUITE_P(
    Table, RangeCheck,
    ::testing::Values(
        RangeCheckCase{"0", {20, 2, 1, 32767},
                       "ERROR: The parameter value 0 is not within the required range of 1 and 32767."},
        RangeCheckCase{"40000", {20, 2, 1, 32767},
                       "ERROR: The parameter value 40000 is not within the required range of 1 and 32767."},
        RangeCheckCase{"32767", {20, 2, 1, 32767}, ""},
        RangeCheckCase{"0", {20, 1, 1}, "ERROR: The parameter value 0 is less than the minimum allowed value of 1."},
        RangeCheckCase{"7", {20, 1, 1}, ""},
        RangeCheckCase{"99", {20, 3, 0, 32, 5},
                       "ERROR: The parameter value 99 is less than the minimum allowed value of 0."},
        RangeCheckCase{"12", {20, 3, 0, 32, 5}, ""}));

TEST_F(Dispatch, SegmentStatementSelectsExistingSegments) {
    ASSERT_EQ(initFields(ctx(), 1), 0);
    // An argument of -1 makes the action take the segment number from field 1, here 2.
    getField(ctx(), 1)->v.num = 2;
    cs()->nstlists = 2;
    act({63, 1, -1});
    // With two lists only 0 and 1 exist, so segment 2 is ignored and the current list stays 0.
    // With three lists the same action selects it.
    EXPECT_EQ(cs()->curlist, 0);
    cs()->nstlists = 3;
    act({63, 1, -1});
    EXPECT_EQ(cs()->curlist, 2);
    // Here the segment is given directly as 1, and the second argument is kept as the segment
    // value.
    act({63, 2, 1, 77});
    EXPECT_EQ(cs()->curlist, 1);
    EXPECT_EQ(cmpactst(cs())->segvalue, 77);
    cs()->nstlists = CMP_NSTLISTS;
}

// Option flags of a procedure statement: flag k is bit 7 - k % 8 of byte
// k / 8 of field 0; flags outside 0-63 and flags without a field table are
// ignored.
TEST_F(Dispatch, OptionFlagsGoToFieldZero) {
    ASSERT_EQ(initFields(ctx(), 21), 0);
    // Flag 44, for example, falls in byte 5 with remainder 4, so it is bit 3, or 0x08. Flag 64
    // would be byte 8, just past the eight bytes that hold the flags.
    for (int16_t k : {1, 7, 8, 32, 44, 63, 64, -1}) act({5, 1, k});
    const auto *b = reinterpret_cast<const uint8_t *>(getField(ctx(), 0)->v.c8);
    EXPECT_EQ(b[0], 0x41);  // flags 1 and 7
    EXPECT_EQ(b[1], 0x80);  // flag 8
    EXPECT_EQ(b[4], 0x80);  // flag 32
    EXPECT_EQ(b[5], 0x08);  // flag 44
    EXPECT_EQ(b[7], 0x01);  // flag 63
    EXPECT_EQ(getField(ctx(), 1)->v.num, 0.0);
    ASSERT_EQ(initFields(ctx(), 21), 0);  // the next statement starts clear
    // The pointer taken earlier is read again, which relies on a call for the same size clearing
    // the entries in place.
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(cs()->semstatus, 0);
}

TEST_F(Dispatch, FileOptions) {
    CMPSTMT *st = cmpst(cs());
    // The action changes the current statement, so one has to be set before it runs.
    cs()->curstmt = st;
    act({47, 1, 1});
    EXPECT_EQ(st->flags4 & CMPST_F4_LOG, CMPST_F4_LOG);
    act({47, 1, 3});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "WARNING: Only the simple LOG and PRINT options are supported by the FILE statement.");
    // An unsupported option only warns, so the status stays 0 and parsing could go on.
    EXPECT_EQ(cs()->semstatus, 0);
}

TEST_F(Dispatch, SubroutinesRefusedWhenNotAllowed) {
    cmpactst(cs())->allowfuncs = 0;
    act({66, 1, 0});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "ERROR: Subroutines are not supported.");
    EXPECT_EQ(cs()->semstatus, 2000);
}

// The hook is a plain function with no user pointer, so what it saw is kept in globals. Tests that
// read the count reset it first.
int gHookCalls = 0;
int16_t gHookCode = 0;
int hook(QKParseGrammar *, QKToken *, const int16_t *shorts) {
    ++gHookCalls;
    gHookCode = shorts[0];
    return 0;
}

TEST_F(Dispatch, UnhandledCodesGoToTheClientHook) {
    gHookCalls = 0;
    act({46, 0});  // without a hook: nothing happens
    EXPECT_EQ(gHookCalls, 0);
    cmp->pstate->actionhook = reinterpret_cast<void *>(&hook);
    act({46, 0});
    act({30, 1, 42});
    EXPECT_EQ(gHookCalls, 2);
    // The code is that of the latest call, 30, while the count covers both.
    EXPECT_EQ(gHookCode, 30);
    EXPECT_TRUE(log.empty());
}

// Code 4 ends a statement that makes no statement node: its text is
// dropped, so that it does not head the next statement's text, and the
// client hook still sees the code.
TEST_F(Dispatch, StatementEndWithoutNodeDropsItsText) {
    CMPTEXTBUF *tb = cmptok_stmttext(cs());
    ASSERT_NE(tb, nullptr);
    // Three characters are made to look pending, so that the action has some text to drop.
    tb->length = 3;
    gHookCalls = 0;
    cmp->pstate->actionhook = reinterpret_cast<void *>(&hook);
    act({4, 0});
    EXPECT_EQ(tb->length, 0);
    EXPECT_EQ(gHookCalls, 1);
    EXPECT_EQ(gHookCode, 4);
    cmp->pstate->actionhook = nullptr;
}

TEST_F(Dispatch, FixupsOnTheTopFrame) {
    CMPACTST *as = cmpactst(cs());
    CMPSYM *a = cmpsymd("a", 1, 'v', 'n', ctx()), *b = cmpsymd("b", 1, 'v', 'n', ctx());
    ASSERT_EQ(cmparga(a, cs()), 0);
    ASSERT_EQ(cmparga(b, cs()), 0);
    CMPFRAME frame{};
    frame.code = 300;
    // The frame's arguments begin at the head of the list, so both a and b belong to it.
    frame.start = as->arghead;
    as->frametop = &frame;
    act({65, 1, 1});
    // Fixup 1 swaps the two arguments, so a, b becomes b, a. Fixup 3 below changes the frame's
    // code from 300 to 298 instead.
    EXPECT_EQ(as->arghead->sym, b);
    EXPECT_EQ(as->arghead->next->sym, a);
    act({65, 1, 3});
    EXPECT_EQ(frame.code, 298);
    // The frame lives on this function's stack, so it is unhooked before it goes out of scope.
    as->frametop = nullptr;
}

// ---- argument list --------------------------------------------------------

TEST_F(Compiler, ArgumentListAppendDropAndCopy) {
    CMPACTST *as = cmpactst(cs());
    CMPSYM *s[4];
    for (int i = 0; i < 4; ++i) {
        std::string n = "v" + std::to_string(i);
        s[i] = cmpsymd(n.c_str(), (int64_t)n.size(), 'v', 'n', ctx());
        ASSERT_EQ(cmparga(s[i], cs()), 0);
    }
    EXPECT_EQ(as->argcount, 4);
    CMPARG *copy = cmpargc(cs());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->sym, s[3]);  // chained in reverse
    // The given argument stays and the two after it go: v0, v1, v2, v3 becomes v0, v3. With null
    // the removal starts at the head and empties the list.
    cmpargd(as->arghead, 2, cs());
    EXPECT_EQ(as->argcount, 2);
    EXPECT_EQ(as->argtail->sym, s[3]);
    EXPECT_EQ(as->arghead->next->sym, s[3]);
    cmpargd(nullptr, 0, cs());
    EXPECT_EQ(as->argcount, 0);
    EXPECT_EQ(as->arghead, nullptr);
}

TEST_F(Compiler, DoRecordsOnePerThreadWithMissingLoopValues) {
    CMPDOREC *r = cmpdo(ctx());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*r->jump, 0);
    CMPDOITER *it = cmpdoi(cs());
    ASSERT_NE(it, nullptr);
    // A missing value is a NaN, the only kind of number that differs from itself.
    for (double v : it->loopval) EXPECT_TRUE(v != v);
}

// ---- variable ranges --------------------------------------------------------

struct RangeCase {
    const char *src;
    std::vector<std::string> listed;  // names appended, in order
    std::vector<std::string> absent;  // names not defined
};

class Ranges : public Compiler, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(Ranges, DefineAndListTheNames) {
    // The result is not checked, as the test is only about which names end up defined.
    compile({GetParam().src});
    // The declaration action consumes the list; the range's names stay defined.
    for (const std::string &n : GetParam().listed)
        EXPECT_NE(cmpsyms(n.c_str(), (int64_t)n.size(), ctx()), nullptr) << n;
    for (const std::string &n : GetParam().absent) EXPECT_EQ(cmpsyms(n.c_str(), (int64_t)n.size(), ctx()), nullptr);
}

// The width of the first number is kept, so X01-X03 defines X02 but not X2. The prefixes of the
// two ends may differ in case, and x8-X10 passes from one digit to two.
INSTANTIATE_TEST_SUITE_P(
    Table, Ranges,
    ::testing::Values(RangeCase{"VAR X01-X03;", {"X01", "X02", "X03"}, {"X1", "X2"}},
                      RangeCase{"VAR X1-X3;", {"X1", "X2", "X3"}, {"X01"}},
                      RangeCase{"VAR x8-X10;", {"x8", "x9", "x10"}, {}},
                      RangeCase{"VAR a7;", {"a7"}, {}}));

TEST_F(Compiler, PrefixListWithoutMatchesWarns) {
    compile({"VAR zz:;"});
    // The list is quoted as its tokens joined by blanks, which is why "zz:" appears as "zz :".
    EXPECT_TRUE(logged("1:1: WARNING: No numeric variables are found for the \"zz :\" list."));
    EXPECT_EQ(cmpactst(cs())->argcount, 0);
}

}  // namespace
