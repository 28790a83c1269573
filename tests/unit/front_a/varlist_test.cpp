// Variable-list action (62): name ranges, type lists and prefix lists over
// the definition order of the program's variables, driven through the
// dispatcher with a current token of our own.
#include <cstring>
#include <string>

#include "base/cmpsym.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

// One row of the table. The pending name and the token stand for the two ends of a range; a type
// list leaves the pending name empty, and a prefix list passes ":" as its token.
struct ListCase {
    const char *name;
    const char *pending;   // the name read before
    const char *token;     // the current token
    int16_t sub;
    char listtype;         // ' ', 'n' or 'c'
    std::vector<std::string> listed;
    const char *message;   // "" when nothing is reported
};

class VarLists : public fa::Compiler, public ::testing::WithParamInterface<ListCase> {
protected:
    // An ASSERT that fails in the base SetUp returns from that function alone, so its outcome is
    // checked here before ctx() is used.
    void SetUp() override {
        fa::Compiler::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // Definition order: a, s, b, c, ab (s and ab character).
        for (auto [n, t] : {std::pair{"a", 'n'}, {"s", 'c'}, {"b", 'n'}, {"c", 'n'}, {"ab", 'c'}})
            ASSERT_NE(cmpsymd(n, (int64_t)std::strlen(n), 'v', t, ctx()), nullptr);
    }
};

TEST_P(VarLists, ListAndReport) {
    const ListCase &c = GetParam();
    CMPACTST *as = cmpactst(cs());
    as->pnamelen = (int32_t)std::strlen(c.pending);
    // The extra byte copies the terminating null, which pnamelen does not count; an empty pending
    // name still writes that one byte.
    std::memcpy(as->pname, c.pending, (size_t)as->pnamelen + 1);
    as->listtype = c.listtype;
    std::string text = c.token;
    CMPACTREC rec{};
    // The record's three pointers share this local buffer, so it has to outlive the dispatcher
    // call.
    rec.source = rec.classified = rec.text = text.data();
    rec.len = rec.len2 = (uint16_t)text.size();
    int16_t shorts[] = {62, 1, c.sub};
    qkcmpcust(cmp, nullptr, &rec, shorts);
    std::vector<std::string> got;
    // The outcome is read from the argument list the action leaves in its state, head first, so
    // the comparison checks order as well as membership.
    for (CMPARG *a = as->arghead; a; a = a->next) got.emplace_back(a->sym->name);
    EXPECT_EQ(got, c.listed);
    if (*c.message) {
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], c.message);
    } else {
        // The streamed log[0] is evaluated only when the expectation fails, which is when the log
        // has a first line.
        EXPECT_TRUE(log.empty()) << log[0];
    }
}

// Ranges follow definition order, not the alphabet: a to c yields a, s, b, c, while ab, defined
// after c, stays out. Numeric context narrows _ALL_ silently to a, b, c, but turns an explicitly
// character range into an error.
INSTANTIATE_TEST_SUITE_P(
    Table, VarLists,
    ::testing::Values(
        ListCase{"all_between", "a", "c", 3, ' ', {"a", "s", "b", "c"}, ""},
        ListCase{"numeric_between", "a", "c", 4, ' ', {"a", "b", "c"}, ""},
        ListCase{"character_between", "a", "c", 5, ' ', {"s"}, ""},
        ListCase{"same_name", "b", "b", 3, ' ', {"b"}, ""},
        ListCase{"no_character_between", "b", "c", 5, ' ', {},
                 "WARNING: No character variables are found in the variable range b-CHARACTER-c."},
        ListCase{"wrong_order", "c", "a", 3, ' ', {},
                 "ERROR: The first variable was defined after the second in the invalid variable range c--a."},
        ListCase{"undefined_end", "a", "zz", 3, ' ', {},
                 "ERROR: The symbol \"zz\" has not been defined as a variable in the invalid variable range a--zz."},
        ListCase{"typed_range_in_other_list", "a", "c", 5, 'n', {},
                 "ERROR: A \"character\" type variable list is used in a context where only numeric variables are "
                 "allowed."},
        ListCase{"numeric_list", "", "_NUMERIC_", 7, ' ', {"a", "b", "c"}, ""},
        ListCase{"character_list", "", "_CHAR_", 8, ' ', {"s", "ab"}, ""},
        ListCase{"all_list", "", "_ALL_", 9, ' ', {"a", "s", "b", "c", "ab"}, ""},
        ListCase{"all_list_numeric_context", "", "_ALL_", 9, 'n', {"a", "b", "c"}, ""},
        ListCase{"prefix", "a", ":", 6, ' ', {"a", "ab"}, ""},
        ListCase{"prefix_typed", "a", ":", 6, 'c', {"ab"}, ""},
        ListCase{"prefix_none", "q", ":", 6, ' ', {}, "WARNING: No variables are found for the \"q :\" list."}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
