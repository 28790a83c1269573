// Catalog questions of a step's library names (cmplibopt.h): whether a
// catalog holds a package's FUNDCL entry, and whether an INLIB= name that
// is no function library is a prototype catalog (entries of type DOVA32).
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "modules/common/mcn.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/mcnhost.h"
#include "qkcatalog.h"

namespace {

constexpr int kMsgGroup = 166;
constexpr int kMsgNoProtoCatalog = 685;

// LIB.MEMBER[.PACKAGE] or MEMBER (library WORK): false for an empty level
// or more than three.
bool levels(std::string_view name, std::string &lib, std::string &member, std::string &package) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    // Each pass cuts one level up to the next dot; the last level has no dot and ends the loop.
    // "A..B" fails on its empty second part, "A.B.C.D" on its fourth, and an empty name on its
    // first, all before any output is set.
    for (;;) {
        const size_t dot = name.find('.', from);
        parts.push_back(name.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (parts.back().empty() || parts.size() > 3) return false;
        if (dot == std::string_view::npos) break;
        from = dot + 1;
    }
    // "FUNCS" gives WORK, FUNCS and no package; "A.B.C" gives A, B and C.
    lib = parts.size() == 1 ? "WORK" : std::string(parts[0]);
    member = std::string(parts.size() == 1 ? parts[0] : parts[1]);
    package = parts.size() == 3 ? std::string(parts[2]) : std::string();
    return lib.size() <= 8 && member.size() <= 32 && package.size() <= 32;
}

// Any nonzero status gives null, with nothing reported here. The caller closes a catalog it gets
// with hostCatClose.
QKCatalog *openRead(const std::string &lib, const std::string &member) {
    QKCatOpenReq req{lib.c_str(), member.data(), static_cast<int64_t>(member.size()), QKCAT_OPEN_READ, 0};
    QKCatalog *cat = nullptr;
    return hostSvc48_142(&req, &cat) == 0 ? cat : nullptr;
}

}  // namespace

extern "C" {

// Only a three-level name can be found. A catalog that cannot be opened also answers 0, the same
// as a missing entry.
int cmplib_catpkg_exists(const char *name, int64_t len) {
    std::string lib, member, package;
    if (!name || len <= 0 || !levels(std::string_view(name, static_cast<size_t>(len)), lib, member, package) ||
        package.empty())
        return 0;
    QKCatalog *cat = openRead(lib, member);
    if (!cat) return 0;
    QKCatEntryReq req{};
    req.catalog = cat;
    req.name = package.data();
    req.nameLen = static_cast<int64_t>(package.size());
    // The type is blank-padded to the field's width and copied without a terminator.
    std::memcpy(req.type, "FUNDCL  ", sizeof req.type);
    req.mode = QKCAT_ENTRY_READ;
    req.reserved = -1;
    const bool found = hostSvc48_128(&req, 8) == 0;
    hostCatClose(cat, 0);
    return found ? 1 : 0;
}

// 0 means a prototype catalog and 1 means not, the reverse of cmplib_catpkg_exists.
int cmplib_dova32(const char *name, int64_t len) {
    std::string lib, member, package;
    // A null name becomes an empty text, which levels refuses, so it ends in the message as well.
    const std::string_view text(name ? name : "", name && len > 0 ? static_cast<size_t>(len) : 0);
    bool any = false;
    if (levels(text, lib, member, package)) {
        if (QKCatalog *cat = openRead(lib, member)) {
            QKCatList *list = nullptr;
            if (hostCatEntryOpen(cat, "DOVA32  ", 0, &list) == 0 && list) {
                QKCatEntryInfo info{};
                // One entry is enough, so the list is not read further.
                any = hostCatEntryNext(list, &info, 0) == 0;
                hostCatEntryClose(list);
            }
            hostCatClose(cat, 0);
        }
    }
    // A bad name, a catalog that does not open and one without such entries all reach the same
    // message.
    if (any) return 0;
    mcn_msg(kMsgGroup, kMsgNoProtoCatalog, text.data(), static_cast<int64_t>(text.size()));
    return 1;
}

}  // extern "C"
