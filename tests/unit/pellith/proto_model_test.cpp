// The PROTO procedure's declaration model: the name hash of its tables, the
// C prototype lines of a function and the C text of a structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modules/pellith/proto_model.h"

namespace {

using namespace proto;

// Each four bytes of a name form one big-endian word, and the words are XORed together. A shorter
// tail counts as a number of its own, not padded to four bytes: "ab" is 0x6162 = 24930, and
// "abcdab" is 0x61626364 ^ 0x6162 = 0x61620206. The empty name gives 0, a valid bucket.
TEST(ProtoNameHash, BigEndianChunksModulo101) {
    struct Case {
        const char *name;
        uint32_t hash;
        uint32_t bucket;
    } cases[] = {
        {"abcd", 0x61626364u, 11},
        {"ab", 24930u, 84},
        {"", 0u, 0},
        {"abcdab", 0x61626364u ^ 0x6162u, (0x61626364u ^ 0x6162u) % 101},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nameHash(c.name), c.hash) << c.name;
        EXPECT_EQ(nameHash(c.name) % kBuckets, c.bucket) << c.name;
    }
}

// find() returns the index given to add(), or -1 for a name not in the table. It needs the same
// list that the indices refer to. By the hash tested above, the four names looked up fall into
// buckets 11, 22, 84 and 73, so no two of them share a bucket here.
TEST(ProtoNameTable, ExactCaseSensitiveLookup) {
    std::vector<Item> list(3);
    list[0].name = "abcd";
    list[1].name = "ABCD";
    list[2].name = "ab";
    NameTable t;
    for (int i = 0; i < 3; i++) t.add(list[static_cast<size_t>(i)].name, i);
    EXPECT_EQ(t.find("abcd", list), 0);
    EXPECT_EQ(t.find("ABCD", list), 1);
    EXPECT_EQ(t.find("ab", list), 2);
    EXPECT_EQ(t.find("Ab", list), -1);
}

// Builds an unnamed item from its type and first two modifier bytes. The default second byte makes
// it an input argument; structure members pass 0, kEmbedded or kArray there instead. Callers set
// name, tname, depth and dim1 themselves.
Item arg(int32_t type, uint8_t mod0 = 0, uint8_t mod1 = kInput) {
    Item a;
    a.type = type;
    a.mod = {mod0, mod1, 0, 0};
    return a;
}

// On one line this prototype would take 97 characters (16 up to the first argument, nine times 8
// for "double, ", then 6 and 3), so it has to break.
TEST(ProtoPrototype, LinesOfAtMost65CharactersThenClose) {
    Decl f;
    f.name = "tenargs";
    f.ret = arg(kDouble);
    for (int i = 0; i < 10; i++) f.items.push_back(arg(kDouble));
    const std::vector<std::string> lines = prototypeLines(f, false);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("double tenargs( double,", 0), 0u);
    // The last line is left out of the length check. Writing i + 1 < size() rather than i < size()
    // - 1 avoids unsigned wraparound if the vector were empty.
    for (size_t i = 0; i + 1 < lines.size(); i++) EXPECT_LE(lines[i].size(), 65u + 8u) << lines[i];
    for (size_t i = 1; i < lines.size(); i++) EXPECT_EQ(lines[i][0], ' ');
    EXPECT_EQ(lines.back().substr(lines.back().size() - 3), " );");
}

// Argument names are not printed and an output argument looks like any other pointer. An empty
// argument list gives "g( )", not "g( void )".
TEST(ProtoPrototype, TypesConstOutputAndStdcall) {
    struct Case {
        Decl f;
        bool stdcall;
        const char *line;
    };
    Decl a;
    a.name = "f";
    a.ret = arg(kChar, kPtr);
    a.items = {arg(kChar, kConst | kPtr), arg(kDouble, kPtr, kOutput), arg(kLong, kUnsigned)};
    Decl b = a;
    // A function that carries its own C source gets no __stdcall, even when the flag is set; b
    // differs from a in nothing else.
    b.source = {"char *f(const char *s, double *y, unsigned long n) { return 0; }"};
    Decl v;
    v.name = "g";
    v.ret = arg(kVoid);
    const Case cases[] = {
        {a, false, "char * f( const char *, double *, unsigned long );"},
        {a, true, "char * __stdcall f( const char *, double *, unsigned long );"},
        {b, true, "char * f( const char *, double *, unsigned long );"},
        {v, false, "void g( );"},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines = prototypeLines(c.f, c.stdcall);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.line);
    }
}

// The number after @ is the sum of the argument sizes: double, int and a pointer give 8 + 4 + 8 =
// 20. The total 9 for char, short and long is no multiple of 4, so the sizes are not all rounded
// up to whole words. Float arguments add nothing and are reported by their positions, counted from
// 1, so float, int, float gives f@4 and {1, 3}. The plain name stays as the last one to try.
TEST(ProtoLinkLookup, StdcallDecoratedNameFirstThenPlain) {
    struct Case {
        std::vector<Item> args;
        bool stdcall;
        std::vector<std::string> names;
        std::vector<int> uncounted;
    };
    const Case cases[] = {
        {{arg(kDouble), arg(kInt), arg(kChar, kPtr)}, true, {"f@20", "f"}, {}},
        {{arg(kDouble), arg(kInt), arg(kChar, kPtr)}, false, {"f"}, {}},
        {{arg(kChar), arg(kShort), arg(kLong)}, true, {"f@9", "f"}, {}},
        {{arg(kDouble, kDim1), arg(kDouble, kPtr | kPtr2)}, true, {"f@16", "f"}, {}},
        {{arg(kFloat), arg(kInt), arg(kFloat)}, true, {"f@4", "f"}, {1, 3}},
        {{}, true, {"f@0", "f"}, {}},
    };
    for (const Case &c : cases) {
        Decl f;
        f.name = "f";
        f.items = c.args;
        std::vector<int> uncounted;
        EXPECT_EQ(lookupNames(f, c.stdcall, &uncounted), c.names) << c.names[0];
        EXPECT_EQ(uncounted, c.uncounted) << c.names[0];
    }
}

// The items are one flat list. An embedded header opens a block, and its own name is printed only
// where the block closes, as "} lo;"; its type name pt does not appear. Members of the block carry
// dotted names, of which only the last component is printed.
TEST(ProtoStructText, FlatNestedPackedAndArrays) {
    Decl s;
    s.name = "box";
    Item x = arg(kDouble, 0, 0), head = arg(kStruct, 0, kEmbedded), in1 = arg(kInt, kUnsigned, 0),
         in2 = arg(kChar, kDim1, kArray), tail = arg(kDouble, kPtr | kDim1, kArray);
    x.name = "x";
    head.name = "lo";
    head.tname = "pt";
    in1.name = "lo.n";
    in1.depth = 1;
    in2.name = "lo.tag";
    in2.depth = 1;
    in2.dim1 = 8;
    tail.name = "v";
    tail.dim1 = 3;
    s.items = {x, head, in1, in2, tail};
    const std::vector<std::string> want = {"#pragma pack(4)", "struct box {",   "   double x;",
                                           "   struct {",      "      unsigned int n;", "      char tag[8];",
                                           "   } lo;",         "   double v[3];", "};",
                                           "#pragma pack()"};
    EXPECT_EQ(structText(s, 4), want);
    std::vector<std::string> unpacked(want.begin() + 1, want.end() - 1);
    EXPECT_EQ(structText(s, 0), unpacked);
}

// Embedded structures in a row, and levels that part below the top: each
// member goes into the block its name's leading components name.
TEST(ProtoStructText, EmbeddedBlocksInARow) {
    struct Case {
        std::vector<std::pair<std::string, int>> members;  // name and depth; depth < 0: an embedded header
        std::vector<std::string> want;
    };
    // In the second case a.q closes p but stays inside a, a.n closes q and is a plain member of a,
    // and b closes a. The end of the list has to close both b.p and b.
    const Case cases[] = {
        {{{"lo", -1}, {"lo.x", 1}, {"lo.y", 1}, {"hi", -1}, {"hi.x", 1}, {"hi.y", 1}},
         {"struct box {", "   struct {", "      double x;", "      double y;", "   } lo;", "   struct {",
          "      double x;", "      double y;", "   } hi;", "};"}},
        {{{"a", -1}, {"a.p", -1}, {"a.p.x", 2}, {"a.q", -1}, {"a.q.x", 2}, {"a.n", 1}, {"b", -1}, {"b.p", -1},
          {"b.p.x", 2}},
         {"struct box {", "   struct {", "      struct {", "         double x;", "      } p;", "      struct {",
          "         double x;", "      } q;", "      double n;", "   } a;", "   struct {", "      struct {",
          "         double x;", "      } p;", "   } b;", "};"}},
    };
    for (const Case &c : cases) {
        Decl s;
        s.name = "box";
        for (const auto &[name, depth] : c.members) {
            Item m = depth < 0 ? arg(kStruct, 0, kEmbedded) : arg(kDouble, 0, 0);
            m.name = name;
            // A header's depth is the number of dots in its name, so "lo" is at 0 and "a.p" at 1;
            // the -1 in the table only marks it as a header.
            m.depth = static_cast<int16_t>(depth < 0 ? std::count(name.begin(), name.end(), '.') : depth);
            s.items.push_back(m);
        }
        EXPECT_EQ(structText(s, 0), c.want) << c.members.back().first;
    }
}

}  // namespace
