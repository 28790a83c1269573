// msgcatalog_def.h - builds a catalog's data items from one table of rows
// (number, name, argument types, text), and checks the table at compile time.
//
// A catalog source writes its rows once, as an X-macro list MY_CATALOG(M)
// whose lines read
//
//   M(0, QKMSG_AUTO_INFO_ENTRY, "", "name: grp, lang: en, group#:     7, Msg Cnt: 1")
//   M(1, GRP_FIRST, "fH*", "Function %.*hS not found.")
//
// (each but the last ending in a backslash), followed by
// QK_MSG_DEFINE_CATALOG(MY_CATALOG, 7, "grp", "en").  It
// gets, for each row, the constants NAME_msg_u8 (UTF-8) and NAME_msg
// (wide, the same literal widened by the compiler), and the catalog items of
// msgcatalog.h in number order.  The build fails when the numbers do not run
// 0, 1, 2, ... in order, when a text is not plain ASCII (so that the wide and
// UTF-8 forms hold the same characters), when an argument-type string does
// not describe the text's directives, or when entry 0 is not the group's
// information entry.
#ifndef MESSAGES_MSGCATALOG_DEF_H
#define MESSAGES_MSGCATALOG_DEF_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "messages/msgcatalog.h"

namespace qkmsg {

template <std::size_t N>
constexpr bool numberedInOrder(const int32_t (&nums)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (nums[i] != static_cast<int32_t>(i)) return false;
    return true;
}

constexpr bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return false;
    return true;
}

// The argument-type string that the directives of a text call for (see
// doc/message_tables.md): i 32-bit int (%i %d %u), f 64-bit int (%li, and the
// '*' of a width or precision), m 64-bit int (%lld), d double (%g), h byte
// string (%hs), h* byte string of given length (%.*hs, %U.*s), H* the same
// shown wide (%.*hS), H8 byte string of at most 8 (%.8hS), s wide string
// (%s), s* wide string of given length (%.*s).  "%%" is a literal percent
// sign.  Returns false for a directive outside this vocabulary.
struct ArgTypes {
    std::array<char, 64> text{};
    std::size_t len = 0;
    bool ok = true;
    constexpr void add(std::string_view s) {
        for (char c : s) {
            if (len + 1 >= text.size()) { ok = false; return; }
            text[len++] = c;
        }
    }
    constexpr std::string_view view() const { return {text.data(), len}; }
};

constexpr ArgTypes deriveArgTypes(std::string_view t) {
    ArgTypes out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '%') continue;
        if (i + 1 < t.size() && t[i + 1] == '%') { ++i; continue; }
        std::size_t j = i + 1;
        bool u = false, widthStar = false, precStar = false;
        int prec = -1;
        if (j < t.size() && t[j] == 'U') { u = true; ++j; }
        if (j < t.size() && t[j] == '*') { widthStar = true; ++j; }
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        if (j < t.size() && t[j] == '.') {
            ++j;
            if (j < t.size() && t[j] == '*') { precStar = true; ++j; }
            else {
                prec = 0;
                while (j < t.size() && t[j] >= '0' && t[j] <= '9') prec = prec * 10 + (t[j++] - '0');
            }
        }
        int longs = 0;
        bool h = false;
        while (j < t.size() && t[j] == 'l') { ++longs; ++j; }
        if (j < t.size() && t[j] == 'h') { h = true; ++j; }
        if (j >= t.size()) { out.ok = false; return out; }
        char conv = t[j];
        i = j;
        if (widthStar || precStar) out.add("f");
        if (conv == 'i' || conv == 'd' || conv == 'u') {
            if (h || u || widthStar || precStar || prec >= 0 || longs > 2) { out.ok = false; return out; }
            out.add(longs == 0 ? "i" : longs == 1 ? "f" : "m");
        } else if (conv == 'g') {
            if (h || u || longs) { out.ok = false; return out; }
            out.add("d");
        } else if (conv == 's' && h) {
            if (u || longs || prec >= 0) { out.ok = false; return out; }
            out.add(precStar ? "h*" : "h");
        } else if (conv == 'S' && h) {
            if (u || longs || widthStar) { out.ok = false; return out; }
            if (precStar) out.add("H*");
            else if (prec == 8) out.add("H8");
            else { out.ok = false; return out; }
        } else if (conv == 's') {
            if (longs || widthStar || prec >= 0) { out.ok = false; return out; }
            if (u && !precStar) { out.ok = false; return out; }
            out.add(u ? "h*" : precStar ? "s*" : "s");
        } else {
            out.ok = false;
            return out;
        }
    }
    return out;
}

constexpr bool argTypesMatch(std::string_view text, std::string_view types) {
    ArgTypes a = deriveArgTypes(text);
    return a.ok && a.view() == types;
}

// Entry 0: "name: <group name>, lang: <language>, group#: <group number
// right-aligned in five columns>, Msg Cnt: <last message number>".
constexpr bool isInfoEntry(std::string_view text, std::string_view name, std::string_view lang,
                           int32_t group, int32_t last) {
    std::array<char, 128> b{};
    std::size_t n = 0;
    auto put = [&](std::string_view s) {
        for (char c : s)
            if (n < b.size()) b[n++] = c;
    };
    auto putNum = [&](int32_t v, std::size_t width) {
        char digits[12]{};
        std::size_t d = 0;
        do { digits[d++] = static_cast<char>('0' + v % 10); v /= 10; } while (v > 0 && d < sizeof digits);
        for (std::size_t k = d; k < width; ++k) put(" ");
        while (d > 0) put(std::string_view(&digits[--d], 1));
    };
    put("name: "); put(name);
    put(", lang: "); put(lang);
    put(", group#: "); putNum(group, 5);
    put(", Msg Cnt: "); putNum(last, 0);
    return std::string_view(b.data(), n) == text;
}

}  // namespace qkmsg

#define QK_MSG_CONST_(n, name, types, text)            \
    static constexpr char name##_msg_u8[] = text;     \
    static constexpr QKChar name##_msg[] = U"" text;
#define QK_MSG_NUM_(n, name, types, text) n,
#define QK_MSG_U8PTR_(n, name, types, text) name##_msg_u8,
#define QK_MSG_WPTR_(n, name, types, text) name##_msg,
#define QK_MSG_NAME_(n, name, types, text) U"" #name,
#define QK_MSG_TYPES_(n, name, types, text) types,
#define QK_MSG_CHECK_(n, name, types, text)                                          \
    static_assert(::qkmsg::isAscii(text), "message " #n " (" #name "): plain ASCII"); \
    static_assert(::qkmsg::argTypesMatch(text, types),                              \
                  "message " #n " (" #name "): argument types do not fit the text");

// Defines the catalog items of msgcatalog.h from the row list LIST.
#define QK_MSG_DEFINE_CATALOG(LIST, GROUP, GNAME, LANG)                                          \
    LIST(QK_MSG_CONST_)                                                                           \
    LIST(QK_MSG_CHECK_)                                                                           \
    namespace {                                                                                   \
    constexpr int32_t kMsgNumbers[] = {LIST(QK_MSG_NUM_)};                                        \
    constexpr int32_t kMsgLast = static_cast<int32_t>(std::size(kMsgNumbers)) - 1;               \
    static_assert(::qkmsg::numberedInOrder(kMsgNumbers), "rows must be numbered 0, 1, 2, ...");  \
    static_assert(kMsgLast >= 1 && kMsgLast < QK_MSG_RANGE_END, "message numbers fit 11 bits");  \
    static_assert(::qkmsg::isInfoEntry(QKMSG_AUTO_INFO_ENTRY_msg_u8, GNAME, LANG, GROUP, kMsgLast), \
                  "entry 0 must be the group's information entry");                             \
    }                                                                                             \
    extern "C" {                                                                                  \
    const int32_t QKMsgGrpID = GROUP;                                                             \
    const QKChar QKMsgGrpName[] = U"" GNAME;                                                      \
    const QKChar QKMsgGrpLang[] = U"" LANG;                                                       \
    const QKMsgRange QKMsgRanges[] = {{0, kMsgLast, 0}, {QK_MSG_RANGE_END, QK_MSG_RANGE_END, -1}}; \
    const QKChar *const QKMessages[] = {LIST(QK_MSG_WPTR_)};                                      \
    const char *const QKMessages_u8[] = {LIST(QK_MSG_U8PTR_)};                                    \
    const QKChar *const QKMsgNames[] = {LIST(QK_MSG_NAME_)};                                      \
    const char *const VarArgTypes[] = {LIST(QK_MSG_TYPES_)};                                      \
    }

#endif  // MESSAGES_MSGCATALOG_DEF_H
