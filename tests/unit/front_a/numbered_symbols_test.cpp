// Numbered variables made in one batch (an ARRAY's generated elements):
// each record the same as the name-by-name definition makes, found again by
// its name in any case; the batch declines where a name could be taken or
// its rules could differ, and stops at the name limit.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/cmpsym.h"
#include "tests/unit/front_a/fa_fixture.h"

namespace {

class NumberedSymbols : public fa::Compiler {
protected:
    CMPSYM *define(const std::string &name, int type) {
        return cmpsymd(name.data(), (int64_t)name.size(), 'v', type, ctx());
    }
    CMPSYM *find(const std::string &name) { return cmpsyms(name.data(), (int64_t)name.size(), ctx()); }
    int64_t batch(const std::string &prefix, uint64_t first, uint64_t last, int type, int64_t size,
                  std::vector<CMPSYM *> &out) {
        out.assign(last - first + 1, nullptr);
        return cmpsym_numbered(ctx(), prefix.data(), (int64_t)prefix.size(), first, last, type, size, out.data());
    }
};

// Every member the definition sets, as one comparable text.
std::string fields(const CMPSYM *s) {
    char b[256];
    std::snprintf(b, sizeof b, "kind %c type %c sub %u class %c flags %02x%02x%02x%02x%02x%02x size %lld max %lld dep %lld "
                  "lag %d off %lld info %d value %d",
                  s->kind, s->type, s->subtype, s->sclass, s->flag1, s->flag2, s->flag3, s->flag4, s->flag5, s->flag6,
                  (long long)s->size, (long long)s->maxchars, (long long)s->dep, s->maxlag, (long long)s->offset,
                  s->info != nullptr, s->value != nullptr);
    return b;
}

TEST_F(NumberedSymbols, SameRecordsAsOneByOne) {
    struct Case {
        const char *prefix, *other;
        uint64_t first, last;
        char type;
        int64_t size;
    } cases[] = {
        {"x_2Y", "z_2Y", 7, 300, 'c', 3},  // mixed case, digits, underscore; character
        {"_k", "_j", 95, 1003, 'n', 8},
        {"a", "b", 1, 1200, 'n', 8},  // past 9, 99 and 999: the name gains a digit
    };
    // (Each batch is a few times larger than the table before it, or the
    // batch would go name by name.)
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        const int64_t before = cs()->nsyms;
        std::vector<CMPSYM *> got;
        ASSERT_EQ(batch(c.prefix, c.first, c.last, c.type, c.size, got), (int64_t)(c.last - c.first + 1));
        EXPECT_EQ(cs()->nsyms, before + (int64_t)got.size());
        for (uint64_t i = c.first; i <= c.last; i++) {
            CMPSYM *s = got[i - c.first];
            const std::string name = c.prefix + std::to_string(i);
            ASSERT_EQ(std::string(s->name, s->namelen), name);
            CMPSYM *ref = define(c.other + std::to_string(i), c.type);
            ASSERT_NE(ref, nullptr);
            ref->size = c.size;
            if (c.type == 'c') ref->maxchars = c.size;
            ref->flag1 |= SYM_F1_GENNED;
            EXPECT_EQ(fields(s), fields(ref)) << name;
            std::string lower = name, upper = name;
            for (char &ch : lower) ch = (char)std::tolower((unsigned char)ch);
            for (char &ch : upper) ch = (char)std::toupper((unsigned char)ch);
            EXPECT_EQ(find(lower), s) << lower;
            EXPECT_EQ(find(upper), s) << upper;
        }
        // On the variable chain in number order, as defined one by one.
        CMPSYM *v = cs()->var_head;
        while (v && v != got[0]) v = v->chain;
        for (CMPSYM *s : got) {
            ASSERT_EQ(v, s);
            v = v->chain;
        }
    }
}

TEST_F(NumberedSymbols, DeclinesWhereANameMayBeTaken) {
    ASSERT_NE(define("c5", 'n'), nullptr);
    ASSERT_NE(define("D007", 'c'), nullptr);
    struct Case {
        const char *prefix;
        char type;
    } cases[] = {
        {"c", 'n'},    // c5 is there
        {"d", 'n'},    // D007 reads as d followed by digits
        {"x y", 'n'},  // not a plain name
        {"1a", 'n'},   // not a name
        {"e\xc3\xa9", 'n'},  // not ASCII
        {"f", 'o'},    // neither numeric nor character
    };
    for (const Case &c : cases) {
        std::vector<CMPSYM *> got;
        const int64_t before = cs()->nsyms;
        EXPECT_EQ(batch(c.prefix, 1, 40, c.type, 8, got), 0) << c.prefix;
        EXPECT_EQ(cs()->nsyms, before) << c.prefix;
    }
}

TEST_F(NumberedSymbols, StopsAtTheNameLimit) {
    const std::string prefix(CMP_NAME_MAX - 2, 'p');
    std::vector<CMPSYM *> got;
    EXPECT_EQ(batch(prefix, 1, 120, 'n', 8, got), 99);
    EXPECT_EQ(find(prefix + "99"), got[98]);
    EXPECT_EQ(batch(prefix, 100, 120, 'n', 8, got), 0);
}

}  // namespace
