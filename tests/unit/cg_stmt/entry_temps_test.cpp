// The numeric locals of an entry's prologue ("   double      NAME;"),
// written when the body is known: at their places and in their order, only
// those the text names once a block shares locals, all of them otherwise.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cgs_fixture.h"
#include "codegen/cmpentrytemps.h"

namespace {

// A prologue's text with "@NAME" where a declaration is noted: the held
// text, and a recorder that notes each declaration where it stood.
struct Noted {
    std::string text;
    cmpg::EntryDecls decls{text};
    std::vector<std::string> names;  // live until place()

    explicit Noted(const std::string &marked) {
        names.reserve(marked.size());
        for (size_t at = 0; at < marked.size();) {
            if (marked[at] != '@') {
                text.push_back(marked[at++]);
                continue;
            }
            size_t end = at + 1;
            while (end < marked.size() && marked[end] != '@' && marked[end] != '|') end++;
            names.push_back(marked.substr(at + 1, end - at - 1));
            EXPECT_TRUE(decls.defer(names.back().c_str()));
            at = end < marked.size() && marked[end] == '|' ? end + 1 : end;
        }
    }
};

std::string decl(const std::string &name) { return "   double      " + name + ";\n"; }

// The byte table that the scans of generated text read agrees with what a
// C name is made of, bytes past ASCII (negative as char) among them.
TEST(IdentChar, IsALetterDigitOrUnderscoreOfAscii) {
    for (int b = 0; b < 256; b++) {
        const bool expected = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
        EXPECT_EQ(cmpg::identchar(static_cast<char>(b)), expected) << b;
    }
}

struct PlaceCase {
    const char *what;
    const char *marked;  // "@NAME|" notes NAME where it stands
    const char *body;    // appended after the prologue
    std::vector<const char *> kept;
};

class Place : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Place, WritesTheKeptDeclarationsAtTheirPlaces) {
    const PlaceCase &c = GetParam();
    Noted n(c.marked);
    const size_t body = n.text.size();
    n.text += c.body;
    // The expected text: each kept name's line where it was noted.
    const std::set<std::string> kept(c.kept.begin(), c.kept.end());
    std::string want;
    for (size_t at = 0; c.marked[at];) {
        if (c.marked[at] != '@') {
            want.push_back(c.marked[at++]);
            continue;
        }
        size_t end = at + 1;
        while (c.marked[end] && c.marked[end] != '@' && c.marked[end] != '|') end++;
        const std::string name(c.marked + at + 1, end - at - 1);
        if (kept.count(name)) want += decl(name);
        at = c.marked[end] == '|' ? end + 1 : end;
    }
    want += c.body;
    const size_t added = n.decls.place(body);
    EXPECT_EQ(n.text, want) << c.what;
    EXPECT_EQ(added, want.size() - body - std::string(c.body).size()) << c.what;
}

const PlaceCase kPlaceCases[] = {
    {"no shared locals: every one, named or not", "{\n@a|@b|mid;\n@c|", "x = a;\n", {"a", "b", "c"}},
    {"shared locals: those named, at each place",
     "{\n@t1|@t2|@t3|   QKStatus rc;\n@nresult|end\n", "double qks_0, qks_1;\nqks_0 = t2 + t1;\n",
     {"t1", "t2"}},
    {"a name inside a longer one is not named", "{\n@t1|@t10|\n", "double qks_0;\nqks_0 = t10x + _t1 + t1_;\n", {}},
    {"named in the prologue itself", "{\n@s|   int n = (int) s;\n", "double qks_0;\n", {"s"}},
    {"the shared locals declared in the prologue only do not count", "double qks_0;\n@a|", "x = 1;\n",
     {"a"}},
    {"nothing noted", "{\n", "double qks_0;\n", {}},
    {"first and last place", "@a|{\n@b|", "double qks_0; a; b;\n", {"a", "b"}},
};

INSTANTIATE_TEST_SUITE_P(Texts, Place, ::testing::ValuesIn(kPlaceCases));

// Through the generator: main_0 declares a numeric local exactly when the
// rest of its text names it or when no block shares locals, and the
// programs still compile (the generation compiles the unit).
struct ProgramCase {
    std::string source;
    bool shared;  // a fast block shares locals
};

class EntryTemps : public cgs::Gen, public ::testing::WithParamInterface<ProgramCase> {};

// The names of the prologue's numeric locals, and the text without them.
std::vector<std::string> numericlocals(const std::string &entry, std::string &rest) {
    static const std::string kDecl = "   double      ";
    std::vector<std::string> names;
    rest.clear();
    for (size_t at = 0; at < entry.size();) {
        size_t end = entry.find('\n', at);
        end = end == std::string::npos ? entry.size() : end + 1;
        const std::string line = entry.substr(at, end - at);
        if (line.rfind(kDecl, 0) == 0 && line.find(';') == line.size() - 2 && line.find('[') == std::string::npos)
            names.push_back(line.substr(kDecl.size(), line.size() - kDecl.size() - 2));
        else
            rest += line;
        at = end;
    }
    return names;
}

bool names(const std::string &text, const std::string &name) {
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
        if ((at == 0 || !ident(text[at - 1])) && (at + name.size() == text.size() || !ident(text[at + name.size()])))
            return true;
    return false;
}

TEST_P(EntryTemps, DeclaresTheNumericLocalsItNames) {
    const ProgramCase &c = GetParam();
    start();
    ASSERT_TRUE(parse(c.source)) << logText();
    const std::string main0 = mainentry();
    ASSERT_FALSE(main0.empty());
    EXPECT_EQ(main0.find("double qks_") != std::string::npos, c.shared) << main0;
    std::string rest;
    const std::vector<std::string> declared = numericlocals(main0, rest);
    EXPECT_EQ(std::set<std::string>(declared.begin(), declared.end()).size(), declared.size()) << main0;
    size_t unnamed = 0;
    for (const std::string &name : declared) unnamed += !names(rest, name);
    if (c.shared) EXPECT_EQ(unnamed, 0u) << main0;
    // Unshared, the program's temporaries are all declared, read or not.
    else EXPECT_GT(declared.size(), 2u) << main0;
}

std::string longsum(int n) {
    std::string s = "y = 2;\nx = y";
    for (int i = 1; i < n; i++) s += i % 2 ? " + 1" : " + y";
    return s + ";\n";
}

const ProgramCase kProgramCases[] = {
    {"x = 1;\ny = x + 2;\nz = y * x - 1;\n", false},
    {"a = 1; b = 2;\nc = (a + b) * (a - b) / (a * b + 1);\n", false},
    {"x = x + 1;\nv = movavg4(x) * 2 + x * 3;\n", false},
    {longsum(1200), true},
    {"x = x + 1;\nv = movavg4(x) * 2 + x * 3;\n" + longsum(300), true},
    {"do i = 1 to 10;\n" + longsum(300) + "s = s + x * i;\nend;\n", true},
    {"length c $ 8;\nc = 'a';\n" + longsum(300) + "if x > 3 then c = 'b';\nz = x / 7;\n", true},
};

INSTANTIATE_TEST_SUITE_P(Programs, EntryTemps, ::testing::ValuesIn(kProgramCases));

}  // namespace
