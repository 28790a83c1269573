// Rows of a HASH object's DATASET (cmphashload.h): a table the client
// registered for the thread (qkcmp_addcmpfileh), or a data set read through
// the data-set layer.
#include "objects/cmphashload.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "base/cmpdsreg.h"
#include "base/cmpstate.h"
#include "base/qkwideutf8.h"
#include "dataset/cmpdsx.h"
#include "objects/cmpobjval.h"

using cmpobj::msg;
using cmpobj::report;

namespace {

const QKStatus kDsNoOpen = msg(292), kAddErr = msg(291);

constexpr size_t kLibrefLen = 8, kMemberLen = 32;
constexpr int64_t kColumnChars = 32, kColumnBytes = 128;

// A blank-padded field equal to NAME ignoring case.
bool sameField(const char *field, size_t width, const std::string &name) {
    if (name.size() > width) return false;
    for (size_t i = 0; i < width; i++) {
        const unsigned char a = static_cast<unsigned char>(field[i]);
        const unsigned char b = i < name.size() ? static_cast<unsigned char>(name[i]) : ' ';
        if (std::toupper(a) != std::toupper(b)) return false;
    }
    return true;
}

// The thread's first registration named DS ("LIB.MEMBER", or MEMBER in
// WORK) that carries a table; null when the compiler has no client object,
// the thread is outside its table or nothing matches.
const CMPREGTABLE *registeredTable(GCMP *ctx, CMPTHREAD *t, const std::string &ds) {
    if (!ctx || !ctx->owner || !t) return nullptr;
    auto *ps = static_cast<CMPPARSESTATE *const *>(ctx->owner)[QKCMP_W_PSTATE];
    auto *entries = ps ? static_cast<CMPFILEH *>(ps->filehandles) : nullptr;
    const long nthreads = ctx->nthreads > 0 ? ctx->nthreads : 1;
    if (!entries || t->threadn < 0 || t->threadn >= nthreads) return nullptr;
    const size_t dot = ds.find('.');
    const std::string lib = dot == std::string::npos ? "WORK" : ds.substr(0, dot);
    const std::string member = dot == std::string::npos ? ds : ds.substr(dot + 1);
    for (const CMPFILEH *e = entries + t->threadn; e; e = e->next)
        if (e->cfh && sameField(e->libref, kLibrefLen, lib) && sameField(e->member, kMemberLen, member))
            return static_cast<const CMPREGTABLE *>(e->cfh);
    return nullptr;
}

// A registered column's name in the session's text, or "" when it cannot
// name an element: more than 32 characters, a code point that is none, or
// no or more than 128 bytes.
std::string columnName(const CMPREGCOLUMN &c) {
    if (!c.name || c.namelen <= 0 || c.namelen > kColumnChars) return {};
    for (int64_t i = 0; i < c.namelen; i++) {
        const auto cp = static_cast<uint32_t>(c.name[i]);
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    }
    std::string n = qk_wide_to_utf8(c.name, static_cast<size_t>(c.namelen));
    return static_cast<int64_t>(n.size()) > kColumnBytes ? std::string() : n;
}

// The registered table's columns; false when one lies outside a row.
bool tableColumns(const CMPREGTABLE *tab, CMPHASHSOURCE &src) {
    int64_t guard = 0;
    for (const CMPREGCOLUMN *c = tab->columns; c; c = c->next) {
        // A column list that loops is the client's fault, not a reason to
        // loop here.
        if (++guard > 1000000) return false;
        const std::string name = columnName(*c);
        if (name.empty()) continue;
        const bool chr = c->type != CMPCOL_NUMERIC;
        const int64_t len = chr ? c->length : 8;
        if (len <= 0 || c->offset < 0 || c->offset + len > tab->rowlength) return false;
        src.columns.push_back({name, chr ? 'c' : 'n', len, c->offset});
    }
    return true;
}

}  // namespace

CMPHASHSOURCE::~CMPHASHSOURCE() {
    if (dsx) cmpdsx_close(dsx);
}

bool cmphash_opensource(GCMP *ctx, CMPTHREAD *t, const std::string &name, CMPHASHSOURCE &src, bool rep) {
    std::string ds = name.substr(0, name.find('('));
    while (!ds.empty() && ds.back() == ' ') ds.pop_back();
    while (!ds.empty() && ds.front() == ' ') ds.erase(ds.begin());
    if (const CMPREGTABLE *tab = ds.empty() ? nullptr : registeredTable(ctx, t, ds)) {
        src.table = tab;
        if (tab->rowlength >= 0 && tableColumns(tab, src)) return true;
        src.columns.clear();
        if (rep) report(t, ctx, QK_LVL_ERROR, kDsNoOpen, ds.c_str());
        return false;
    }
    CMPDSX desc{};
    desc.fromdata = 1;
    desc.libname = desc.libbuf;
    desc.libnamelen = 8;
    desc.keycol = -1;
    int status = 0;
    if (!ds.empty() && cmpdsx_setDSName(&desc, ds.data(), static_cast<int64_t>(ds.size())) == 0)
        src.dsx = cmpdsx_openReadOnly(&desc, &status, nullptr);
    if (!src.dsx) {
        if (rep) report(t, ctx, QK_LVL_ERROR, kDsNoOpen, ds.c_str());
        return false;
    }
    const CMPDSXCOL *cols = cmpdsx_getRecInfo(src.dsx);
    for (int c = 0, n = cmpdsx_getRecInfoL(src.dsx); cols && c < n; c++) {
        if (!cols[c].name) continue;
        const bool chr = cols[c].type == CMPDSX_CHAR;
        src.columns.push_back({cols[c].name, chr ? 'c' : 'n', chr ? std::max<int64_t>(cols[c].length, 1) : 8,
                               cmpdsx_getOffset(src.dsx, c)});
    }
    return true;
}

bool cmphash_addrows(HashInst *h, CMPTHREAD *t, CMPHASHSOURCE &src, const std::vector<CMPHASHELEM> &keys,
                     const std::vector<CMPHASHELEM> &data, std::string &keyblock, std::string &datablock, int dup) {
    // Which column feeds which element.
    struct Feed {
        int64_t from, to, len;
        bool key;
    };
    std::vector<Feed> feeds;
    for (const CMPHASHCOLUMN &c : src.columns) {
        auto same = [&](const CMPHASHELEM &e) {
            return e.name.size() == c.name.size() && strncasecmp(e.name.data(), c.name.data(), c.name.size()) == 0;
        };
        for (const CMPHASHELEM &e : keys)
            if (same(e)) feeds.push_back({c.offset, e.off, std::min(c.len, e.len), true});
        for (const CMPHASHELEM &e : data)
            if (same(e)) feeds.push_back({c.offset, e.off, std::min(c.len, e.len), false});
    }
    auto store = [&](const char *row) {
        for (const Feed &f : feeds) {
            std::string &b = f.key ? keyblock : datablock;
            std::memcpy(b.data() + f.to, row + f.from, static_cast<size_t>(f.len));
        }
        if (cmphash_storerow(h, t, dup == 1, dup == 255)) return true;
        int64_t nl = 0;
        const char *nm = cmphash_name(h, &nl);
        report(t, nullptr, QK_LVL_ERROR, kAddErr, nl, nm);
        return false;
    };
    if (src.table) {
        // Every block's rows in turn; a block without rows (or a null one)
        // adds none.
        for (const CMPREGBLOCK *b = src.table->blocks; b; b = b->next) {
            const char *row = static_cast<const char *>(b->rows);
            for (int64_t r = 0; row && r < b->count; r++, row += src.table->rowlength)
                if (!store(row)) return false;
        }
        return true;
    }
    while (cmpdsx_readRecord(src.dsx) == 0) {
        const char *row = cmpdsx_getRowBuffer(src.dsx);
        if (!row) break;
        if (!store(row)) return false;
    }
    return true;
}
