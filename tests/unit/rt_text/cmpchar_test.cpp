// Character run-time routines: comparison, moves between character values
// and numbers, SUBSTR on both sides, concatenation of long values, IN lists,
// character MIN/MAX and formatted conversion, with the over-long and
// multi-byte values that must never overrun a buffer or split a character.
#include <cmath>

#include "qkeaa.h"
#include "rt_text_fixture.h"
#include "runtime/cmpchar.h"

namespace {

using rtt::Str;

// op(), target(), chr() and num() come from the base fixture. Values made with x() stay owned by
// the fixture, so an operation and its target symbol can point at them for the rest of the test.
class Chars : public rtt::Fixture {
protected:
    // The messages written since the last clear, joined.
    std::string logtext() {
        std::string s;
        for (auto &l : log) s += l + "\n";
        return s;
    }
    // Takes over ownership and hands back the plain record the routines work on; the pointer stays
    // good as long as strs holds the entry.
    X_STRING *x(std::unique_ptr<Str> s) {
        strs.push_back(std::move(s));
        return &strs.back()->x;
    }
};

TEST_F(Chars, ComparisonPadsOrTruncates) {
    // Codes 42, 44 and 46 test less, equal and greater with the shorter value padded by blanks, so
    // "AB" equals "AB ". Codes 50 and 51 test equal and unequal over the shorter length, so "AB"
    // equals "ABC". A byte of 1 sorts below the blank, which makes "A" followed by it less than
    // "A" alone.
    struct Case {
        const char *a, *b;
        int code, want;
    } cases[] = {
        {"AB", "AB ", 44, 1}, {"AB", "AB ", 50, 1}, {"AB", "ABC", 50, 1}, {"AB", "ABC", 44, 0},
        {"AB", "ABC", 42, 1}, {"b", "a", 46, 1},    {"a", "b", 47, 0},    {"ABD", "AB", 51, 0},
        {"", "   ", 44, 1},   {"A\x01", "A", 42, 1},
        // Values longer than eight bytes: equal stretches, blank tails and
        // a byte below the blank after them.
        {"Robert Bobson", "Robert Bobson           ", 44, 1}, {"Robert Bobson", "Robert Bobsen", 46, 1},
        {"AB", "AB            \x01", 46, 1}, {"AB                 x", "AB", 46, 1}, {"0123456789abcdefgh", "0123456789abcdefgi", 42, 1},
    };
    for (const Case &c : cases) {
        auto a = Str::of(c.a), b = Str::of(c.b);
        CMPOP *o = op(c.code, nullptr, {});
        EXPECT_EQ(cmpqkg_compchar(&a->x, &b->x, ctx(), o), c.want) << c.a << " vs " << c.b << " code " << c.code;
    }
    // Any other code gives the comparison value itself: the first difference.
    auto a = Str::of("abcX"), b = Str::of("abcY");
    // The value is the position of the first difference, counted from 1, and negative when the
    // left side is lower: X against Y at byte 4 gives -4.
    EXPECT_EQ(cmpqkg_compchar(&a->x, &b->x, ctx(), op(0, nullptr, {})), -4);
    auto c = Str::of("0123456789abX"), d = Str::of("0123456789ab     \x01");
    // Byte 13 compares X with a blank and the left side is higher, so 13. The byte of 1 further on
    // is not reached.
    EXPECT_EQ(cmpqkg_compchar(&c->x, &d->x, ctx(), op(0, nullptr, {})), 13);
    EXPECT_EQ(cmpqkg_compchar(&d->x, &a->x, ctx(), op(0, nullptr, {})), -1);
    auto e = Str::of("0123456789ab"), f = Str::of("0123456789ab          \x01");
    // The left value ends after 12 bytes and is read as blanks from there. Ten blanks match, and
    // at byte 23 a blank stands against a byte of 1, so the left side is higher.
    EXPECT_EQ(cmpqkg_compchar(&e->x, &f->x, ctx(), op(0, nullptr, {})), 23);
}

TEST_F(Chars, MoveccTargetRules) {
    auto src = Str::of("abcde");
    // Kind 'v' is a fixed target, 'V' a varying one and 't' a temporary. The fixed target of 8 is
    // filled with blanks, and the one that starts with length 3 ends with length 5. A varying
    // target takes the length of the text up to its maximum, and a temporary grows from nothing to
    // hold it.
    struct Case {
        char what;
        int64_t maxlen, len;
        const char *want;
    } cases[] = {
        {'v', 8, 8, "abcde   "}, {'v', 8, 3, "abcde"}, {'V', 8, 0, "abcde"}, {'v', 3, 3, "abc"},
        {'t', 0, 0, "abcde"},    {'V', 2, 0, "ab"},
    };
    for (const Case &c : cases) {
        X_STRING *d = c.what == 'v' ? x(Str::fixed(c.maxlen, "", c.len)) : x(Str::grown(c.maxlen));
        cmpqkg_zmovecc(ctx(), t(), &src->x, d, op(2, target(c.what, d), {}));
        EXPECT_EQ(std::string(d->data, static_cast<size_t>(d->curlen)), c.want) << c.what << c.maxlen;
        // Looks past curlen at the whole room of a fixed target: even when the length is 5, the
        // three bytes behind it must be blanks and not old content.
        if (c.what == 'v') EXPECT_EQ(std::string(d->data, 8 < c.maxlen ? 8 : static_cast<size_t>(c.maxlen)),
                                     std::string("abcde   ").substr(0, static_cast<size_t>(c.maxlen)));
    }
    // A literal is never written.
    X_STRING *lit = x(Str::of("zz"));
    // The symbol of kind 'l' is what protects the value; the string record itself looks like that
    // of any other target.
    cmpqkg_zmovecc(ctx(), t(), &src->x, lit, op(2, target('l', lit), {}));
    EXPECT_EQ(std::string(lit->data, 2), "zz");
}

TEST_F(Chars, MoveccOfLongAndMultiByteValues) {
    std::string longtext(32767, 'q');
    // A different last byte shows that the copy reached the very end of the longest value and did
    // not stop one short.
    longtext[32766] = 'z';
    auto src = Str::of(longtext);
    X_STRING *tmp = x(Str::grown(0));
    cmpqkg_zmovecc(ctx(), t(), &src->x, tmp, op(2, target('t', tmp), {}));
    ASSERT_EQ(tmp->curlen, 32767);
    EXPECT_EQ(tmp->data[32766], 'z');
    // Longer than a temporary may be: cut at 32,767 bytes, never beyond.
    auto big = Str::of(std::string(40000, 'w'));
    X_STRING *tmp2 = x(Str::grown(0));
    cmpqkg_zmovecc(ctx(), t(), &big->x, tmp2, op(2, target('t', tmp2), {}));
    EXPECT_EQ(tmp2->curlen, 32767);
    // The length must also stay within the room that was really allocated, not just within the
    // limit for values.
    EXPECT_LE(tmp2->curlen, tmp2->alloclen);

    // "aé" is three bytes: a fixed 2-byte target keeps "a" and a blank.
    auto mb = Str::of("a\xC3\xA9");
    X_STRING *d = x(Str::fixed(2, "", 2));
    // Two bytes would hold "a" and half of the second character. The copy stops before that
    // character and pads the free byte.
    cmpqkg_zmovecc(ctx(), t(), &mb->x, d, op(2, target('v', d), {}));
    EXPECT_EQ(std::string(d->data, 2), "a ");
    // A varying target held to 1 character by MaxChars takes "a" only.
    X_STRING *v = x(Str::grown(10));
    CMPSYM *vs = target('V', v);
    // The limit counts characters, not bytes, and applies although ten bytes of room are left.
    vs->maxchars = 1;
    cmpqkg_zmovecc(ctx(), t(), &mb->x, v, op(2, vs, {}));
    EXPECT_EQ(v->curlen, 1);
}

TEST_F(Chars, NumberToCharacterWithBest12AndBack) {
    // One third shows the limit of the width: "0." and ten digits fill the 12 places. The way back
    // is therefore compared with a relative tolerance of 1e-9, which for 0 means an exact match.
    struct Case {
        double v;
        const char *text;
    } cases[] = {
        {12.5, "12.5"}, {-2.5, "-2.5"}, {0.1, "0.1"}, {123456789012.0, "123456789012"}, {1.0 / 3, "0.3333333333"},
        {0, "0"},
    };
    for (const Case &c : cases) {
        X_STRING *d = x(Str::grown(12));
        cmpqkg_zmovenc(ctx(), t(), c.v, d, op(3, target('V', d), {}), nullptr, 0);
        EXPECT_EQ(std::string(d->data, static_cast<size_t>(d->curlen)), c.text);
        const double back = cmpqkg_zmovecn(ctx(), t(), d, op(4, nullptr, {}), nullptr, 0);
        EXPECT_NEAR(back, c.v, std::fabs(c.v) * 1e-9) << c.text;
    }
    // Right-aligned in a fixed target: two blanks and "12.5".
    X_STRING *f = x(Str::fixed(6, "", 6));
    cmpqkg_zmovenc(ctx(), t(), 12.5, f, op(3, target('v', f), {}), nullptr, 0);
    EXPECT_EQ(std::string(f->data, 6), "  12.5");
    EXPECT_EQ(f->curlen, 6);
    // Missing prints as ".".
    X_STRING *m = x(Str::grown(12));
    cmpqkg_zmovenc(ctx(), t(), rtt::missing(), m, op(3, target('V', m), {}), nullptr, 0);
    EXPECT_EQ(std::string(m->data, static_cast<size_t>(m->curlen)), ".");
    // A 12-character temporary takes BEST12. even after its data grew for a
    // longer value: the width is the temporary's own length.
    X_STRING *tmp = x(Str::grown(0));
    CMPSYM *ts = target('t', tmp);
    // The symbol's size sets the width of the conversion. The move below first stretches the
    // temporary to 20 bytes, so a width taken from the string record instead would give a longer
    // text than 12.
    ts->size = 12;
    cmpqkg_zmovecc(ctx(), t(), &Str::of(std::string(20, 'z'))->x, tmp, op(2, ts, {}));
    ASSERT_EQ(tmp->curlen, 20);
    // Both values need the full width. The second has 15 digits and must go to exponent form,
    // "1.2345679E14", which is again exactly 12 characters.
    for (double v : {1.0 / 3, 123456789012345.0}) {
        cmpqkg_zmovenc(ctx(), t(), v, tmp, op(3, ts, {}), nullptr, 0);
        EXPECT_EQ(tmp->curlen, 12) << std::string(tmp->data, static_cast<size_t>(tmp->curlen));
    }
    EXPECT_EQ(std::string(tmp->data, 12), "1.2345679E14");
    EXPECT_TRUE(log.empty());
}

TEST_F(Chars, NumberThatDoesNotFitIsStarsWithAMessage) {
    // Room (alloclen 2) smaller than the text: never cut to "12".
    X_STRING *f = x(Str::fixed(6, "", 6));
    // Lowered below the length of 6 on purpose. "12.5" does not fit two bytes, and a cut "12"
    // would be a wrong number that looks right, so stars are stored.
    f->alloclen = 2;
    CMPSTMT st{};
    st.number = 4;
    st.srcpos = 257;
    cmpqkg_zmovenc(ctx(), t(), 12.5, f, op(3, target('v', f), {}), &st, 0);
    EXPECT_EQ(std::string(f->data, static_cast<size_t>(f->curlen)), "**");
    EXPECT_NE(logtext().find("Unable to convert a numeric value to a character value"), std::string::npos)
        << logtext();
}

TEST_F(Chars, CharacterToNumber) {
    // Blank and empty texts become missing without a message, since they stand for no value. Text
    // that is no number, and a run of 40 digits, become missing with one.
    struct Case {
        std::string text;
        double want;  // NaN: missing
        bool message;
    } cases[] = {
        {"  12.5  ", 12.5, false}, {"1e5", 1e5, false}, {"-3", -3, false}, {"     ", NAN, false},
        {"", NAN, false},          {"abc", NAN, true},  {std::string(40, '1'), NAN, true},
    };
    for (const Case &c : cases) {
        // Cleared so that the message looked for below can only come from this case.
        log.clear();
        auto s = Str::of(c.text);
        CMPSTMT st{};
        st.number = 1;
        st.srcpos = 257;
        const double v = cmpqkg_zmovecn(ctx(), t(), &s->x, op(4, nullptr, {}), &st, 0);
        // A NaN never compares equal, so the bits are compared. This also pins the ordinary
        // missing value and not just some NaN.
        if (std::isnan(c.want)) EXPECT_EQ(rtt::bits(v), CMP_MISSING_BITS) << c.text;
        else EXPECT_EQ(v, c.want) << c.text;
        EXPECT_EQ(logtext().find("Unable to convert a character value to a numeric value") != std::string::npos,
                  c.message)
            << c.text << ": " << logtext();
    }
}

TEST_F(Chars, Substr) {
    const double M = rtt::missing();
    // A start past the end, below 1 or missing gives a missing return value and an empty piece:
    // one blank in a temporary, no bytes in a varying target, blanks throughout in a fixed one. A
    // length running past the end is cut without that sign, so start 5 with length 10 gives "e".
    // Positions count characters, so start 2 in the last case takes a two-byte character and "b".
    struct Case {
        const char *s;
        double p, l;
        bool haslen;
        char what;  // target kind
        const char *want;
        bool miss;
    } cases[] = {
        {"abcdefgh", 3, 4, true, 't', "cdef", false},
        {"abcdefgh", 3, 0, false, 't', "cdefgh", false},
        {"abcdefgh", 3, 2, true, 'v', "cd      ", false},
        {"abcde", 6, 1, true, 't', " ", true},
        {"abcde", 5, 10, true, 't', "e", false},
        {"abcde", M, 1, true, 't', " ", true},
        {"abcde", 0.5, 1, true, 'V', "", true},
        {"abcde", 2, M, true, 'v', "        ", true},
        {"a\xC3\xA9" "bc", 2, 2, true, 't', "\xC3\xA9" "b", false},
    };
    for (const Case &c : cases) {
        auto src = Str::of(c.s);
        // The fixed target starts full of z, so a byte the routine forgets to blank would show in
        // the comparison.
        X_STRING *d = c.what == 'v' ? x(Str::fixed(8, "zzzzzzzz")) : x(Str::grown(c.what == 'V' ? 20 : 0));
        CMPOP *o = op(244, target(c.what, d), {chr(c.s), num(c.p), num(c.l)});
        // The operand count says whether a length was written. The routine gets c.l in either case
        // and has to ignore it when there are two operands.
        if (!c.haslen) o->nargs = 2;
        const double r = cmpqkg_substr(ctx(), t(), d, &src->x, c.p, c.l, o, nullptr);
        EXPECT_EQ(std::isnan(r), c.miss) << c.s << " " << c.p;
        // The pointer is checked first, because a temporary made without room may have no data.
        EXPECT_EQ(std::string(d->data ? d->data : "", static_cast<size_t>(d->curlen)), c.want) << c.s << " " << c.p;
    }
    // A numeric result reads the piece as a number.
    auto src = Str::of("x123y");
    double out = 0;
    CMPOP *o = op(244, numtarget(), {chr("x123y"), num(2), num(3)});
    // For a numeric target the return value is the number itself, also stored in out, and not just
    // a sign for a bad position.
    EXPECT_EQ(cmpqkg_substr(ctx(), t(), &out, &src->x, 2, 3, o, nullptr), 123);
    EXPECT_EQ(out, 123);
}

TEST_F(Chars, SubstrOnTheLeft) {
    // With a length, exactly that many bytes are replaced: "XY" over four places becomes "XY" and
    // two blanks, and over one place just "X". Without one, the value replaces its own length and
    // is cut at the end of the target, so "XYZ" from 7 stores "XY". Start 9 lies outside, changes
    // nothing and returns missing.
    struct Case {
        double p, l;
        bool haslen;
        const char *value;
        const char *want;
        bool miss;
    } cases[] = {
        {3, 4, true, "XY", "abXY  gh", false},
        {3, 0, false, "XY", "abXYefgh", false},
        {7, 0, false, "XYZ", "abcdefXY", false},
        {9, 0, false, "XY", "abcdefgh", true},
        {3, 1, true, "XY", "abXdefgh", false},
    };
    for (const Case &c : cases) {
        X_STRING *d = x(Str::fixed(8, "abcdefgh"));
        auto v = Str::of(c.value);
        // The operands differ from those of code 244: position, length and then the new value,
        // while the string being changed is the target.
        CMPOP *o = op(249, target('v', d), {num(c.p), num(c.l), chr(c.value)});
        if (!c.haslen) o->nargs = 2;
        const double r = cmpqkg_substr(ctx(), t(), d, &v->x, c.p, c.l, o, nullptr);
        EXPECT_EQ(std::isnan(r), c.miss) << c.p;
        EXPECT_EQ(std::string(d->data, 8), c.want) << c.p;
        EXPECT_EQ(d->curlen, 8);
    }
}

TEST_F(Chars, ConcatOfLongValues) {
    // Into a 32,767-byte result buffer, as generated code passes it.
    std::string buffer(32768, '\0');
    X_STRING res{};
    // The limit is one byte less than the buffer. The operands have 40,000 bytes together, so the
    // first is kept whole and the second gives its first 12,767 bytes, at 20,000 to 32,766.
    res.maxlen = res.alloclen = 32767;
    res.data = buffer.data();
    auto a = Str::of(std::string(20000, 'a')), b = Str::of(std::string(20000, 'b'));
    cmpqkg_concat(ctx(), t(), &res, &a->x, &b->x, op(35, target('t', &res), {}), nullptr);
    ASSERT_EQ(res.curlen, 32767);
    EXPECT_EQ(res.data[19999], 'a');
    EXPECT_EQ(res.data[20000], 'b');
    EXPECT_EQ(res.data[32766], 'b');

    auto s1 = Str::of("ab"), s2 = Str::of("cd");
    // The record is used again, so its length is reset; the rest of the old text stays in the
    // buffer, and the check below reads just the first curlen bytes.
    res.curlen = 0;
    cmpqkg_concat(ctx(), t(), &res, &s1->x, &s2->x, op(35, target('t', &res), {}), nullptr);
    EXPECT_EQ(std::string(res.data, static_cast<size_t>(res.curlen)), "abcd");

    // A result that is its own operand is built apart, not cut at 256 bytes.
    X_STRING *v = x(Str::grown(1000));
    CMPSYM *vs = target('V', v);
    auto first = Str::of("xy");
    cmpqkg_zmovecc(ctx(), t(), &first->x, v, op(2, vs, {}));
    auto tail = Str::of(std::string(300, 'z'));
    // The left operand and the result are the same record, so writing the result in place could
    // destroy text still to be read. The lengths add up to 2 + 300 = 302, more than a 256-byte
    // work area would hold.
    cmpqkg_concat(ctx(), t(), v, v, &tail->x, op(35, vs, {}), nullptr);
    ASSERT_EQ(v->curlen, 302);
    EXPECT_EQ(std::string(v->data, 3), "xyz");
    EXPECT_EQ(v->data[301], 'z');

    // A multi-byte value cut by the room stops at a whole character.
    std::string small(5, '\0');
    X_STRING r4{};
    // The joined text has five bytes, the last two being one character. In four bytes that
    // character would be split, so the value ends after "abc" with length 3 and the fourth byte is
    // blank.
    r4.maxlen = r4.alloclen = 4;
    r4.data = small.data();
    auto m1 = Str::of("ab"), m2 = Str::of("c\xC3\xA9");
    CMPSYM *r4s = target('v', &r4);
    cmpqkg_concat(ctx(), t(), &r4, &m1->x, &m2->x, op(35, r4s, {}), nullptr);
    EXPECT_EQ(std::string(r4.data, static_cast<size_t>(r4.curlen)), "abc");
    EXPECT_EQ(r4.data[3], ' ');

    // A numeric result reads the text as a number.
    auto n1 = Str::of("1"), n2 = Str::of("2");
    double out = 0;
    EXPECT_EQ(cmpqkg_concat(ctx(), t(), &out, &n1->x, &n2->x, op(35, numtarget(), {}), nullptr), 12);
    EXPECT_EQ(out, 12);
}

TEST_F(Chars, InLists) {
    // Codes 58 and 59 ask for in and not in, with blanks padded. Codes 64 and 65 do the same over
    // the shorter length, so "XYZ" is found by "X" with 64 but not with 58.
    struct Case {
        const char *v;
        int code;
        int want;
        bool numitem;
    } cases[] = {
        {"X", 58, 1, true}, {"X ", 58, 1, false}, {"X", 59, 0, false}, {"Y", 58, 0, true},
        {"XYZ", 64, 1, false}, {"XYZ", 58, 0, false}, {"XYZ", 65, 0, false},
    };
    for (const Case &c : cases) {
        CMPOP *o = op(c.code, nullptr, {chr(c.v, 'v')});
        // The value looked up is operand 1 and the list follows it. A number placed before the
        // matching text checks that a mixed list is searched past an item of the other type.
        if (c.numitem) o->slot[++o->nargs] = num(5);
        o->slot[++o->nargs] = chr("X");
        EXPECT_EQ(cmpqkg_inchar(ctx(), t(), o, 0), c.want) << c.v << " code " << c.code;
    }
    // A number in the list is compared as its BEST32. text.
    CMPOP *o = op(58, nullptr, {chr(std::string(31, ' ') + "5", 'v'), num(5)});
    EXPECT_EQ(cmpqkg_inchar(ctx(), t(), o, 0), 1);
    // An empty list finds nothing.
    EXPECT_EQ(cmpqkg_inchar(ctx(), t(), op(58, nullptr, {chr("X", 'v')}), 0), 0);
    EXPECT_EQ(cmpqkg_inchar(ctx(), t(), op(59, nullptr, {chr("X", 'v')}), 0), 1);
}

TEST_F(Chars, InListWithLookupSet) {
    auto *ext = static_cast<QKEaaInterface *>(h->loadExtension(h, U"qkeaa", 5, nullptr));
    ASSERT_NE(ext, nullptr);
    QKEaaTable *tab = nullptr;
    ASSERT_EQ(ext->create(ext, 8, 0, &tab), QK_OK);
    const char *items[] = {"ONE", "TWO", "THREE"};
    for (const char *it : items) {
        std::string k(it);
        // insert() receives no length, so each key must fill the table's width of 8; "ONE" is
        // stored with five blanks behind it.
        k.resize(8, ' ');
        ASSERT_EQ(tab->insert(tab, k.data()), QK_OK);
    }
    char keys[8];
    // The work area and the width agree with the keys inserted above, and 3 is the number of
    // items.
    CMPINTABLE rec{tab, keys, nullptr, 8, 3};
    auto run = [&](const std::string &v, int code) {
        CMPOP *o = op(code, nullptr, {chr(v, 'v')});
        for (const char *it : items) o->slot[++o->nargs] = chr(it);
        // The record sits in the slot just after the last item and is not counted in nargs, so the
        // list itself is still complete without it.
        o->slot[o->nargs + 1] = reinterpret_cast<CMPSYM *>(&rec);
        return cmpqkg_inchar(ctx(), t(), o, 0);
    };
    EXPECT_EQ(run("TWO", 58), 1);
    EXPECT_EQ(run("TWO    ", 58), 1);
    EXPECT_EQ(run("FOUR", 58), 0);
    EXPECT_EQ(run("THREEXXXX", 58), 0);  // longer than the key width
    EXPECT_EQ(run("FOUR", 59), 1);
    // The table goes before the extension that created it.
    tab->release(tab);
    ext->hdr.release(ext);
}

TEST_F(Chars, CharacterMinMax) {
    // Code 28 is the maximum and 29 the minimum. "AB" and "AB " compare as equal, and then the
    // first operand is taken with its own length, so the trailing blank of "AB " is kept.
    struct Case {
        const char *a, *b;
        int code;
        const char *want;
    } cases[] = {
        {"a", "b", 28, "b"}, {"a", "b", 29, "a"}, {"AB", "AB ", 28, "AB"}, {"AB ", "AB", 29, "AB "},
    };
    for (const Case &c : cases) {
        X_STRING *d = x(Str::grown(10));
        auto a = Str::of(c.a), b = Str::of(c.b);
        cmpqkg_cminmax(ctx(), t(), d, &a->x, &b->x, op(c.code, target('V', d), {}));
        EXPECT_EQ(std::string(d->data, static_cast<size_t>(d->curlen)), c.want);
    }
    // Filled with z first, so the result "b" must also blank the three bytes behind it.
    X_STRING *f = x(Str::fixed(4, "zzzz"));
    auto a = Str::of("a"), b = Str::of("b");
    cmpqkg_cminmax(ctx(), t(), f, &a->x, &b->x, op(28, target('v', f), {}));
    EXPECT_EQ(std::string(f->data, static_cast<size_t>(f->curlen)), "b   ");
}

TEST_F(Chars, FormattedConversion) {
    auto fmtsym = [&](const char *name) {
        // Zero-filled memory from the compiler's pool, so the record has a format text but no
        // reference to a format already read. Nothing is freed here, as the pool owns it.
        auto *info = static_cast<CMPSYMI *>(cs()->mainpool->alloc(cs()->mainpool, sizeof(CMPSYMI), QK_ZEROFILL));
        info->format = const_cast<char *>(name);
        CMPSYM *s = sym('f', 'c', nullptr);
        s->info = info;
        return s;
    };
    // The formatted text is made first and then stored by the target's rules: "8.2" gives eight
    // characters, to which the fixed target of 10 adds two blanks. 123456 is not cut to three
    // characters but shown as 1E5. Without a format the text is simply cut to the room.
    struct Case {
        const char *fmt;
        double v;
        const char *text;  // null: numeric
        char what;
        int64_t maxlen;
        const char *want;
    } cases[] = {
        {"8.2", 3.14159, nullptr, 'v', 10, "    3.14  "},
        {"8.2", 3.14159, nullptr, 'V', 20, "    3.14"},
        {"BEST12.", 123456, nullptr, 'v', 3, "1E5"},
        {"$CHAR3.", 0, "abcdef", 'V', 20, "abc"},
        {"$CHAR3.", 0, "abcdef", 'v', 5, "abc  "},
        {nullptr, 0, "abcdef", 'v', 4, "abcd"},
    };
    for (const Case &c : cases) {
        X_STRING *d = c.what == 'v' ? x(Str::fixed(c.maxlen, "")) : x(Str::grown(c.maxlen));
        auto src = Str::of(c.text ? c.text : "");
        CMPSYM *value = c.text ? chr(c.text, 'v') : num(c.v, 'v');
        CMPOP *o = op(339, target(c.what, d), {value});
        if (c.fmt) o->slot[++o->nargs] = fmtsym(c.fmt);
        // The text pointer is null for numeric cases; for character cases the number passed beside
        // it is 0 and plays no part in the expected result.
        cmpqkg_putf(t(), c.v, c.text ? &src->x : nullptr, d, o, nullptr);
        EXPECT_EQ(std::string(d->data, static_cast<size_t>(d->curlen)), c.want) << (c.fmt ? c.fmt : "-");
    }
}

}  // namespace
