// cmpprotoread.cpp - reading one prototype document of the older form (a
// tagged document of a DOVA32 catalog entry) into the records of the
// external-function model (contract in cmpprotoread.h).  Built into the
// compiler module, which loads such packages for a compile, and into the
// PROTO procedure, which converts them to rows (CONVERTPROTO).
//
// A document is outside data: every member is checked against its kind,
// every name against C's identifier rules and its room, every count and
// dimension against what the document holds and what a package may hold;
// the first that fails throws Damaged with the reason.
#include "modules/morvane/proto/cmpprotoread.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/client/qkclient.h"
#include "modules/common/mcn.h"

namespace protodoc {

namespace {

constexpr size_t kNameRoom = 128;       // names of functions, structures, members, types
constexpr size_t kLabelRoom = 256;
constexpr size_t kModuleRoom = 260;
constexpr int64_t kMaxArgs = 800;       // arguments of one function
constexpr int64_t kMaxMembers = 100000; // members of a structure, values of an enumeration
// Inclusive bound, 16777216. readargs accepts dimensions from 0 up to this value, so an argument
// without DIM1 or DIM2 passes with 0.
constexpr int32_t kMaxDim = 1 << 24;
// The highest type code checkCode lets through. The lowest is 1, which keeps 0, the value left by
// an absent member, from passing as a type.
constexpr int32_t kMaxCode = EFN_DICTIONARY;

// Turns the items of one document into records allocated from the pool and hangs them on a
// Pending. It holds only the document, the pool and the skip flag, so nothing carries over between
// documents except what p gathers. Two exceptions steer it: Damaged leaves readdoc for the caller,
// while std::bad_alloc is caught there and becomes a false result. Either way the records already
// appended to p stay in it, so p is complete only after a true result.
class Reader {
public:
    Reader(QKXmlContext *doc, QKPool *pool, bool skip) : doc_(doc), pool_(pool), skip_(skip) {}

    // Reads one document into p: false when memory ran out (after the
    // message); throws Damaged for a document that fails a check.
    bool readdoc(QKXmlItem *root, Pending &p);

private:
    QKXmlContext *doc_;
    QKPool *pool_;
    bool skip_;

    // The block comes zero-filled, and the readers build on that: unset links are null, unset
    // counts and values 0. No constructor runs, so T has to be a plain record. Failure throws, so
    // callers use the result unchecked.
    template <class T>
    T *make() {
        auto *t = static_cast<T *>(pool_->alloc(pool_, sizeof(T), QK_ZEROFILL));
        if (!t) throw std::bad_alloc();
        return t;
    }
    // Gives the record its own terminated text. len leaves the terminator out and cap counts it: a
    // name of 5 bytes gets len 5 and cap 6. An empty text still gets a one-byte block, so out.text
    // is not null afterwards.
    void copy(CMPSTRNAME &out, std::string_view s) {
        auto *t = static_cast<char *>(pool_->alloc(pool_, s.size() + 1, 0));
        if (!t) throw std::bad_alloc();
        // An empty member's view may hold no storage at all.
        if (!s.empty()) std::memcpy(t, s.data(), s.size());
        t[s.size()] = 0;
        out.text = t;
        out.len = static_cast<int64_t>(s.size());
        out.cap = static_cast<int64_t>(s.size() + 1);
    }

    static int64_t len(const char *name) { return static_cast<int64_t>(std::strlen(name)); }
    // Does not return. The code after a failed check relies on this, as when child hands back its
    // pointer or members goes on to use a count.
    static void fail(const std::string &why) { throw Damaged{why}; }
    // Sorts a getter's status: a member of the wrong kind and any other error end the document,
    // while an absent member passes. After this call a nonzero status can therefore only mean
    // absent, which is what the getters test next.
    static void kind(QKStatus st, const char *name) {
        if (st == QKXML_E_KIND) fail(std::string("the member ") + name + " is of another kind");
        if (st != 0 && st != QKXML_S_ABSENT) fail(std::string("the member ") + name + " cannot be read");
    }

    // Members by name: present (true) or absent (false, default left).
    bool text(QKXmlItem *it, const char *name, std::string_view &out) {
        // out is a view of the text the getter returned, not a copy, so whatever a record keeps
        // has to go through copy. When the member is absent out is left untouched; when it is
        // present but empty the result is true with an empty view. Callers such as strname and
        // readargs treat these two cases differently.
        const char *t = nullptr;
        int64_t n = 0;
        const auto st = static_cast<QKStatus>(hostXmlGetText(it, name, len(name), 1, 1, &t, &n, "", int64_t{0}));
        kind(st, name);
        if (st != 0) return false;
        if (n < 0 || (n > 0 && !t)) fail(std::string("the member ") + name + " has no text");
        out = std::string_view(t ? t : "", static_cast<size_t>(n));
        return true;
    }
    bool integer(QKXmlItem *it, const char *name, int32_t &out) {
        // The value the caller put into out is passed on as the default, so presetting out chooses
        // what an absent member means: readfuncs presets EFN_DOUBLE for RETCODE, while most others
        // start from 0. shortint and number work the same way.
        const int32_t dflt = out;
        const auto st = static_cast<QKStatus>(hostXmlGetInt(it, name, len(name), 1, 1, &out, &dflt));
        kind(st, name);
        return st == 0;
    }
    bool shortint(QKXmlItem *it, const char *name, int16_t &out) {
        const int16_t dflt = out;
        const auto st = static_cast<QKStatus>(hostXmlGetFlag(it, name, len(name), 1, 1, &out, &dflt));
        kind(st, name);
        return st == 0;
    }
    bool number(QKXmlItem *it, const char *name, double &out) {
        const double dflt = out;
        const auto st = static_cast<QKStatus>(hostXmlGetNumber(it, name, len(name), 1, 1, &out, &dflt));
        kind(st, name);
        return st == 0;
    }
    // Null means the list is absent, and members takes null as an empty list, so callers can nest
    // the two calls without a test between them. A list that is present but cannot be resolved to
    // an item is damage, not absence.
    QKXmlItem *child(QKXmlItem *it, const char *name) {
        int64_t id = 0;
        const auto st = static_cast<QKStatus>(hostXmlGetChild(it, name, len(name), 1, 1, &id, nullptr));
        kind(st, name);
        if (st != 0) return nullptr;
        auto *c = reinterpret_cast<QKXmlItem *>(hostXmlRoot(id, doc_));
        if (!c) fail(std::string("the list ") + name + " cannot be read");
        return c;
    }
    // The members of a list, each checked to be of kind k ('L' items, 'T'
    // texts); at most max of them.
    std::vector<QKXmlMember> members(QKXmlItem *list, int32_t k, int64_t max, const char *what) {
        std::vector<QKXmlMember> out;
        if (!list) return out;
        int64_t n = 0;
        if (hostSvc241_110(list, &n) != 0 || n < 0) fail(std::string("the list ") + what + " cannot be read");
        // The limit is tested before the reserve, so a count above max does not lead to an
        // allocation. Callers without a limit of their own pass INT32_MAX, which also keeps their
        // later casts of the size to int32_t exact.
        if (n > max) fail(std::string("the list ") + what + " holds " + std::to_string(n) + " entries, more than " +
                          std::to_string(max));
        out.reserve(static_cast<size_t>(n));
        // Members are numbered from 1. For kind 'T' a null text is accepted only with length 0,
        // which is why users of these entries replace null by an empty string before making a
        // view.
        for (int64_t i = 1; i <= n; i++) {
            QKXmlMember m{};
            if (hostSvc241_83(list, i, &m) != 0) fail(std::string("the list ") + what + " cannot be read");
            if (m.kind != k) fail(std::string("an entry of the list ") + what + " is of another kind");
            if (k == 'T' && (m.textLen < 0 || (m.textLen > 0 && !m.text)))
                fail(std::string("an entry of the list ") + what + " has no text");
            out.push_back(m);
        }
        return out;
    }
    // An 'L' entry carries only an id. It is resolved against doc_, so the list has to come from
    // the same document this reader was made with.
    QKXmlItem *item(const QKXmlMember &m, const char *what) {
        auto *it = reinterpret_cast<QKXmlItem *>(hostXmlRoot(m.id, doc_));
        if (!it) fail(std::string("an entry of the list ") + what + " cannot be read");
        return it;
    }

    // Accepts 1 to 128 letters, digits and underscores, the first not a digit: _a1 passes, 1a and
    // a-b do not. The empty test must come first because s[0] is read after it, and the casts are
    // needed since the character functions are undefined for negative values.
    static bool identifier(std::string_view s) {
        if (s.empty() || s.size() > kNameRoom || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
        for (char c : s)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
        return true;
    }
    // An empty name fails here too. This is what makes DEFNAME and TDEFNAME required: their
    // readers ignore the result of text and pass the still empty view on. The message quotes at
    // most 64 characters of the name.
    static void checkName(std::string_view s, const char *what) {
        if (!identifier(s))
            fail(std::string(what) + " '" + std::string(s.substr(0, 64)) + "' is no C name of at most " +
                 std::to_string(kNameRoom) + " characters");
    }
    static void checkCode(int32_t code, const char *what) {
        if (code < 1 || code > kMaxCode) fail(std::string(what) + " " + std::to_string(code) + " is no type code");
    }

    // With blanks set, an absent or empty label becomes eight blanks; without it, the record keeps
    // its zero-filled label with a null text. Functions and arguments ask for blanks, structures
    // and enumerations do not. A label of exactly 256 bytes is accepted.
    void label(QKXmlItem *it, CMPSTRNAME &out, bool blanks) {
        std::string_view l;
        const bool has = text(it, "LABEL", l);
        if (l.size() > kLabelRoom) fail("a label is longer than " + std::to_string(kLabelRoom) + " bytes");
        if (has && !l.empty()) copy(out, l);
        else if (blanks) copy(out, "        ");
    }
    // The four modifier bytes of a type: MODIFIER, FLAG1, FLAG2, FLAG3
    // (short integers, their low byte kept).
    void modifiers(QKXmlItem *it, uint8_t flags[4]) {
        static const char *const kNames[4] = {"MODIFIER", "FLAG1", "FLAG2", "FLAG3"};
        for (int i = 0; i < 4; i++) {
            int16_t v = 0;
            shortint(it, kNames[i], v);
            // An absent member gives 0. Only the low byte counts: 257 is kept as 1, and -1 as 255.
            flags[i] = static_cast<uint8_t>(v & 0xFF);
        }
    }
    void strname(QKXmlItem *it, CMPSTRMEMD &type) {
        std::string_view sn;
        // No STRNAME leaves sname null in the zero-filled record. One that is present but empty is
        // not the same thing: it goes on to checkName and fails the document.
        if (!text(it, "STRNAME", sn)) return;
        checkName(sn, "the structure name");
        type.sname = make<CMPSTRNAME>();
        copy(*type.sname, sn);
    }
    void lines(QKXmlItem *list, const char *what, CMPSTRNAME *&out, int32_t &count) {
        const std::vector<QKXmlMember> ms = members(list, 'T', INT32_MAX, what);
        // An empty list still gets a block of one zeroed record, so out is not null while count is
        // 0. Readers must go by count, not by the pointer.
        out = static_cast<CMPSTRNAME *>(pool_->alloc(pool_, sizeof(CMPSTRNAME) * (ms.empty() ? 1 : ms.size()), QK_ZEROFILL));
        if (!out) throw std::bad_alloc();
        for (size_t i = 0; i < ms.size(); i++) copy(out[i], std::string_view(ms[i].text ? ms[i].text : "", static_cast<size_t>(ms[i].textLen)));
        count = static_cast<int32_t>(ms.size());
    }

    // The argument records of an ARGS list (members of a structure, values
    // of an enumeration, arguments of a function), linked in order.
    void readargs(QKXmlItem *list, int64_t max, EFNDECL *d) {
        const std::vector<QKXmlMember> ms = members(list, 'L', max, "ARGS");
        // Both counts are set before the early return, so an empty or absent list gives 0
        // arguments and leaves args null.
        d->count = d->filled = static_cast<int32_t>(ms.size());
        if (ms.empty()) return;
        // All records of a list sit in one block, reachable by index as well as through next. The
        // last record's next stays null from the zero fill, which ends the chain.
        d->args = static_cast<EFNARG *>(pool_->alloc(pool_, sizeof(EFNARG) * ms.size(), QK_ZEROFILL));
        if (!d->args) throw std::bad_alloc();
        for (size_t i = 0; i < ms.size(); i++) {
            EFNARG &a = d->args[i];
            if (i + 1 < ms.size()) a.next = &d->args[i + 1];
            QKXmlItem *it = item(ms[i], "ARGS");
            label(it, a.label, true);
            // The preset 0 is outside the range of checkCode, so ARGCODE is required: leaving it
            // out ends the document. RETCODE in readfuncs differs, its preset being a valid code.
            int32_t code = 0;
            integer(it, "ARGCODE", code);
            checkCode(code, "the argument type");
            a.type.code = code;
            modifiers(it, a.type.flags);
            integer(it, "DIM1", a.type.dim1);
            integer(it, "DIM2", a.type.dim2);
            if (a.type.dim1 < 0 || a.type.dim1 > kMaxDim || a.type.dim2 < 0 || a.type.dim2 > kMaxDim)
                fail("a dimension is below 0 or above " + std::to_string(kMaxDim));
            std::string_view name;
            // Without ARGNAME the name the entry itself bears in the list is used. An ARGNAME that
            // is present but empty does not fall back to it and gives eight blanks instead, as
            // does an entry with neither name. A name that is not empty must be a C name from
            // either source.
            if (!text(it, "ARGNAME", name))
                name = std::string_view(ms[i].name ? ms[i].name : "", static_cast<size_t>(ms[i].nameLen));
            if (name.empty()) {
                copy(a.name, "        ");
            } else {
                checkName(name, "the argument name");
                copy(a.name, name);
            }
            strname(it, a.type);
            integer(it, "ENUMVALUE", a.value);
        }
    }

    // STRUCTS or ENUMS: one declaration per item, in document order.
    void readdecls(QKXmlItem *list, EFNHDR *hdr, bool structs, std::vector<EFNDECL *> &out) {
        const char *what = structs ? "STRUCTS" : "ENUMS";
        const std::vector<QKXmlMember> ms = members(list, 'L', kMaxMembers, what);
        for (const QKXmlMember &m : ms) {
            QKXmlItem *it = item(m, what);
            std::string_view name;
            // An entry without FNCNAME is passed over, but an empty FNCNAME fails in checkName.
            // readfuncs is more lenient and passes over both.
            if (!text(it, "FNCNAME", name)) continue;
            checkName(name, structs ? "the structure name" : "the enumeration name");
            auto *d = make<EFNDECL>();
            copy(d->name, name);
            d->hdr = hdr;
            label(it, d->label, false);
            if (structs) {
                integer(it, "STRUCTN", d->strnum);
                // The bound is the length of the list, entries passed over for want of a name
                // included. With three entries the numbers 0 to 2 are accepted. An absent STRUCTN
                // leaves 0, and two structures with the same number are not refused here.
                if (d->strnum < 0 || d->strnum >= static_cast<int32_t>(ms.size()))
                    fail("the structure number " + std::to_string(d->strnum) + " of " + std::string(name) +
                         " is not below the number of structures");
                lines(child(it, "STRUCTTEXT"), "STRUCTTEXT", d->proto, d->nproto);
            }
            readargs(child(it, "ARGS"), kMaxMembers, d);
            out.push_back(d);
        }
    }

    void readfuncs(QKXmlItem *list, EFNHDR *hdr, Pending &p) {
        const std::vector<QKXmlMember> ms = members(list, 'L', INT32_MAX, "FUNCS");
        for (const QKXmlMember &m : ms) {
            QKXmlItem *it = item(m, "FUNCS");
            std::string_view name;
            // Passed-over entries leave no trace: neither their other members nor their source
            // lines are looked at.
            if (!text(it, "FNCNAME", name) || name.empty()) continue;
            checkName(name, "the function name");
            auto *d = make<EFNDECL>();
            copy(d->name, name);
            d->hdr = hdr;
            label(it, d->label, true);
            int32_t code = EFN_DOUBLE;
            integer(it, "RETCODE", code);
            checkCode(code, "the result type");
            d->rtype.code = code;
            modifiers(it, d->rtype.flags);
            strname(it, d->rtype);
            lines(child(it, "PROTO"), "PROTO", d->proto, d->nproto);
            CMPSTRNAME *src = nullptr;
            int32_t nsrc = 0;
            // lines yields an array, while a function's source is kept as a chain of EFNLINE. Each
            // link takes over the array's record with its text pointer, so the text itself is not
            // copied again and both share the pool's storage.
            lines(child(it, "EXTERNCSRC"), "EXTERNCSRC", src, nsrc);
            for (int32_t i = 0; i < nsrc; i++) {
                auto *l = make<EFNLINE>();
                l->text = src[i];
                // srclast lets each line be appended without walking the chain, so the lines keep
                // their document order. It is null just for the first line, which then becomes the
                // head.
                if (d->srclast) d->srclast->next = l;
                else d->src = l;
                d->srclast = l;
                p.hassource = true;
            }
            readargs(child(it, "ARGS"), kMaxArgs, d);
            // Exactly "_GLOBAL_": the package's own source.
            if (name == "_GLOBAL_") p.globals.push_back(d);
            else p.funcs.push_back(d);
        }
    }

    // MAPMISS: each switch that is on sets its flag and reads its value.
    void mapmiss(QKXmlItem *m, EFNMAP &map) {
        // Any nonzero value counts as on. When a switch is off its value member is not read at
        // all, so a value of the wrong kind there goes unnoticed and the field stays as it was.
        auto on = [&](const char *name, uint32_t flag) {
            int32_t v = 0;
            integer(m, name, v);
            if (v) map.flags |= flag;
            return v != 0;
        };
        auto int32 = [&](const char *name) {
            int32_t v = 0;
            integer(m, name, v);
            return v;
        };
        auto int16 = [&](const char *name) {
            int16_t v = 0;
            shortint(m, name, v);
            return v;
        };
        if (on("INTSET", EFN_MISS_INT)) map.intv = int32("INTMISS");
        // The document's integers are signed, so a large unsigned value arrives as a negative one
        // and the cast restores it: -1 becomes 4294967295. The 16-bit case below does the same, -1
        // becoming 65535.
        if (on("UINTSET", EFN_MISS_UINT)) map.uintv = static_cast<uint32_t>(int32("UINTMISS"));
        if (on("LONGSET", EFN_MISS_LONG)) map.longv = int32("LONGMISS");
        if (on("ULONGSET", EFN_MISS_ULONG)) map.ulongv = static_cast<uint32_t>(int32("ULONGMISS"));
        if (on("SHRTSET", EFN_MISS_SHORT)) map.shrt = int16("SHRTMISS");
        if (on("USHRTSET", EFN_MISS_USHORT)) map.ushrt = static_cast<uint16_t>(int16("USHRTMISS"));
        if (on("DBLSET", EFN_MISS_DOUBLE)) number(m, "DBLMISS", map.dbl);
        // This switch has a flag and no value member, so the result of on is not used.
        on("PTRSET", EFN_MISS_PTR);
    }
};

bool Reader::readdoc(QKXmlItem *root, Pending &p) {
    try {
        auto *h = make<EFNHDR>();
        h->pkg = p.pkg;
        std::memset(h->regname, ' ', 8);
        std::string_view version;
        // Only the presence of VERSION matters; its text is not looked at. The result decides
        // below whether INCLIBS is read.
        h->version = text(root, "VERSION", version) ? 1 : 0;
        shortint(root, "STDCALL", h->stdcall);
        // The header joins p before the early returns below, so a document that stops at DEMO or
        // at the skip flag still leaves its header. The records read later point back to it
        // through hdr.
        p.hdrs.push_back(h);
        int32_t demo = 0;
        integer(root, "DEMO", demo);
        if (demo) return true;
        if (h->version == 1) {
            QKXmlItem *inc = child(root, "INCLIBS");
            int64_t n = 0;
            if (inc && (hostSvc241_110(inc, &n) != 0 || n < 0 || n > 100))
                fail("the list INCLIBS holds more than 100 modules");
            // Names are gathered as views first, so that the link array can be allocated once at
            // its final size. A plain text entry is a module name with nounload 0; an item can set
            // NOUNLOAD as well.
            std::vector<std::pair<std::string_view, int16_t>> mods;
            for (int64_t i = 1; inc && i <= n; i++) {
                QKXmlMember m{};
                if (hostSvc241_83(inc, i, &m) != 0) fail("the list INCLIBS cannot be read");
                std::string_view name;
                int16_t nounload = 0;
                if (m.kind == 'T') {
                    if (m.textLen < 0 || (m.textLen > 0 && !m.text)) fail("a module name has no text");
                    name = std::string_view(m.text ? m.text : "", static_cast<size_t>(m.textLen));
                } else if (m.kind == 'L') {
                    QKXmlItem *it = item(m, "INCLIBS");
                    text(it, "MODNAME", name);
                    shortint(it, "NOUNLOAD", nounload);
                } else {
                    fail("an entry of the list INCLIBS is of another kind");
                }
                // The length alone would not do: copy writes a terminated text, and a zero byte
                // inside the name would cut it short for whoever reads it as a C string.
                if (name.size() > kModuleRoom || name.find('\0') != std::string_view::npos)
                    fail("a module name is longer than " + std::to_string(kModuleRoom) + " bytes");
                mods.emplace_back(name, nounload);
            }
            if (!mods.empty()) {
                h->links = static_cast<EFNLINK *>(pool_->alloc(pool_, sizeof(EFNLINK) * mods.size(), QK_ZEROFILL));
                if (!h->links) throw std::bad_alloc();
                for (size_t i = 0; i < mods.size(); i++) {
                    copy(h->links[i].name, mods[i].first);
                    h->links[i].nounload = mods[i].second;
                }
                h->nlinks = static_cast<int32_t>(mods.size());
            }
        }
        // Must stay after the module links and before everything else: a headers-only load takes
        // the links but no declarations. The registered name then remains eight blanks and the map
        // zeroed.
        if (skip_) return true;
        std::string_view reg;
        text(root, "REGNAME", reg);
        // The field was filled with blanks above, so a short name is padded and a long one cut:
        // abc becomes ABC followed by five blanks, and a name of ten characters keeps its first
        // eight.
        for (size_t i = 0; i < reg.size() && i < 8; i++)
            h->regname[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(reg[i])));
        if (QKXmlItem *m = child(root, "MAPMISS")) mapmiss(m, h->map);
        readfuncs(child(root, "FUNCS"), h, p);
        // Collected apart from p.structs because p may already hold structures of earlier
        // documents; back() below has to be the last one of this document. If that structure had
        // text from STRUCTTEXT, the block replaces it.
        std::vector<EFNDECL *> structs;
        readdecls(child(root, "STRUCTS"), h, true, structs);
        // STRUCTSTMT1: one block of structure text, given to the structure
        // that comes first in the state (the last of the list).
        if (!structs.empty())
            if (QKXmlItem *block = child(root, "STRUCTSTMT1"))
                lines(block, "STRUCTSTMT1", structs.back()->proto, structs.back()->nproto);
        p.structs.insert(p.structs.end(), structs.begin(), structs.end());
        readdecls(child(root, "ENUMS"), h, false, p.enums);
        QKXmlItem *defs = child(root, "DEFINES");
        for (const QKXmlMember &m : members(defs, 'L', kMaxMembers, "DEFINES")) {
            QKXmlItem *it = item(m, "DEFINES");
            std::string_view name;
            text(it, "DEFNAME", name);
            checkName(name, "the constant name");
            auto *d = make<EFNDEFINE>();
            copy(d->name, name);
            integer(it, "DEFINETYPE", d->type);
            // Type 1 is read as a number, every other type, including the 0 of an absent
            // DEFINETYPE, as text. An absent DEFVALUE gives 0 or an empty text and is not refused.
            if (d->type == 1) {
                number(it, "DEFVALUE", d->num);
            } else {
                std::string_view v;
                text(it, "DEFVALUE", v);
                if (v.find('\n') != std::string_view::npos || v.find('\0') != std::string_view::npos)
                    fail("the value of the constant " + std::string(name) + " spans lines");
                copy(d->text, v);
            }
            p.defines.push_back(d);
        }
        QKXmlItem *tdefs = child(root, "TYPEDEFS");
        for (const QKXmlMember &m : members(tdefs, 'L', kMaxMembers, "TYPEDEFS")) {
            QKXmlItem *it = item(m, "TYPEDEFS");
            std::string_view name;
            text(it, "TDEFNAME", name);
            checkName(name, "the type name");
            auto *t = make<EFNTYPEDEF>();
            copy(t->name, name);
            integer(it, "TDEFTYPE", t->type);
            checkCode(t->type, "the type");
            // These spellings are the member names looked up in the document. A name that does not
            // match reads as absent, which gives a modifier of 0 and no error, so they must not be
            // changed.
            static const char *const kMods[4] = {"TDEFMODIFER0", "TDEFMODIFER1", "TDEFMODIFER2", "TDEFMODIFER3"};
            for (int i = 0; i < 4; i++) {
                int16_t v = 0;
                shortint(it, kMods[i], v);
                t->mod[i] = static_cast<uint8_t>(v & 0xFF);
            }
            // For a structure type the name in TDEFVALUE is required, since an empty view fails in
            // checkName. For other types the member is ignored and value stays zeroed.
            if (t->type == EFN_STRUCT) {
                std::string_view v;
                text(it, "TDEFVALUE", v);
                checkName(v, "the structure name");
                copy(t->value, v);
            }
            p.typedefs.push_back(t);
        }
        // placeholder
        return true;
    } catch (const std::bad_alloc &) {
        // Catches failed pool allocations and those of the vectors and strings alike. Damaged is
        // not caught, so the caller must handle it separately from the false result.
        hostMsgIssue(673, 501, 0);
        return false;
    }
}

}  // namespace

// root has to belong to doc, because the ids of its lists and items are resolved there. The
// records live in pool, so p must not be used once the pool is gone.
bool readdoc(QKXmlContext *doc, QKPool *pool, bool skip, QKXmlItem *root, Pending &p) {
    return Reader(doc, pool, skip).readdoc(root, p);
}

}  // namespace protodoc
