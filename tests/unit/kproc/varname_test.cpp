// 39/193: a text made a valid data-set variable name in place, within the
// room the caller gives (at most 32 bytes; 8 under name mode 1).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/proc/proc.h"

namespace {

using NameFn = QKStatus (*)(int32_t, char *, int32_t);

// Finds the routine by its subtable and slot in the output table and casts the stored pointer to
// the signature used here. With no match it returns null, which the test rules out before its
// first call.
NameFn nameCheck() {
    for (const qkk::SlotEntry &e : qkk::procDsOutputEntries())
        if (e.subtable == 39 && e.slot == 193) return reinterpret_cast<NameFn>(e.fn);
    return nullptr;
}

TEST(VarName, MadeValidInPlace) {
    const NameFn check = nameCheck();
    ASSERT_NE(check, nullptr);
    struct Case {
        int mode, room;
        const char *in, *out;
    } cases[] = {
        {0, 32, "abc", "abc"},
        {0, 32, "my var", "my_var"},
        {0, 32, "1st", "_1st"},
        {0, 32, "a-b.c", "a_b_c"},
        {0, 32, "", "_"},
        {0, 32, "tail  ", "tail  "},
        {0, 32, "abcdefghijklmnopqrstuvwxyz_abcdefghij", "abcdefghijklmnopqrstuvwxyz_abcde"},
        {0, 5, "longname", "longn"},
        {1, 32, "longname9", "longname"},
        {1, 8, "9lives", "_9lives"},
        {0, 32, "caf\xc3\xa9", "caf__"},
    };
    for (const Case &c : cases) {
        char buf[64] = {};
        std::strncpy(buf, c.in, sizeof buf - 1);
        // Cuts the text to the room before the call, so "longname" with room 5 arrives as "longn".
        // "longname9" with room 32 arrives whole, and the routine itself must shorten it to 8
        // bytes under mode 1.
        buf[std::min<size_t>(std::strlen(c.in), static_cast<size_t>(c.room))] = '\0';
        EXPECT_EQ(check(c.mode, buf, c.room), 0u) << c.in;
        EXPECT_EQ(std::string(buf), c.out) << c.in;
    }
    char one[2] = "x";
    EXPECT_NE(check(0, nullptr, 8), 0u);
    EXPECT_NE(check(0, one, 0), 0u);
}

}  // namespace
