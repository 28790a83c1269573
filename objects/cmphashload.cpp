// Rows of a HASH object's DATASET (cmphashload.h), read through the
// data-set layer.
#include "objects/cmphashload.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "dataset/cmpdsx.h"
#include "objects/cmpobjval.h"

using cmpobj::msg;
using cmpobj::report;

namespace {

const QKStatus kDsNoOpen = msg(292), kAddErr = msg(291);

}  // namespace

CMPHASHSOURCE::~CMPHASHSOURCE() {
    if (dsx) cmpdsx_close(dsx);
}

bool cmphash_opensource(GCMP *ctx, CMPTHREAD *t, const std::string &name, CMPHASHSOURCE &src, bool rep) {
    std::string ds = name.substr(0, name.find('('));
    while (!ds.empty() && ds.back() == ' ') ds.pop_back();
    while (!ds.empty() && ds.front() == ' ') ds.erase(ds.begin());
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
    int rc;
    while ((rc = cmpdsx_readRecord(src.dsx)) == 0) {
        const char *row = cmpdsx_getRowBuffer(src.dsx);
        if (!row) break;
        for (const Feed &f : feeds) {
            std::string &b = f.key ? keyblock : datablock;
            std::memcpy(b.data() + f.to, row + f.from, static_cast<size_t>(f.len));
        }
        if (!cmphash_storerow(h, t, dup == 1, dup == 255)) {
            int64_t nl = 0;
            const char *nm = cmphash_name(h, &nl);
            report(t, nullptr, QK_LVL_ERROR, kAddErr, nl, nm);
            return false;
        }
    }
    return true;
}
