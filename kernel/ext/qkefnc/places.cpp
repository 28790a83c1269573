// The state and ZIP code family of "qkefnc": FIPNAME, FIPNAMEL, FIPSTATE,
// STFIPS, STNAME, STNAMEL, ZIPFIPS, ZIPNAME, ZIPNAMEL, ZIPSTATE.
//
// The tables are public data: the FIPS codes, postal codes and names of the
// 50 states, the District of Columbia and the territories (FIPS 5-2 codes
// with the postal service's two-letter codes), and the ranges of ZIP codes
// the postal service gives each of them, by the first three digits of the
// code (finer five-digit ranges where one prefix serves several
// territories: 967 holds American Samoa's 96799, 969 Guam, Palau, the
// Federated States of Micronesia, the Northern Mariana Islands and the
// Marshall Islands).  Military prefixes (AA, AE, AP) and prefixes no state
// uses map to nothing.
//
//  - FIPNAME(code), FIPNAMEL(code), FIPSTATE(code): the upper-case name,
//    the name as written and the postal code of a FIPS state code.
//  - STFIPS(postal), STNAME(postal), STNAMEL(postal): the FIPS code and the
//    names of a postal code (any case, blanks around it ignored).
//  - ZIPFIPS(zip), ZIPNAME(zip), ZIPNAMEL(zip), ZIPSTATE(zip): the same of
//    the state a ZIP code lies in.  The code is text: its first five digits
//    (ZIP+4 "27513-2414" is 27513), or fewer digits taken as a number with
//    its leading zeros dropped ("2134" is 02134).
// A missing code gives the missing value (character: blank) with the
// missing status; a code not in the tables, or a text that is no ZIP code,
// gives it with the invalid-argument status.
#include <cctype>
#include <string>

#include "qkefnc_impl.h"

namespace {

using namespace qkefnc;

struct State {
    int fips;
    const char *postal;
    const char *name;
};

constexpr State kStates[] = {
    {1, "AL", "Alabama"},         {2, "AK", "Alaska"},          {4, "AZ", "Arizona"},
    {5, "AR", "Arkansas"},        {6, "CA", "California"},      {8, "CO", "Colorado"},
    {9, "CT", "Connecticut"},     {10, "DE", "Delaware"},       {11, "DC", "District of Columbia"},
    {12, "FL", "Florida"},        {13, "GA", "Georgia"},        {15, "HI", "Hawaii"},
    {16, "ID", "Idaho"},          {17, "IL", "Illinois"},       {18, "IN", "Indiana"},
    {19, "IA", "Iowa"},           {20, "KS", "Kansas"},         {21, "KY", "Kentucky"},
    {22, "LA", "Louisiana"},      {23, "ME", "Maine"},          {24, "MD", "Maryland"},
    {25, "MA", "Massachusetts"},  {26, "MI", "Michigan"},       {27, "MN", "Minnesota"},
    {28, "MS", "Mississippi"},    {29, "MO", "Missouri"},       {30, "MT", "Montana"},
    {31, "NE", "Nebraska"},       {32, "NV", "Nevada"},         {33, "NH", "New Hampshire"},
    {34, "NJ", "New Jersey"},     {35, "NM", "New Mexico"},     {36, "NY", "New York"},
    {37, "NC", "North Carolina"}, {38, "ND", "North Dakota"},   {39, "OH", "Ohio"},
    {40, "OK", "Oklahoma"},       {41, "OR", "Oregon"},         {42, "PA", "Pennsylvania"},
    {44, "RI", "Rhode Island"},   {45, "SC", "South Carolina"}, {46, "SD", "South Dakota"},
    {47, "TN", "Tennessee"},      {48, "TX", "Texas"},          {49, "UT", "Utah"},
    {50, "VT", "Vermont"},        {51, "VA", "Virginia"},       {53, "WA", "Washington"},
    {54, "WV", "West Virginia"},  {55, "WI", "Wisconsin"},      {56, "WY", "Wyoming"},
    {60, "AS", "American Samoa"}, {64, "FM", "Federated States of Micronesia"},
    {66, "GU", "Guam"},           {68, "MH", "Marshall Islands"},
    {69, "MP", "Northern Mariana Islands"},
    {70, "PW", "Palau"},          {72, "PR", "Puerto Rico"},
    {74, "UM", "U.S. Minor Outlying Islands"},
    {78, "VI", "U.S. Virgin Islands"},
};

// ZIP code ranges (five digits, both ends included) and the FIPS code of
// their state, in ascending order without overlaps.
struct ZipRange {
    int lo, hi, fips;
};
constexpr ZipRange kZips[] = {
    {500, 599, 36},       {600, 799, 72},       {800, 899, 78},       {900, 999, 72},
    {1000, 2799, 25},     {2800, 2999, 44},     {3000, 3899, 33},     {3900, 4999, 23},
    {5000, 5499, 50},     {5500, 5599, 25},     {5600, 5999, 50},     {6000, 6999, 9},
    {7000, 8999, 34},     {10000, 14999, 36},   {15000, 19699, 42},   {19700, 19999, 10},
    {20000, 20099, 11},   {20100, 20199, 51},   {20200, 20599, 11},   {20600, 21999, 24},
    {22000, 24699, 51},   {24700, 26899, 54},   {27000, 28999, 37},   {29000, 29999, 45},
    {30000, 31999, 13},   {32000, 33999, 12},   {34100, 34999, 12},   {35000, 36999, 1},
    {37000, 38599, 47},   {38600, 39799, 28},   {39800, 39999, 13},   {40000, 42799, 21},
    {43000, 45999, 39},   {46000, 47999, 18},   {48000, 49999, 26},   {50000, 52899, 19},
    {53000, 54999, 55},   {55000, 56799, 27},   {56900, 56999, 11},   {57000, 57799, 46},
    {58000, 58899, 38},   {59000, 59999, 30},   {60000, 62999, 17},   {63000, 65899, 29},
    {66000, 67999, 20},   {68000, 69399, 31},   {70000, 71499, 22},   {71600, 72999, 5},
    {73000, 73199, 40},   {73300, 73399, 48},   {73400, 74999, 40},   {75000, 79999, 48},
    {80000, 81699, 8},    {82000, 83199, 56},   {83200, 83899, 16},   {84000, 84799, 49},
    {85000, 86599, 4},    {87000, 88499, 35},   {88500, 88599, 48},   {88900, 89899, 32},
    {90000, 96199, 6},    {96700, 96798, 15},   {96799, 96799, 60},   {96800, 96899, 15},
    {96910, 96932, 66},   {96939, 96940, 70},   {96941, 96944, 64},   {96950, 96952, 69},
    {96960, 96970, 68},   {97000, 97999, 41},   {98000, 99499, 53},   {99500, 99999, 2},
};

const State *byfips(int code) {
    for (const State &s : kStates)
        if (s.fips == code) return &s;
    return nullptr;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

const State *bypostal(std::string_view s) {
    s = trimmed(s);
    if (s.size() != 2) return nullptr;
    const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(s[1])));
    for (const State &st : kStates)
        if (st.postal[0] == a && st.postal[1] == b) return &st;
    return nullptr;
}

// The five-digit value of a ZIP code text, or -1.
int zipvalue(std::string_view s) {
    s = trimmed(s);
    size_t n = 0;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) n++;
    if (n == 0 || (n < s.size() && !(n == 5 && s[n] == '-'))) return -1;
    if (n > 5) return -1;
    int v = 0;
    for (size_t i = 0; i < n; i++) v = v * 10 + (s[i] - '0');
    return v;
}

const State *byzip(std::string_view s) {
    const int z = zipvalue(s);
    if (z < 0) return nullptr;
    for (const ZipRange &r : kZips)
        if (z >= r.lo && z <= r.hi) return byfips(r.fips);
    return nullptr;
}

std::string upper(const char *s) {
    std::string u(s);
    for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

enum What { kUpper, kMixed, kPostal };

QKStatus give(const State *st, What w, XStr *r) {
    if (!st) return failtext(r, QKEFNC_RC_INVARG);
    if (w == kPostal) return setresult(r, st->postal);
    if (w == kMixed) return setresult(r, st->name);
    return setresult(r, upper(st->name));
}

// FIPNAME, FIPNAMEL, FIPSTATE: a numeric code.
template <What W> QKStatus f_fip(void *pv, void *r_, void *) {
    auto *r = static_cast<XStr *>(r_);
    auto *p = static_cast<Par *>(pv);
    if (!p || !r || argc(p) < 1) return failtext(r, QKEFNC_RC_INVARG);
    const double x = num(p, 1);
    if (ismiss(x)) return failtext(r, QKEFNC_RC_MISSING);
    if (!(x >= 0 && x <= 99) || x != std::floor(x)) return failtext(r, QKEFNC_RC_INVARG);
    return give(byfips(static_cast<int>(x)), W, r);
}

// A character argument: false (with the status) when it is not one.
bool chararg(const Par *p, std::string_view *s, QKStatus *rc) {
    if (!p || argc(p) < 1 || !(p->par[1].type & (kParChar | kParVarchar))) {
        *rc = QKEFNC_RC_INVARG;
        return false;
    }
    *s = text(p, 1);
    if (trimmed(*s).empty()) {
        *rc = QKEFNC_RC_MISSING;
        return false;
    }
    return true;
}

template <What W, bool Zip> QKStatus f_name(void *pv, void *r_, void *) {
    auto *r = static_cast<XStr *>(r_);
    std::string_view s;
    QKStatus rc;
    if (!r) return QKEFNC_RC_INVARG;
    if (!chararg(static_cast<Par *>(pv), &s, &rc)) return failtext(r, rc);
    return give(Zip ? byzip(s) : bypostal(s), W, r);
}

template <bool Zip> QKStatus f_fips(void *pv, void *r_, void *) {
    auto *r = static_cast<double *>(r_);
    std::string_view s;
    QKStatus rc;
    if (!r) return QKEFNC_RC_INVARG;
    if (!chararg(static_cast<Par *>(pv), &s, &rc)) return failnum(r, rc);
    const State *st = Zip ? byzip(s) : bypostal(s);
    if (!st) return failnum(r, QKEFNC_RC_INVARG);
    *r = st->fips;
    return 0;
}

constexpr uint32_t kText = QKEFNC_F_CHAR | QKEFNC_F_LEN200;
#define FN(F) blockEntry<F>()
const FnRow kRows[] = {
    {"FIPNAME", kText, 1, 1, kNum1, 1, FN(f_fip<kUpper>)},
    {"FIPNAMEL", kText, 1, 1, kNum1, 1, FN(f_fip<kMixed>)},
    {"FIPSTATE", kText, 1, 1, kNum1, 1, FN(f_fip<kPostal>)},
    {"STFIPS", 0, 1, 1, kChar1, 1, FN(f_fips<false>)},
    {"STNAME", kText, 1, 1, kChar1, 1, FN((f_name<kUpper, false>))},
    {"STNAMEL", kText, 1, 1, kChar1, 1, FN((f_name<kMixed, false>))},
    {"ZIPFIPS", 0, 1, 1, kChar1, 1, FN(f_fips<true>)},
    {"ZIPNAME", kText, 1, 1, kChar1, 1, FN((f_name<kUpper, true>))},
    {"ZIPNAMEL", kText, 1, 1, kChar1, 1, FN((f_name<kMixed, true>))},
    {"ZIPSTATE", kText, 1, 1, kChar1, 1, FN((f_name<kPostal, true>))},
};
#undef FN

}  // namespace

std::span<const qkefnc::FnRow> qkefnc::placeRows() { return kRows; }
