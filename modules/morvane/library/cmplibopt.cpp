// CMPLIB= list parsing: the list text cut into items on a copy, each item
// classed as keyword, user keyword, range or data-set name (cmplibopt.h).
#include "modules/morvane/library/cmplibopt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/client/qkclient.h"
#include "dataset/cmpdsx.h"
#include "modules/common/mcn.h"
#include "modules/morvane/cmpstep.h"
#include "modules/morvane/mcnhost.h"
#include "qkservices.h"
#include "qkwidepath.h"

namespace {

constexpr int kMsgGroup = 166;
constexpr int kMsgBadStart = 683, kMsgPrefixes = 123, kMsgBackwards = 124, kMsgTooMany = 125, kMsgNoDigits = 126;
constexpr int kNoMem = 1016;
// A library name of more than three levels: message 666, compile status 3000.
constexpr int kMsgLevels = 666, kLevelsStatus = 3000;
// A library reference of more than 8 characters, a member or package of
// more than 32: messages 620 and 621, and the item is refused by name.
constexpr int kMsgLibLong = 620, kMsgMemLong = 621;
constexpr size_t kLibMax = 8, kMemberMax = 32;
// A list text up to this length is cut on the stack; a longer one in a block
// of the pool.
constexpr size_t kStackCopy = 256;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool isdigit_(char c) { return c >= '0' && c <= '9'; }
// The kernel's name-start class: a letter; '_' is tested by the caller.
bool namestart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Writes the normalised list into out (room for in.size() bytes): brackets
// and double quotes as blanks, no blank at either end, one blank between
// items, none on either side of '-'.  Returns the length.
size_t normalise(std::string_view in, char *out) {
    size_t n = 0;
    bool blank = false;
    for (char c : in) {
        if (c == '(' || c == ')' || c == '"' || c == '\t') c = ' ';
        if (c == ' ') {
            blank = n > 0;
            continue;
        }
        if (blank && c != '-' && out[n - 1] != '-') out[n++] = ' ';
        blank = false;
        out[n++] = c;
    }
    return n;
}

}  // namespace

extern "C" int cmplib_range(const char *lo, int64_t lolen, const char *hi, int64_t hilen, const char *text,
                            int64_t textlen, CMPLIBRANGEFN each, void *arg) {
    const std::string_view l(lo, static_cast<size_t>(lolen > 0 ? lolen : 0));
    const std::string_view h(hi, static_cast<size_t>(hilen > 0 ? hilen : 0));
    auto digits = [](std::string_view s) {
        size_t k = s.size();
        while (k > 0 && isdigit_(s[k - 1])) k--;
        return k;  // where the digits start
    };
    const size_t lk = digits(l), hk = digits(h);
    auto refuse = [&](int number) {
        mcn_msg(kMsgGroup, number, text, textlen);
        return number;
    };
    if (lk == l.size() || hk == h.size()) return refuse(kMsgNoDigits);
    if (!sameNoCase(l.substr(0, lk), h.substr(0, hk))) return refuse(kMsgPrefixes);
    // Numbers beyond nine digits are never a range of 256 members.
    auto number = [](std::string_view s) {
        int64_t v = 0;
        for (char c : s) v = v > 99999999999LL ? v : v * 10 + (c - '0');
        return v;
    };
    const int64_t n = number(l.substr(lk)), m = number(h.substr(hk));
    if (m < n) return refuse(kMsgBackwards);
    if (m - n + 1 > CMPLIB_RANGE_MAX) return refuse(kMsgTooMany);
    const int width = static_cast<int>(l.size() - lk);
    char name[96];
    if (lk + 20 > sizeof name) return 1;
    std::memcpy(name, l.data(), lk);
    for (int64_t v = n; v <= m; v++) {
        int k = std::snprintf(name + lk, sizeof name - lk, "%0*lld", width, static_cast<long long>(v));
        if (k < 0) return 1;
        if (int st = each(arg, name, static_cast<int64_t>(lk) + k)) return st;
    }
    return 0;
}

namespace {

struct Parser {
    CMPLIBOPTS *opts;
    CMPLIBLIST *list;
    QKPool *pool;

    // Where the entries of the options record come from.
    QKPool *entryPool() const { return pool ? pool : (opts ? opts->pool : nullptr); }

    void *alloc(size_t size) {
        QKPool *p = entryPool();
        return p ? p->alloc(p, size, QK_ZEROFILL) : nullptr;
    }

    int keyword(std::string_view item) {
        struct Kw {
            std::string_view name;
            uint8_t CMPLIBOPTS::*flag;
            uint8_t value;
        };
        static constexpr Kw kKeywords[] = {
            {"_TRACE_", &CMPLIBOPTS::trace, 1},           {"_NO_TRACE_", &CMPLIBOPTS::trace, 0},
            {"_DISPLAYLOC_", &CMPLIBOPTS::displayloc, 1}, {"_NO_DISPLAYLOC_", &CMPLIBOPTS::displayloc, 0},
            {"_ORS_", &CMPLIBOPTS::ors, 1},               {"_NO_ORS_", &CMPLIBOPTS::ors, 0},
            {"_LOADEXTERNC_", &CMPLIBOPTS::noloadexternc, 0},
            {"_NOLOADEXTERNC_", &CMPLIBOPTS::noloadexternc, 1},
        };
        for (const Kw &k : kKeywords) {
            if (item != k.name) continue;  // keywords are compared exactly
            if (opts) opts->*k.flag = k.value;
            return 1;
        }
        return 0;
    }

    // _NAME_ adds NAME at the head unless it is listed; _NO_NAME_ removes it.
    int userKeyword(std::string_view item) {
        if (!opts) return 0;
        bool remove = item.size() > 5 && item.substr(0, 4) == "_NO_";
        std::string_view name = remove ? item.substr(4, item.size() - 5) : item.substr(1, item.size() - 2);
        CMPLIBKW **link = &opts->userkw;
        for (; *link; link = &(*link)->next) {
            CMPLIBKW *k = *link;
            if (std::string_view(k->name, static_cast<size_t>(k->len)) != name) continue;
            if (remove) {
                *link = k->next;
                // A record shared between steps lives as long as its
                // container: a removed name does not stay behind in it.
                if (QKPool *p = entryPool()) p->free(p, k);
            }
            return 0;
        }
        if (remove || name.empty()) return 0;
        const bool inl = name.size() < sizeof(CMPLIBKW::inl);
        auto *k = static_cast<CMPLIBKW *>(alloc(sizeof(CMPLIBKW) + (inl ? 0 : name.size() + 1)));
        if (!k) return kNoMem;
        k->name = inl ? k->inl : reinterpret_cast<char *>(k + 1);
        std::memcpy(k->name, name.data(), name.size());
        k->len = k->len2 = static_cast<int32_t>(name.size());
        k->next = opts->userkw;
        opts->userkw = k;
        return 0;
    }

    // Registers the name with the context's record: libref (WORK when
    // absent) blank-padded to 8 and upper-cased, member, and the package of
    // a three-level name.
    int registerName(std::string_view item) {
        size_t dot = item.find('.');
        std::string_view lib = dot == std::string_view::npos ? std::string_view("WORK") : item.substr(0, dot);
        std::string_view mem = dot == std::string_view::npos ? item : item.substr(dot + 1);
        std::string_view pkg;
        if (size_t dot2 = mem.find('.'); dot2 != std::string_view::npos) {
            pkg = mem.substr(dot2 + 1);
            mem = mem.substr(0, dot2);
        }
        if (lib.size() > 8 || mem.empty() || mem.size() > 32 || pkg.size() > 32) return 0;
        auto *e = static_cast<CMPLIBDSNAME *>(alloc(sizeof(CMPLIBDSNAME)));
        if (!e) return kNoMem;
        std::memset(e->libref, ' ', sizeof e->libref);
        for (size_t i = 0; i < lib.size(); i++) e->libref[i] = upper(lib[i]);
        std::memcpy(e->member, mem.data(), mem.size());
        e->memberlen = static_cast<int32_t>(mem.size());
        if (!pkg.empty()) std::memcpy(e->package, pkg.data(), pkg.size());
        e->packagelen = static_cast<int32_t>(pkg.size());
        CMPLIBDSNAME **link = &opts->dsnames;
        while (*link) link = &(*link)->next;
        *link = e;
        return 0;
    }

    // Whether the library, member and package of item are short enough to
    // name anything; a part too long is reported with the item, which then
    // stands for no library (kept, it would leave the calls of its functions
    // to fail later for no reason given).
    bool partsFit(std::string_view item) {
        const size_t dot = item.find('.');
        const std::string_view lib = dot == std::string_view::npos ? std::string_view() : item.substr(0, dot);
        std::string_view mem = dot == std::string_view::npos ? item : item.substr(dot + 1);
        std::string_view pkg;
        if (const size_t dot2 = mem.find('.'); dot2 != std::string_view::npos) {
            pkg = mem.substr(dot2 + 1);
            mem = mem.substr(0, dot2);
        }
        const int msg = lib.size() > kLibMax ? kMsgLibLong : mem.size() > kMemberMax || pkg.size() > kMemberMax ? kMsgMemLong : 0;
        if (msg == 0) return true;
        mcn_msg(kMsgGroup, msg, item.data(), static_cast<int64_t>(item.size()));
        mcn_log(MCN_ERROR, "The function library %.*s of the CMPLIB= option is refused.", static_cast<int>(item.size()),
                item.data());
        return false;
    }

    int dataset(std::string_view item) {
        // One to three levels: library, member, package.
        if (std::count(item.begin(), item.end(), '.') > 2) {
            mcn_msg(kMsgGroup, kMsgLevels, item.data(), static_cast<int64_t>(item.size()));
            if (opts && opts->ctx && opts->ctx->cs) opts->ctx->cs->semstatus = kLevelsStatus;
            return kLevelsStatus;
        }
        if (!partsFit(item)) return 1;
        if (opts && opts->ctx)
            if (int st = registerName(item)) return st;
        if (!list || !pool) return 0;
        // The data set of a three-level name is its first two levels.
        const size_t dot2 = item.find('.', item.find('.') + 1);
        const std::string_view ds = dot2 == std::string_view::npos || item.find('.') == std::string_view::npos
                                        ? item
                                        : item.substr(0, dot2);
        if (!cmpdsx_exists(ds.data(), static_cast<int64_t>(ds.size()))) return 1;
        size_t dot = item.find('.');
        char libref[8];
        std::memset(libref, ' ', sizeof libref);
        std::string_view lib = dot == std::string_view::npos ? std::string_view("WORK") : item.substr(0, dot);
        for (size_t i = 0; i < lib.size() && i < sizeof libref; i++) libref[i] = upper(lib[i]);
        if (int st = cmplib_addlibref(libref, 8, list, pool)) return st;
        auto *e = static_cast<CMPLIBDSENT *>(pool->alloc(pool, sizeof(CMPLIBDSENT), QK_ZEROFILL));
        if (!e) return kNoMem;
        size_t n = item.size() < CMPLIB_ITEM_MAX ? item.size() : CMPLIB_ITEM_MAX;
        std::memcpy(e->item, item.data(), n);
        e->len = static_cast<int32_t>(n);
        if (list->tail) list->tail->next = e;
        else list->head = e;
        list->tail = e;
        list->count++;
        return 0;
    }

    int range(std::string_view item, size_t dash) {
        std::string_view lo = item.substr(0, dash), hi = item.substr(dash + 1);
        auto each = [](void *arg, const char *name, int64_t len) {
            return static_cast<Parser *>(arg)->dataset(std::string_view(name, static_cast<size_t>(len))) == kNoMem
                       ? kNoMem
                       : 0;
        };
        return cmplib_range(lo.data(), static_cast<int64_t>(lo.size()), hi.data(), static_cast<int64_t>(hi.size()),
                            item.data(), static_cast<int64_t>(item.size()), each, this);
    }

    int item(std::string_view item) {
        if (item.empty()) return 0;
        if (item[0] != '_' && !namestart(item[0])) {
            mcn_msg(kMsgGroup, kMsgBadStart, item.data(), static_cast<int64_t>(item.size()));
            return 0;
        }
        size_t dash = item.find('-');
        if (dash != std::string_view::npos) return range(item, dash);
        if (keyword(item)) return 0;
        if (item.size() >= 3 && item.front() == '_' && item.back() == '_') return userKeyword(item);
        return dataset(item);
    }
};

// Cuts text into items and hands each to the parser; stops at the first
// item that fails and returns its status; 1016 when no copy can be made.
int parseItems(Parser &p, const char *text, int64_t len) {
    if (!text || len <= 0) return 0;
    size_t n = static_cast<size_t>(len);
    char stackbuf[kStackCopy];
    char *copy = stackbuf;
    QKPool *cpool = nullptr;
    if (n > sizeof stackbuf) {
        cpool = p.opts && p.opts->ctx && p.opts->ctx->cs ? p.opts->ctx->cs->mainpool
                : p.pool                                 ? p.pool
                : p.opts                                 ? p.opts->pool
                                                         : nullptr;
        copy = cpool ? static_cast<char *>(cpool->alloc(cpool, n, 0)) : nullptr;
        if (!copy) return kNoMem;
    }
    size_t m = normalise(std::string_view(text, n), copy);
    int st = 0;
    for (size_t pos = 0; pos < m && st == 0;) {
        size_t end = pos;
        while (end < m && copy[end] != ' ') end++;
        st = p.item(std::string_view(copy + pos, end - pos));
        pos = end + 1;
    }
    if (copy != stackbuf) cpool->free(cpool, copy);
    return st;
}

// The folder of an assigned libref through the kernel's libref service, or
// an empty text.  Answers 0, or 1 when the libref is assigned to nothing
// usable (found, but no path).
int librefPath(const char *libref, int64_t len, char *out, size_t room, size_t *outlen) {
    *outlen = 0;
    QKHandle *h = Exported_QKHandle;
    if (!h || !h->service) return 0;
    QKChar wname[9];
    size_t n = 0;
    for (int64_t i = 0; i < len && n < 8; i++)
        if (libref[i] != ' ') wname[n++] = static_cast<unsigned char>(libref[i]);
    wname[n] = 0;
    QKChar wide[1024];
    size_t wroom = sizeof wide;
    QKSvcLibref req{wname, n, wide, &wroom};
    if (h->service(h, QK_SVC_LIBREF, &req, 0) != 0) return 0;  // not assigned: no paths
    const std::string path = qkWideToPath(wide, wroom / sizeof(QKChar));
    if (path.empty()) return 1;
    const size_t k = path.size() < room ? path.size() : room - 1;
    std::memcpy(out, path.data(), k);
    *outlen = k;
    return 0;
}

}  // namespace

extern "C" {

int cmplib_addlibref(const char *libref, int64_t len, CMPLIBLIST *list, QKPool *pool) {
    if (!libref || len <= 0 || !list || !pool) return 0;
    for (CMPLIBREF *r = list->librefs; r; r = r->next)
        if (r->len == len && std::memcmp(r->text, libref, static_cast<size_t>(len)) == 0) return 0;
    auto *r = static_cast<CMPLIBREF *>(pool->alloc(pool, sizeof(CMPLIBREF), QK_ZEROFILL));
    if (!r) return kNoMem;
    r->len = static_cast<int32_t>(len);
    r->text = len < static_cast<int64_t>(sizeof r->inl) ? r->inl : static_cast<char *>(pool->alloc(pool, len, 0));
    if (!r->text) {
        pool->free(pool, r);
        return kNoMem;
    }
    std::memcpy(r->text, libref, static_cast<size_t>(len));
    char path[1024];
    size_t plen = 0;
    if (librefPath(libref, len, path, sizeof path, &plen) != 0) {
        if (r->text != r->inl) pool->free(pool, r->text);
        pool->free(pool, r);
        return 1;
    }
    if (plen > 0) {
        r->paths = static_cast<CMPLIBREFPATH *>(pool->alloc(pool, sizeof(CMPLIBREFPATH), QK_ZEROFILL));
        if (!r->paths) return kNoMem;
        CMPLIBREFPATH &p = r->paths[0];
        p.path = plen < sizeof p.inl ? p.inl : static_cast<char *>(pool->alloc(pool, plen + 1, QK_ZEROFILL));
        if (!p.path) return kNoMem;
        std::memcpy(p.path, path, plen);
        p.len = static_cast<int32_t>(plen);
        r->npaths = 1;
    }
    r->next = list->librefs;
    list->librefs = r;
    return 0;
}

int cmplib_physpaths(const char *libref, int64_t len, GCMP *ctx) {
    CMPSTEP *st = cmpstep_of(ctx);
    QKPool *pool = st && ctx->cs ? ctx->cs->mainpool : nullptr;
    if (!pool || !libref || len <= 0) return 0;
    auto *&list = reinterpret_cast<CMPLIBLIST *&>(st->further[CMPSTEP_LIBPATHS]);
    if (!list) list = static_cast<CMPLIBLIST *>(pool->alloc(pool, sizeof(CMPLIBLIST), QK_ZEROFILL));
    if (!list) return kNoMem;
    // The assigned libraries are walked without GENERIC, as at every scan.
    int32_t generic = 0;
    const bool restore = mcn_hostvec && hostOptionGet("GENERIC", &generic) == 0 && generic;
    if (restore) hostOptionSet("GENERIC", 0);
    const int st2 = cmplib_addlibref(libref, len, list, pool);
    if (restore) hostOptionSet("GENERIC", 1);
    return st2 == kNoMem ? kNoMem : 0;
}

int cmplibopt_parsetext(CMPLIBOPTS *opts, const char *text, int64_t len, CMPLIBLIST *list, QKPool *pool) {
    Parser p{opts, list, pool};
    return parseItems(p, text, len);
}

CMPLIBLIST *cmplibopt_parsefrom(CMPLIBOPTS *opts, const char *text, int64_t len, QKPool *pool) {
    if (!pool) return nullptr;
    auto *list = static_cast<CMPLIBLIST *>(pool->alloc(pool, sizeof(CMPLIBLIST), QK_ZEROFILL));
    if (!list) return nullptr;
    Parser p{opts, list, pool};
    int st = parseItems(p, text, len);
    if (st == kNoMem) {
        // Without the list the caller must not go on as if WORK were all it named.
        if (opts && opts->ctx && opts->ctx->cs && opts->ctx->cs->status) *opts->ctx->cs->status = kNoMem;
        pool->free(pool, list);
        return nullptr;
    }
    if (cmplib_addlibref("WORK    ", 8, list, pool) == kNoMem) return nullptr;
    return list;
}

CMPLIBLIST *cmplibopt_parse(CMPLIBOPTS *opts, QKPool *pool) {
    char text[4096];
    int64_t len = mcn_option_text("CMPLIB", text, sizeof text);
    return len < 0 ? nullptr : cmplibopt_parsefrom(opts, text, len, pool);
}

void cmplibopt_free(CMPLIBOPTS *opts) {
    QKPool *pool = opts ? opts->pool : nullptr;
    if (!pool) return;
    for (CMPLIBKW *k = opts->userkw; k;) {
        CMPLIBKW *next = k->next;
        pool->free(pool, k);
        k = next;
    }
    for (CMPLIBDSNAME *d = opts->dsnames; d;) {
        CMPLIBDSNAME *next = d->next;
        pool->free(pool, d);
        d = next;
    }
    pool->free(pool, opts);
}

int cmplib_haskeyword(const CMPLIBOPTS *opts, const char *name, int64_t len) {
    for (const CMPLIBKW *k = opts ? opts->userkw : nullptr; k; k = k->next)
        if (k->len == len && std::memcmp(k->name, name, static_cast<size_t>(len)) == 0) return 1;
    return 0;
}

}  // extern "C"
