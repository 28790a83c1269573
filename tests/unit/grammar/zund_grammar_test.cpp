// The ZUND procedure's grammar (zund_grammar_fill) over the parser engine:
// its terminal list in the procedure's code order, its own statements and
// procedure options with their actions, and program statements parsed with
// exactly the actions of the statement grammar (both include the same
// program-statement language).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "modules/gorwick/zund_grammar.h"
#include "tests/unit/grammar/grammar_fixture.h"

namespace {

using namespace gtest_grammar;
using Actions = std::vector<std::vector<int>>;

// The procedure's terminals in code order (code = position + 1).
const char *const kTerminals =
    "ENDJB NAMEX QS INT NBR COMPOUND FMT DATE TIME DATETIME MISSING VLITERAL CATNAME QORDS RESERVED1 "
    "RESERVED2 RESERVED3 RESERVED4 RESERVED5 ! !! $ $NEVER$$$ $notdoneyet$ %$ %%L %%TA %%Y & ( ) * ** + += , - "
    ". / //$ : < <= <> = > >< >= @ @@ ABORT AFTER AND ARRAY AT ATTRIB BLKSIZE= BOTH BY CALL KAVOUTLIB KAVREF "
    "KAVUUID CATALOG CATNAME$ CHAR CHARACTER CMPINDEX CMPMODEL CMT COL= COLUMN= CONTINUE CONTROLLER CONVERT "
    "CONVERTFUNC COPYFUNC DATA DATASET DEBUG$ DEBUGD$ DEBUGP$ DEBUGXG$ DECLARE DEFAULT DELETE DELETEFUNC "
    "DELETESUBR DELFUNC$ DELSUBR$ DESCENDING DETAILS DICTIONARY DISCONNECT DISPOSE DNARY DO DOUBLE DROP "
    "DROPOVER DSTYPE DUPLICATE ELSE ENCRYPT END ENDFUNC ENDSUB EQ EXECUTE$ EXTERNC ZUND$ FILE FILENAME= "
    "FILEVAR= FLOAT FLOW FLOWOVER FORMAT FUNC$ FUNCTION GE GO GOTO GROUP GT HASH HASHEXP HEADER= HIDE HITER "
    "HOST IF IMPUTEDDEPS IN INC INCLUDE INLIB INPUT INST INSTALL INT$ INTO KEEP KIND LABEL LE LEAVE LENGTH "
    "LIBNAME$ LIBNAMES LIBRARY LIBS LINE= LINESIZE= LINESLEFT= LINK LIST LISTALL$ LISTCODE LISTDEP LISTFUNC "
    "LISTFUNCS LISTNODES LISTP$ LISTPROG LISTS$ LISTSOURCE LISTSUBR LL= LOG LONG LRECL= LS= LST$ LT MEMTRACE$ "
    "MOD MODEL N= NE NEW NODEBUG$ NODEBUGD$ NODEBUGP$ NODEBUGXG$ NODEPENDENTS NODEPS NODETAILS NOEXECUTE$ "
    "NOFLOW NOIMPUTEDDEPS$ NOLIST$ NOLISTALL$ NOLISTCODE$ NOLISTDEP$ NOLISTFUNCS$ NOLISTPROG$ NOLISTSOURCE$ "
    "NOMEMTRACE$ NOPAD NOPRINT NOPRINTALL NOSYM NOSYMBOLS NOT NOTERM NOTERMINATE NOTIN NOTITLE NOTITLES "
    "NOTRACE NOTSORTED NOXREF$ NUMERIC OBJECT OF OLD OR ORDERED OTHERWISE OUT OUTARG$ OUTARGS OUTCAT OUTDEPS "
    "OUTFILE OUTFUNCTION OUTITEMSTORE OUTLIB OUTPACKAGE OUTPUT OUTSUBROUTINE OUTTIME OUTTIMING PACKAGE PAD "
    "PAGESIZE PAGESIZE= PATH POINTER$ PORT PRICE PRICING PRINT PRINTALL PROJECT PS PS= PURGE PUT RECFM= REP "
    "REPLACE RESET RETAIN RETURN SELECT SESSION SETUP SETUPFILE SHORT SHUTDOWN$ STATIC STATUS STOP STOPOVER "
    "STRUCT SUB$ SUBMIT SUBROUTINE SUBSTR SYMMETRIC TERMINATE THEN TIMEOUT TO TRACE TRANS UNTIL UUIDMAC "
    "UUIDMACROVAR VAR VARARG VARARGS VARCHAR VARIABLE$ VARIABLES$ VARS$ WHEN WHILE XML XREF [ ] ^ ^< ^= ^> "
    "_ALL_ _CHARACTER_ _CHAR_ _FIREASERVER_$ _NUMERIC_ _PAGE_ _PDV_ _TEMPORARY_$ __PGSEGMENT__ "
    "__PROCINSERT__ { | || } ~ ~< ~= ~> $$$";

// One parse of a script over a grammar getter.
struct OneParse {
    // Kept on the heap so that the recorded run outlives the constructor and a test can look at it
    // afterwards. The run is started on this script, and because members are destroyed in reverse
    // order, the run goes before the script it was given.
    std::unique_ptr<Script> script;
    std::unique_ptr<ParseRun> run;
    KeptJournal jnl;
    QKStatus status = 0;

    // Runs the whole parse at construction: the getter fills a grammar record for the script, the
    // run is started from the same getter, and errors are written to this object's own journal. A
    // constructor cannot use ASSERT macros, so a failed start is recorded as a test failure and
    // the parse is still attempted.
    OneParse(QKParseGrammarFn getter, const std::string &text) {
        QKParseGrammar rec;
        getter(&rec);
        script = std::make_unique<Script>(rec, text);
        run = std::make_unique<ParseRun>();
        EXPECT_TRUE(run->start(getter, *script));
        status = run->parser->parse(run->parser, &jnl.pub);
    }
    // Drops the tokens and keeps just the number list of each action, in the order the actions
    // ran, so that a whole parse can be compared with a literal table.
    Actions actions() const {
        Actions out;
        for (const auto &a : run->seen) out.push_back(a.shorts);
        return out;
    }
    // The last journal line, or empty text when nothing was written. The tests stream it into
    // their failure messages.
    std::string error() const { return jnl.lines.empty() ? "" : jnl.lines.back(); }
};

// Terminal names lie end to end in one array, each preceded by its length, and the index gives the
// start by code - 1. For a three-letter name such as INT, w[0] is 3 and the letters are w[1] to
// w[3]. There is no terminator in that layout, so the letters are copied into a string before
// c_str() is handed to narrow.
std::string terminalName(const QKParseGrammar &g, int code) {
    const QKChar *w = g.termNames + g.termNameIndex[code - 1];
    return narrow(std::u32string(w + 1, w + 1 + w[0]).c_str());
}

TEST(ZundGrammar, TerminalsInTheProceduresCodeOrder) {
    QKParseGrammar g;
    // The getter returns the record it was given, so a null record must come back as null.
    ASSERT_EQ(zund_grammar_fill(&g), &g);
    EXPECT_EQ(zund_grammar_fill(nullptr), nullptr);
    // Splitting at blanks is enough because no terminal contains one. Adjacent literals in
    // kTerminals join without a separator, so each piece that is followed by another has to end in
    // a blank, or two names would merge and the count below would be off.
    std::istringstream words(kTerminals);
    std::vector<std::string> want;
    for (std::string w; words >> w;) want.push_back(w);
    // These two counts stop the test on a mismatch, since the loop below indexes both the wanted
    // names and the grammar's arrays up to 317.
    ASSERT_EQ(want.size(), 317u);
    ASSERT_EQ(g.maxTerminal, 317);
    EXPECT_EQ(g.codes, 318);
    EXPECT_EQ(g.maxClass, 19);
    // Codes start at 1 and the arrays at 0: code 1 is ENDJB at index 0, and code 317 is $$$ at
    // index 316.
    for (int code = 1; code <= 317; ++code) {
        EXPECT_EQ(terminalName(g, code), want[code - 1]) << "code " << code;
        EXPECT_EQ(g.termCodes[code - 1], code);
    }
    // Deletion costs: 50 for the token classes NAMEX to MISSING, else 10 but
    // for the end marker, which is never deleted.
    for (int code = 1; code < 317; ++code) EXPECT_EQ(g.deleteCost[code - 1], code >= 2 && code <= 11 ? 50 : 10);
}

// Program statements get exactly the actions, with the same current tokens,
// from both grammars: the program-statement language cannot drift between
// the statement grammar and the procedure's.
TEST(ZundGrammar, ProgramStatementsAsInTheStatementGrammar) {
    // Each text is a complete script of its own, so ELSE, END, WHEN and ENDSUB appear without the
    // statement that would open them. Both grammars must accept them that way; pairing them up is
    // not a matter of syntax here.
    const char *const cases[] = {
        "x % 1 + 2 * 3 ** 2;",
        "x % 'abc' || 'def';",
        "x % a[1, 2] + b{3};",
        "x % y in (1, 2, 3);",
        "x % if y > 1 then 2 else 3;",
        "x += 1;",
        "x % f(of a b c);",
        "if x > 1 then y % 2;",
        "else y % 1;",
        "do i = 1 to 10 by 2;",
        "do while (x < 3);",
        "end;",
        "select (x);",
        "when (1, 2) y % 3;",
        "otherwise;",
        "put x= y;",
        "call f(1, 2);",
        "link lab;",
        "return (x * 2);",
        "return;",
        "output;",
        ";",
        "array a[3] x y z;",
        "length s $ 8;",
        "retain x 0;",
        "format x best12. y 8.2;",
        "attrib x length = 8;",
        "label x = 'a label';",
        "static s;",
        "function f(a, b $, c[*]) label='fn' kind=pricing $ 20;",
        "function g(a) varargs;",
        "subroutine s(a, b);",
        "outargs a, b;",
        "endsub;",
        "endfunc;",
        "listfunc f g / nodeps;",
        "listsubr a1-a3;",
        "deletefunc f;",
        "delsubr s;",
        "var a b c;",
        "by descending x notsorted;",
        "struct s x, y[2];",
        "externc double d, e[2];",
        "submit into x;",
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        // Two independent parses of one text, each with its own script, run and journal; only the
        // grammar getter differs.
        OneParse zund(zund_grammar_fill, c), stmt(qkquelixg, c);
        EXPECT_EQ(zund.status, QK_OK) << zund.error();
        EXPECT_EQ(stmt.status, QK_OK) << stmt.error();
        EXPECT_EQ(zund.run->stats().errors, 0u);
        // Equal lengths are required before the loop, which takes its bound from one list and
        // indexes both.
        ASSERT_EQ(zund.run->seen.size(), stmt.run->seen.size());
        for (size_t i = 0; i < zund.run->seen.size(); ++i) {
            // The numbers alone would still match if one grammar ran an action a token earlier or
            // later, so the current token is compared as well.
            EXPECT_EQ(zund.run->seen[i].shorts, stmt.run->seen[i].shorts) << "action " << i;
            EXPECT_EQ(zund.run->seen[i].token, stmt.run->seen[i].token) << "action " << i;
        }
    }
}

TEST(ZundGrammar, ProceduresOwnStatementsParse) {
    // Only acceptance is checked here. Opposite options in one statement, such as list nolist, and
    // a repeated cmpmodel= are no syntax errors, and a list option takes a single name, a
    // parenthesised list or a range such as b1-b3.
    const char *const cases[] = {
        "zund;",
        "reset;",
        "zund data=a out=b outlib=c;",
        "zund outcat=c inlib=(a b1-b3 c) label='the package';",
        "zund library=a catname=b libname=c;",
        "zund outdeps=d outfile='path.c' outitemstore='store' kavoutlib=k outtiming=t;",
        "zund outfile=fileref outtime=t;",
        "zund list nolist xref noxref listcode nolistcode purge listdep nolistdep listsource lists "
        "nolistsource listprog listp nolistprog details nodetails listall nolistall listfuncs "
        "nolistfuncs imputeddeps noimputeddeps execute noexecute;",
        "zund flow noflow print noprint printall noprintall trace notrace encrypt hide debug nodebug "
        "debugd nodebugd debugp nodebugp memtrace nomemtrace debugxg nodebugxg;",
        "cmpindex file=f;",
        "cmpindex file=f libs=(a b) dstype=m cmpmodel=xml libnames=(c);",
        "cmpindex file=f cmpmodel=catalog cmpmodel=both;",
        "copyfunc outfunction=a function=b;",
        "copyfunc outsubroutine=a subroutine=b;",
        "copyfunc outpackage=a package=b;",
        "convert outlib=a package=b;",
        "convertfunc outcat=a package=b;",
        "session;",
        "session kavref=x kavuuid='u' new host='h' port=5570 / listnodes status timeout=30 "
        "uuidmac=m dispose=terminate;",
        "session controller='c' _fireaserver_=(noterm install='p' setupfile='s') / dispose=shutdown;",
        "session _fireaserver_=noterminate / uuidmacrovar=m dispose=disconnect;",
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        OneParse p(zund_grammar_fill, c);
        EXPECT_EQ(p.status, QK_OK) << p.error();
        EXPECT_EQ(p.run->stats().errors, 0u);
    }
}

// The procedure statement: start, value slots cleared, the program so far
// completed; the option actions in the order written; then statement end,
// the libraries opened and the options callback.
TEST(ZundGrammar, ProcedureStatementActions) {
    // These actions surround the options of every case below, so a bare zund or reset must give
    // exactly these six with nothing between them.
    const Actions head = {{1}, {3, 21}, {60, 0, 1}};
    const Actions tail = {{4}, {56, 1}, {59}};
    struct Case {
        const char *text;
        Actions options;
    };
    // Opposite options do not cancel out: noexecute execute runs 44 and then 43. For trace, the
    // negative form adds 100 to each number, so 1, 2, 3 become 101, 102, 103. In inlib=, the range
    // b1-b3 is one entry with a single {56, 0, 2, 1} and is not expanded into three; {56, 5}
    // follows once after the last entry, and a name without parentheses acts as a list of one.
    const Case cases[] = {
        {"zund;", {}},
        {"reset;", {}},
        {"zund trace;", {{60, 1}, {60, 2}, {60, 3}}},
        {"zund notrace;", {{60, 101}, {60, 102}, {60, 103}}},
        {"zund list nolist;", {{5, 1}, {5, 2}}},
        {"zund noexecute execute;", {{5, 44}, {5, 43}}},
        {"zund listall nolistcode;", {{5, 30}, {5, 6}}},
        {"zund details nodetails;", {{5, 16}, {60, 10}, {5, 17}, {60, 110}}},
        {"zund lists listp listfuncs imputeddeps;", {{5, 12}, {5, 14}, {5, 39}, {5, 41}}},
        {"zund encrypt hide;", {{60, 20}, {5, 32}, {60, 20}, {5, 32}}},
        {"zund debug nomemtrace debugxg;", {{60, 11}, {60, 115}, {60, 16}}},
        {"zund data=a out=b;", {{6, 1, 3}, {6, 2, 3}}},
        {"zund outlib=p outdeps=d outfile='f' outitemstore='s' kavoutlib=k outtime=t;",
         {{6, 16, 3}, {6, 17, 3}, {6, 18, 3}, {6, 19, 3}, {6, 20, 3}, {6, 21, 3}}},
        {"zund label='x';", {{66, 8}}},
        {"zund inlib=(a b1-b3);", {{26}, {56, 0, 1, 1}, {26}, {56, 0, 2, 1}, {56, 5}}},
        {"zund inlib=a;", {{26}, {56, 0, 1, 1}, {56, 5}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        OneParse p(zund_grammar_fill, c.text);
        // A failed ASSERT leaves the whole test, so the cases after it are not run; the trace
        // names the text that failed.
        ASSERT_EQ(p.status, QK_OK) << p.error();
        Actions want = head;
        want.insert(want.end(), c.options.begin(), c.options.end());
        want.insert(want.end(), tail.begin(), tail.end());
        EXPECT_EQ(p.actions(), want);
    }
}

// A value action runs with the value as its current token.
TEST(ZundGrammar, ValueActionsSeeTheValue) {
    // One script covers three kinds of value: a plain name, a quoted string and a range.
    OneParse p(zund_grammar_fill, "zund data=indata outfile='the.c' inlib=(l1-l3);");
    ASSERT_EQ(p.status, QK_OK) << p.error();
    // Keyed by the action's numbers, so a later action with the same numbers would replace an
    // earlier token. The three looked up here each run once in this script. An action that never
    // ran yields an empty string from the lookup and fails the comparison.
    std::map<std::vector<int>, std::string> seen;
    for (const auto &a : p.run->seen) seen[a.shorts] = a.token;
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces.
    EXPECT_EQ(seen[(std::vector<int>{6, 1, 3})], "indata");
    // The quotes are still part of the token when the action runs.
    EXPECT_EQ(seen[(std::vector<int>{6, 18, 3})], "'the.c'");
    // For a range, the action runs on its last name, so l1 is not the token seen here.
    EXPECT_EQ(seen[(std::vector<int>{56, 0, 2, 1})], "l3");
}

TEST(ZundGrammar, StatementsEndWithTheirRequest) {
    struct Case {
        const char *text;
        Actions want;
    };
    // The {60, n} request comes after all values and just before the closing {4}, so it finds them
    // already set. Its number depends on what is copied: copyfunc asks for 24 with a function and
    // 25 with a package. The second number of a value action counts within the statement, so {6,
    // 1, 3} is file= in cmpindex but outlib= in convert.
    const Case cases[] = {
        {"cmpindex file=f cmpmodel=xml;", {{3, 4}, {6, 1, 3}, {33, 4, 2}, {60, 22}, {4}}},
        {"copyfunc outfunction=a function=b;", {{3, 4}, {6, 1, 3}, {6, 2, 3}, {60, 24}, {4}}},
        {"copyfunc outpackage=a package=b;", {{3, 4}, {6, 1, 3}, {6, 2, 3}, {60, 25}, {4}}},
        {"convert outlib=a package=b;", {{3, 4}, {6, 1, 3}, {6, 2, 3}, {60, 23}, {4}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        OneParse p(zund_grammar_fill, c.text);
        ASSERT_EQ(p.status, QK_OK) << p.error();
        EXPECT_EQ(p.actions(), c.want);
    }
}

// Errors are reported with their position and repaired within the statement.
TEST(ZundGrammar, SyntaxErrors) {
    struct Case {
        const char *text;
        const char *message;  // start of the journal line
    };
    // Positions are line:column, both counted from 1, and point at the token that did not fit: in
    // "zund data=;" the semicolon is the eleventh character, hence 1:11. Where several tokens
    // could follow, the expected list is left out of the comparison; after "convert outlib=a" only
    // PACKAGE can, so that text is compared too.
    const Case cases[] = {
        {"zund data=;", "1:11: ERROR: Syntax error: found \";\""},
        {"zund bogus;", "1:6: ERROR: Syntax error: found \"bogus\""},
        {"convert outlib=a;", "1:17: ERROR: Syntax error: found \";\"; expected \"PACKAGE\"."},
        {"copyfunc function=b;", "1:10: ERROR: Syntax error: found \"function\""},
        {"function f(a;", "1:13: ERROR: Syntax error: found \";\""},
        {"zund pkg='x';", "1:6: ERROR: Syntax error: found \"pkg\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        OneParse p(zund_grammar_fill, c.text);
        // Repairing the statement does not turn the result into a success; the status still
        // reports the syntax error.
        EXPECT_EQ(p.status, QKEPARSE_E_SYNTAX);
        // Exactly one line: the repair must not set off follow-up errors. It also guards the
        // access to lines[0] below.
        ASSERT_EQ(p.jnl.lines.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(p.jnl.lines[0].rfind(c.message, 0), 0u) << p.jnl.lines[0];
    }
}

}  // namespace
