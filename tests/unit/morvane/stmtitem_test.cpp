// Slots 135 and 136: the head of a kernel statement record, and the source
// text of each argument handed to the items of a list: elements end at ';'
// or ',' outside quotes, parentheses and brackets; blanks and one leading
// comment are skipped; at most 511 bytes are kept; an item that already
// holds the element's text inside enclosing characters keeps it; an
// argument whose only operand is of kind 1 replaces the list entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/morvane/text/mcnstmtitem.h"
#include "services_fixture.h"

namespace {

// A statement record over text with as many arguments as asked, each with
// one operand of the given kind (0: none).
struct Statement {
    std::string head, text;
    std::vector<QKProcOperand> operands;
    std::vector<QKProcArgument> args;
    QKProcStmtRecord rec{};
    Statement(std::string h, std::string t, std::vector<int> kinds, void *ref = nullptr)
        : head(std::move(h)), text(std::move(t)), operands(kinds.size()), args(kinds.size()) {
        for (size_t i = 0; i < kinds.size(); i++) {
            operands[i] = QKProcOperand{kinds[i], 0, ref};
            args[i].operandCount = kinds[i] ? 1 : 0;
            args[i].operands = &operands[i];
            args[i].next = i + 1 < kinds.size() ? &args[i + 1] : nullptr;
        }
        rec.headLength = static_cast<int32_t>(head.size());
        rec.head = head.c_str();
        rec.text = text.c_str();
        rec.textLength = static_cast<int64_t>(text.size());
        rec.arguments = args.empty() ? nullptr : args.data();
    }
};

// A list of n items without labels.
struct Items {
    std::vector<CMPSTMTITEM> items;
    std::vector<void *> entries;
    CMPLIST list{};
    explicit Items(size_t n) : items(n), entries(n) {
        for (size_t i = 0; i < n; i++) entries[i] = &items[i];
        list.count = static_cast<int64_t>(n);
        list.capacity = list.count;
        list.items = entries.data();
    }
    std::string text(size_t i) const {
        const auto *item = static_cast<const CMPSTMTITEM *>(entries[i]);
        if (!item->label || !item->label->text) return "(none)";
        EXPECT_EQ(static_cast<size_t>(item->label->length), std::strlen(item->label->text));
        return item->label->text;
    }
};

using StatementItems = ServicesTest;

}  // namespace

TEST_F(StatementItems, TheHeadPairIsTheRecordsHead) {
    Statement s("Title", "Title x", {});
    const char *text = nullptr;
    int32_t len = -1;
    EXPECT_EQ(mcn_getpair(&s.rec, &text, &len), 5);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(text, s.rec.head);
    Statement none("", "(a)", {});
    EXPECT_EQ(mcn_getpair(&none.rec, &text, &len), 0);
    EXPECT_EQ(len, 0);
}

TEST_F(StatementItems, ElementsOfTheArgumentList) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    const std::string longElement(600, 'q');
    struct Case {
        const char *what;
        std::string head, text;
        int64_t offset;
        size_t items, args;
        std::vector<std::string> want;
        int64_t answer;
    } cases[] = {
        {"no head: the text starts one past the offset", "", "(a, b ,c)", 0, 3, 3, {"a", "b ", "c)"}, 3},
        {"a head is skipped with four more characters", "lbl", "xx'lbl' = u,v", 2, 2, 2, {"u", "v"}, 2},
        {"commas inside parentheses, brackets and quotes stay in the element", "",
         "(f(x, y), a[1,2], 'p,q', \"r;s\"; t", 0, 5, 5, {"f(x, y)", "a[1,2]", "'p,q'", "\"r;s\"", "t"}, 5},
        {"blanks and one leading comment are skipped", "", "(  /* note, here */  a, /*c*/b", 0, 2, 2, {"a", "b"}, 2},
        {"an element longer than 511 bytes keeps its first 511", "", "(" + longElement + ",z", 0, 2, 2,
         {std::string(511, 'q'), "z"}, 2},
        {"more items than arguments: the rest stay as they are", "", "(a,b", 0, 3, 1, {"a", "(none)", "(none)"}, 1},
        {"a text that ends early gives empty elements", "", "(a", 0, 2, 2, {"a", ""}, 2},
        {"an offset past the end reads nothing", "", "(a", 10, 1, 1, {""}, 1},
    };
    for (const Case &k : cases) {
        Statement s(k.head, k.text, std::vector<int>(k.args, 0));
        Items items(k.items);
        EXPECT_EQ(mcn_stmtitemtext(&items.list, &s.rec, k.offset, ctx), k.answer) << k.what;
        for (size_t i = 0; i < k.items; i++) EXPECT_EQ(items.text(i), k.want[i]) << k.what << ", item " << i;
    }
    EXPECT_EQ(status_, 0u);
    endStep(ctx);
}

TEST_F(StatementItems, KeptTextsAndReplacedEntries) {
    GCMP *ctx = newStep();
    ASSERT_NE(ctx, nullptr);
    // An item that holds "abc" keeps it for the element 'abc' (the text in
    // its enclosing quotes), but takes a new text for an element that only
    // starts like it or is too short.
    {
        Statement s("", "('abc', 'abd', abc", {0, 0, 0});
        Items items(3);
        static char held[] = "abc";
        CMPITEMLABEL labels[3] = {{held, 3, {}}, {held, 3, {}}, {held, 3, {}}};
        for (int i = 0; i < 3; i++) items.items[i].label = &labels[i];
        EXPECT_EQ(mcn_stmtitemtext(&items.list, &s.rec, 0, ctx), 3);
        EXPECT_EQ(labels[0].text, held);
        EXPECT_EQ(items.text(1), "'abd'");
        EXPECT_EQ(items.text(2), "abc");
        EXPECT_NE(labels[2].text, held);
    }
    // An argument whose only operand is of kind 1 puts the record it
    // refers to in the list; the others take their text.
    {
        int record = 0;
        Statement s("", "(a, b", {1, 2}, &record);
        Items items(2);
        EXPECT_EQ(mcn_stmtitemtext(&items.list, &s.rec, 0, ctx), 2);
        EXPECT_EQ(items.entries[0], &record);
        EXPECT_EQ(items.text(1), "b");
    }
    EXPECT_EQ(status_, 0u);
    endStep(ctx);
}
