// Block structure: control links, branch and join flags of IF/ELSE,
// DO/END and SELECT/WHEN/OTHERWISE/END as statements arrive, the nesting
// errors, and the C identifiers of labels.
#include <cstring>

#include "tests/unit/front_a/fa_fixture.h"

namespace {

// Values of CMPSTMT::kind as the block code reads them. ASSIGN serves throughout as the plain
// statement that neither opens nor closes a block.
enum { IF = 2, DO = 3, GOTO = 5, ELSE = 9, END = 10, SELECT = 15, WHEN = 16, OTHERWISE = 17, ASSIGN = 1 };
// Bits of structflags. kBranch marks the statement that completes a THEN or ELSE branch, kJoin the
// statement where the path of an IF whose condition was false comes back in.
constexpr uint8_t kBranch = 0x02, kJoin = 0x04;

// Drives the block code with hand-built statements instead of parsed source, so a test controls
// the exact order of kinds. Links are filled in as later statements arrive, which is why the tests
// check a statement's control only after its successors exist.
class Blocks : public fa::Compiler {
protected:
    // One statement arriving at its end, as the statement-end action hands it on.
    CMPSTMT *arrive(int kind) {
        // The statement is made current and linked in before cmpiede_process sees it. The name is
        // a blank-padded field of eight bytes, copied without a terminator.
        CMPSTMT *st = cmpst(cs());
        st->kind = (uint16_t)kind;
        std::memcpy(st->name, "STMT    ", 8);
        cs()->curstmt = st;
        cmppass_link(cs(), st);
        cmpiede_process(st, ctx());
        return st;
    }
    int actstatus() const { return cmpparserec(cs())->actstatus; }
    // Registers a label on a statement that is never linked into the program, so only the label
    // code runs. The statement keeps the caller's pointer, so the text must outlive its use.
    CMPSTMT *labelled(const char *label) {
        CMPSTMT *st = cmpst(cs());
        st->kind = ASSIGN;
        std::memcpy(st->name, "ASSIGN  ", 8);
        int n = (int)std::strlen(label);
        st->label = {n + 1, n, const_cast<char *>(label)};
        cmpiede_addlabel(st, ctx());
        return st;
    }
    // Builds the string from the stored length rather than relying on a terminator.
    std::string cname(const CMPSTMT *st) const { return std::string(st->clabel.text, (size_t)st->clabel.length); }
};

TEST_F(Blocks, IfWithoutElseContinuesAfterItsBranch) {
    // The IF cannot know its target until y arrives: x might still be followed by an ELSE.
    CMPSTMT *iff = arrive(IF), *x = arrive(ASSIGN), *y = arrive(ASSIGN);
    EXPECT_EQ(iff->control, y);
    EXPECT_EQ(y->structflags & kJoin, kJoin);
    EXPECT_EQ(y->joincount, 1);
    EXPECT_EQ(x->structflags & kBranch, kBranch);
    EXPECT_EQ(x->control, nullptr);
}

TEST_F(Blocks, IfElsePointsAtElseBranchAndElsePastIt) {
    CMPSTMT *iff = arrive(IF), *x1 = arrive(ASSIGN), *els = arrive(ELSE), *x2 = arrive(ASSIGN), *y = arrive(ASSIGN);
    // A false condition enters at x2, the first statement after the ELSE. x2 is therefore the IF's
    // join and, being the whole ELSE branch, a branch end too.
    EXPECT_EQ(iff->control, x2);
    EXPECT_EQ(x2->structflags & (kJoin | kBranch), kJoin | kBranch);
    EXPECT_EQ(els->control, y);
    EXPECT_EQ(x1->structflags & kBranch, kBranch);
    // The ELSE jumps to y through its own control link, and that jump is not counted as a join;
    // joincount counts IFs only.
    EXPECT_EQ(y->joincount, 0);
}

TEST_F(Blocks, NestedIfsJoinAtTheSameStatement) {
    arrive(IF);
    arrive(IF);
    arrive(ASSIGN);
    // The one assignment completes the branches of both IFs, so y resolves two pending IFs at once
    // and its joincount is 2.
    CMPSTMT *y = arrive(ASSIGN);
    EXPECT_EQ(y->joincount, 2);
}

TEST_F(Blocks, DoGroupAsThenBranch) {
    CMPSTMT *iff = arrive(IF), *d = arrive(DO), *x = arrive(ASSIGN), *e = arrive(END), *after = arrive(ASSIGN);
    // The group counts as a single branch, so the flag goes to its END and not to the DO that
    // opens it. The IF then skips past the END.
    EXPECT_EQ(d->structflags & kBranch, 0);
    EXPECT_EQ(e->structflags & kBranch, kBranch);
    EXPECT_EQ(d->control, e);
    EXPECT_EQ(e->control, d);
    EXPECT_EQ(iff->control, after);
    (void)x;
}

TEST_F(Blocks, SelectGroupChainsItsWhens) {
    CMPSTMT *sel = arrive(SELECT), *w1 = arrive(WHEN);
    arrive(ASSIGN);
    CMPSTMT *w2 = arrive(WHEN), *oth = arrive(OTHERWISE), *end = arrive(END);
    // Each WHEN leads to the next alternative, the last alternative leads to the END, and SELECT
    // and END point at each other.
    EXPECT_EQ(w1->control, w2);
    EXPECT_EQ(w2->control, oth);
    EXPECT_EQ(oth->control, end);
    EXPECT_EQ(sel->control, end);
    EXPECT_EQ(end->control, sel);
    EXPECT_EQ(w1->group, sel);
    EXPECT_EQ(oth->group, sel);
    EXPECT_EQ(cs()->errflag, 0);
}

// kinds arrive in order, and only the last one is in error. message is the complete log line.
struct NestingCase {
    const char *name;
    std::vector<int> kinds;
    const char *message;
};

class NestingErrors : public Blocks, public ::testing::WithParamInterface<NestingCase> {};

// Exactly one log line is required, so the valid statements ahead of the bad one must stay silent.
// In "end twice", for example, the first END closes the DO and only the second is reported.
TEST_P(NestingErrors, ReportOnceAndStopTheParse) {
    for (int k : GetParam().kinds) arrive(k);
    ASSERT_EQ(log.size(), 1u) << GetParam().name;
    EXPECT_EQ(log[0], GetParam().message);
    EXPECT_EQ(cs()->errflag, 1);
    EXPECT_EQ(actstatus(), 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NestingErrors,
    ::testing::Values(
        NestingCase{"select then assignment", {SELECT, ASSIGN},
                    "ERROR: A SELECT statement must be followed by a WHEN statement."},
        NestingCase{"else without if", {ELSE}, "ERROR: An ELSE statement does not have a matching IF statement."},
        NestingCase{"else after the join", {IF, ASSIGN, ASSIGN, ELSE},
                    "ERROR: An ELSE statement does not have a matching IF statement."},
        NestingCase{"end without group", {END}, "ERROR: An END statement does not have a matching DO statement."},
        NestingCase{"end twice", {DO, END, END}, "ERROR: An END statement does not have a matching DO statement."},
        NestingCase{"when outside select", {DO, WHEN},
                    "ERROR: The WHEN statement is not within a containing SELECT/END group."},
        NestingCase{"otherwise outside select", {OTHERWISE},
                    "ERROR: The OTHERWISE statement is not within a containing SELECT/END group."},
        NestingCase{"when after otherwise", {SELECT, WHEN, OTHERWISE, WHEN},
                    "ERROR: Because an OTHERWISE statement was previously specified for this SELECT/END group, the "
                    "WHEN statement is not permitted."},
        NestingCase{"two otherwise", {SELECT, WHEN, OTHERWISE, OTHERWISE},
                    "ERROR: Because an OTHERWISE statement was previously specified for this SELECT/END group, the "
                    "OTHERWISE statement is not permitted."}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores, so the blanks of the readable
        // case names are replaced.
        std::string n = info.param.name;
        for (char &c : n)
            if (c == ' ') c = '_';
        return n;
    });

TEST_F(Blocks, OpenGroupsAreCounted) {
    arrive(DO);
    arrive(SELECT);
    arrive(WHEN);
    arrive(END);
    arrive(DO);
    // DO and SELECT open two groups, the END closes the SELECT, and the last DO opens another: 1,
    // 2, 1, 2. The WHEN opens none.
    EXPECT_EQ(cmpblockext(cs())->opengroups, 2);
}

TEST_F(Blocks, JumpInsideLoopMarksEveryEnclosingLoop) {
    CMPSTMT *outer = arrive(DO);
    // The loop records are attached by hand, and must be there before cmpiede_addref, which sets
    // the jump mark through them.
    outer->dorecs = cmpdo(ctx());
    CMPSTMT *inner = arrive(DO);
    inner->dorecs = cmpdo(ctx());
    CMPSTMT *g = cmpst(cs());
    g->kind = GOTO;
    g->jumplabel = {4, 3, const_cast<char *>("out")};
    // The label "out" is defined nowhere in this test; the reference is still recorded and both
    // loops are marked.
    ASSERT_NE(cmpiede_addref(g, ctx()), nullptr);
    EXPECT_EQ(*static_cast<CMPDOREC *>(outer->dorecs)->jump, 1);
    EXPECT_EQ(*static_cast<CMPDOREC *>(inner->dorecs)->jump, 1);
}

TEST_F(Blocks, LabelsGetDistinctCIdentifiers) {
    // All these labels share one compiler, so the order of the calls matters: "a-b" takes a_b
    // first, and "a_b" then has to be numbered. A leading digit becomes an underscore.
    EXPECT_EQ(cname(labelled("a-b")), "a_b");
    EXPECT_EQ(cname(labelled("a_b")), "a_b0");
    EXPECT_EQ(cname(labelled("9lives")), "_lives");
    EXPECT_EQ(cname(labelled("plain_1")), "plain_1");
    // Longer than 31 bytes: cut to 28 and numbered when the cut collides.
    std::string l1(40, 'x'), l2 = std::string(39, 'x') + "y";
    // The two labels differ only in their 40th character, so both cut to the same 28 and the
    // second gets the number.
    EXPECT_EQ(cname(labelled(l1.c_str())), std::string(28, 'x'));
    EXPECT_EQ(cname(labelled(l2.c_str())), std::string(28, 'x') + "0");
    // C keywords, and names without a lower-case letter (the space of the
    // unit's own labels and macros), are set apart.
    EXPECT_EQ(cname(labelled("do")), "lbl_do");
    // A label that already looks like a prefixed name gets no special treatment: lbl_do was taken
    // by "do", so it is numbered like other collisions.
    EXPECT_EQ(cname(labelled("lbl_do")), "lbl_do0");
    EXPECT_EQ(cname(labelled("STMTEND_1")), "lbl_STMTEND_1");
    EXPECT_EQ(cname(labelled("NULL")), "lbl_NULL");
    // With the prefix in front the digit is no longer first, so it is kept, unlike in "9lives".
    EXPECT_EQ(cname(labelled("9X")), "lbl_9X");
    EXPECT_TRUE(log.empty());
}

TEST_F(Blocks, LabelDefinedTwiceIsAnError) {
    labelled("here");
    labelled("here");
    ASSERT_EQ(log.size(), 1u);
    // The message names both statements by their name field, with the padding blanks trimmed.
    EXPECT_EQ(log[0],
              "ERROR: The label \"here:\" on the ASSIGN statement has already been defined on the ASSIGN statement.");
    EXPECT_EQ(cs()->errflag, 1);
}

TEST_F(Blocks, IfElseStackKeepsListNumbers) {
    CMPPEND *stack = nullptr;
    CMPSTMT *a = arrive(ASSIGN);
    cs()->curlist = 1;
    // The entry remembers the list that is current at the push. A pop answers 0 when it removes
    // the entry and 1 when it leaves it, so a branch in one list cannot use up an IF pending in
    // another.
    EXPECT_EQ(pushifelse(a, cs(), &stack), 1);
    cs()->curlist = 0;
    EXPECT_EQ(popifelsestack(a, cs(), &stack), 1);  // made in another list: stays
    cs()->curlist = 1;
    EXPECT_EQ(popifelsestack(a, cs(), &stack), 0);
    EXPECT_EQ(stack, nullptr);
}

}  // namespace
