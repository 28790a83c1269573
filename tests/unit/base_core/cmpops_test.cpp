// Operation vocabulary tables and the routines over them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/cmpops.h"

namespace {

// Pins the operation code tables and the lookups over them: names, attribute rows, forms and
// classes, slot counts and function rows. Samples are compared with literal values, and sweeps
// over the tables then check the rules that tie them together, for instance that a function row
// with a nonzero code leads to a named operation. This helper lends cmponam a local buffer and
// copies the answer into a string before that buffer goes away.
std::string name(int code) {
    char buf[32];
    std::memset(buf, 0, sizeof buf);
    return cmponam(code, buf, nullptr);
}

TEST(OpNames, NamedCodes) {
    struct Case { int code; const char *name; } cases[] = {
        {0, "NOOP"},       {1, "="},          {2, "Move C<=C"}, {8, "PUT"},     {23, "**"},
        {35, "||"},        {54, "=*"},        {69, "FNCDER"},   {84, "SQRT"},   {145, "CINV"},
        {200, "NORMAL"},   {205, "RANNOR"},   {249, "SUBSTR="}, {298, "[]"},    {302, "[]+="},
        {331, "[##]"},     {339, "PUT"},      {344, "SYSPARM"}, {350, "@DACCDB"}, {367, "@<>"},
        {379, "@ZLAG"},    {380, "SETDER"},   {381, "GETDER"},  {382, "ZERODER"}, {383, "@VZLAG"},
        {385, "@MOVAVG"},  {386, "@XLAG"},
    };
    // The code is added to the message because every failure in the loop reports the same source
    // line.
    for (auto c : cases) EXPECT_EQ(name(c.code), c.name) << c.code;
}

TEST(OpNames, PlaceholdersAndRanges) {
    for (int code : {70, 79, 85, 90, 111, 124, 150, 171, 192, 222, 231, 250, 278, 294, 332, 345, 349})
        EXPECT_EQ(name(code), CMP_NONAME) << code;
    // 387 comes right after the last internal code, 386. Codes outside the table must give the
    // placeholder and not be used as an index.
    EXPECT_EQ(name(387), CMP_NONAME);
    EXPECT_EQ(name(999), CMP_NONAME);
    EXPECT_EQ(name(-1), CMP_NONAME);       // no user-function table linked
    EXPECT_EQ(name(1500), CMP_NONAME);     // no installed function
    // INT32_MIN cannot be negated in an int, so it tests a lookup that would turn negative codes
    // into an index by changing the sign.
    EXPECT_EQ(name(INT32_MIN), CMP_NONAME);
    // Internal forms begin with an at sign; nothing else in 0-349 does.
    for (int code = 0; code < CMP_NOPCODES; ++code) {
        // The internal names form two runs; 380 to 382 between them are SETDER, GETDER and
        // ZERODER, which rows of the function table point to.
        bool internal = (code >= 350 && code <= 379) || (code >= 383 && code <= 386);
        EXPECT_EQ(cmpntbl[code].name[0] == '@', internal) << code;
        // Each row repeats its own index, so a row inserted or dropped in the middle shows up
        // here.
        EXPECT_EQ(cmpntbl[code].code, code);
        EXPECT_LE(std::strlen(cmpntbl[code].name), 11u);
    }
    int named = 0;
    for (auto &row : cmpntbl) named += std::strcmp(row.name, CMP_NONAME) != 0;
    // The total catches a name gained or lost at a code that no sample covers, and has to change
    // along with the table.
    EXPECT_EQ(named, 299);
}

TEST(OpAttributes, RowsFromEachGroup) {
    // Read {30, 4, 2, "nnn ", 0, 0, 1, 0, 1} as code 30, form 4, class 2, three n types and a
    // blank, then host 0, safe 0, assigns 1, rtcall 0 and libflag 1.
    struct Case {
        int code, form, cls;
        const char *types;
        int host, safe, assigns, rtcall, lib;
    } cases[] = {
        {0, 0, 0, "    ", 0, 1, 0, 0, 1},    {1, 3, 9, "n   ", 0, 1, 1, 0, 1},
        {6, 2, 5, "s   ", 0, 1, 0, 1, 1},    {9, 2, 5, "sccc", 0, 1, 0, 1, 1},
        {17, 3, 11, " n  ", 0, 1, 0, 0, 1},  {19, 14, 4, "nnnn", 1, 1, 1, 1, 1},
        {30, 4, 2, "nnn ", 0, 0, 1, 0, 1},   {33, 4, 2, "nnn ", 0, 0, 1, 0, 1},
        {84, 17, 4, "nn  ", 0, 1, 1, 1, 0},  {110, 17, 4, "nn  ", 0, 1, 0, 1, 1},
        {138, 14, 4, "nn  ", 1, 1, 1, 1, 0}, {145, 14, 4, "nnnn", 1, 0, 1, 1, 1},
        {244, 8, 4, "ccnn", 0, 1, 1, 1, 1},  {249, 8, 8, "cnnc", 0, 1, 1, 1, 1},
        {339, 12, 4, "c f ", 0, 1, 1, 1, 1}, {380, 1, 11, "nnnn", 1, 1, 1, 0, 1},
        {381, 1, 11, "nnn ", 1, 1, 1, 1, 1}, {382, 3, 4, "nn  ", 1, 1, 1, 0, 1},
        {70, 0, 0, "    ", 0, 1, 1, 0, 1},   {386, 1, 7, "nnn ", 0, 1, 1, 0, 1},
    };
    for (auto c : cases) {
        const CMPOTBL &r = cmpotbl[c.code];
        EXPECT_EQ(r.form, c.form) << c.code;
        EXPECT_EQ(r.cls, c.cls) << c.code;
        // The types are compared as exactly four bytes, so trailing blanks count.
        EXPECT_EQ(std::string(r.types, 4), c.types) << c.code;
        EXPECT_EQ(r.host, c.host) << c.code;
        EXPECT_EQ(r.safe, c.safe) << c.code;
        EXPECT_EQ(r.assigns, c.assigns) << c.code;
        EXPECT_EQ(r.rtcall, c.rtcall) << c.code;
        EXPECT_EQ(r.libflag, c.lib) << c.code;
        EXPECT_EQ(r.reserved, 0) << c.code;
    }
}

TEST(OpAttributes, ColumnInvariants) {
    int unsafe = 0, nolib = 0, noassign = 0;
    for (int code = 0; code < CMP_NOPCODES; ++code) {
        const CMPOTBL &r = cmpotbl[code];
        unsafe += r.safe == 0;
        nolib += r.libflag == 0;
        noassign += r.assigns == 0;
        // Placeholder rows have assigns set and so stay out of the noassign total. NOOP shares
        // their form 0 but has a name and assigns 0.
        if (std::strcmp(cmpntbl[code].name, CMP_NONAME) == 0) {
            EXPECT_EQ(r.form, 0) << code;
            EXPECT_EQ(r.assigns, 1) << code;
        }
    }
    EXPECT_EQ(unsafe, 5);    // * / + - and CINV
    EXPECT_EQ(nolib, 17);    // the math functions with a direct form
    EXPECT_EQ(noassign, 9);  // NOOP CALL PUT SETOP BSHIFT FSHIFT eeoct eeocf DINTEGRAL
}

TEST(OpAttributes, SyntheticFormsAndClasses) {
    // The samples sit on the edges of the ranges: 1999 still has form 14 and 2000 has 15, while
    // 500, between the table and those ranges, falls back to 0.
    EXPECT_EQ(cmpopform(-3), 16);
    EXPECT_EQ(cmpopform(1000), 14);
    EXPECT_EQ(cmpopform(1999), 14);
    EXPECT_EQ(cmpopform(2000), 15);
    EXPECT_EQ(cmpopclass(-3), 4);
    EXPECT_EQ(cmpopclass(2500), 4);
    EXPECT_EQ(cmpopform(500), 0);
    EXPECT_EQ(cmpoattr(387), nullptr);
    EXPECT_EQ(cmpoattr(-1), nullptr);
}

TEST(OpSlots, Cmpopn) {
    // The slot count cannot be told from the argument count alone: code 22 with two arguments
    // takes three slots, but 32 and 298 with two take only two.
    struct Case { int code, nargs, slots; } cases[] = {
        {22, 2, 3}, {32, 2, 2}, {80, 1, 2}, {56, 3, 4}, {200, 1, 2}, {1500, 0, 1}, {-5, 2, 3},
        {2400, 2, 3}, {1, 1, 1}, {298, 2, 2},
    };
    for (auto c : cases) EXPECT_EQ(cmpopn(c.code, c.nargs), c.slots) << c.code;
}

TEST(FunctionTable, RowsAndBounds) {
    struct Case { int row, code, min, max; } cases[] = {
        {0, 80, 1, 1},     {5, 144, 3, 3},    {8, 145, 2, 3},   {13, 156, 2, 255},
        {22, 256, 0, 0},   {33, 304, 1, 1},   {38, 309, 1, 1},  {48, 19, 2, 255},
        {51, 381, 2, 255}, {55, 311, 1, 1},   {64, 0, 0, 0},    {65, 0, 0, 0},
        {78, 318, 1, 1},   {83, 323, 1, 1},   {92, 200, 1, 3},  {97, 339, 2, 2},
        {107, 136, 4, 5},  {110, 205, 1, 3},  {128, 0, 0, 0},   {142, 380, 3, 255},
        {174, 5, 1, 1},    {175, 382, 1, 1},
    };
    for (auto c : cases) {
        EXPECT_EQ(cmpftbl[c.row].code, c.code) << c.row;
        EXPECT_EQ(cmpftbl[c.row].min, c.min) << c.row;
        EXPECT_EQ(cmpftbl[c.row].max, c.max) << c.row;
    }
    for (int row = 0; row < CMP_NFUNCS; ++row) {
        const CMPFTBL &f = cmpftbl[row];
        EXPECT_LE(f.min, f.max) << row;
        EXPECT_GE(f.code, 0) << row;
        EXPECT_LT(f.code, CMP_NOPCODES) << row;
        if (f.code) EXPECT_STRNE(cmpntbl[f.code].name, CMP_NONAME) << row;
    }
}

}  // namespace
