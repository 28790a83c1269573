// proto_rows.cpp - the rows of a prototype package in an XML record data
// set: package header, links, missing values, structures with their
// members and C text, enumerations with their values, functions with their
// parameters, prototype and external C lines, constants and typedefs.
//
// Every writer fills a reset row, builds its value and writes it; the first
// element or row that cannot be written stops the writer with its status.
// The data set's rows of one handle are one transaction (store/cmpxml.h):
// when any write fails the caller closes the handle unwritten and the data
// set keeps what it held before.
#include "modules/pellith/proto_rows.h"

#include <cstring>
#include <limits>

#include "modules/pellith/proto_actions.h"
#include "store/cmpxmlval.h"

namespace proto {

namespace {

// Upper bound on the items of one row. itemRows steps through a list by this amount.
constexpr size_t kPerRow = 50;

// Starts a row over and sets its owner, type and, when there is one, its name; the caller then
// adds the elements and writes it. The name is cut to 128 bytes here, while the Name element that
// several writers add holds it whole. Statuses are ORed together, so 0 means that each checked
// call succeeded.
int row(CMPXML *x, const char *type, const std::string &name) {
    cmpxml_resetRecord(x);
    int rc = cmpxml_setOwner(x, "PROTO", 5);
    rc |= cmpxml_setType(x, type, static_cast<int64_t>(std::strlen(type)));
    if (!name.empty()) rc |= cmpxml_setName(x, name.data(), static_cast<int64_t>(name.size() > 128 ? 128 : name.size()));
    cmpxml_insertReset(x);
    return rc;
}

int str(CMPXML *x, const char *key, const std::string &v) {
    return cmpxml_insertString(x, key, v.data(), static_cast<int64_t>(v.size()));
}

// A label of a single blank counts as no label, and the writers then leave the Label element out.
bool labelled(const std::string &l) { return !l.empty() && l != " "; }

// Writes only the nonzero entries, each under the prefix plus its index: with "Mod", {0, 2, 0, 1}
// gives Mod1=2 and Mod3=1. An absent key therefore stands for zero.
int mods(CMPXML *x, const char *prefix, const std::array<uint8_t, 4> &m) {
    int rc = 0;
    for (int i = 0; i < 4; i++)
        if (m[static_cast<size_t>(i)]) {
            const std::string key = std::string(prefix) + std::to_string(i);
            rc |= cmpxml_insertNumber(x, key.c_str(), m[static_cast<size_t>(i)]);
        }
    return rc;
}

// Adds one item as an Argument list inside the list the caller has open. An item without a name is
// called "A" plus its position, which counts from 0 over the whole declaration, so an unnamed
// third item becomes A2.
int argument(CMPXML *x, const Item &it, size_t position, bool enumerator) {
    int rc = cmpxml_insertListStart(x, "Argument");
    if (labelled(it.label)) rc |= str(x, "Label", it.label);
    rc |= str(x, "ArgName", it.name.empty() ? "A" + std::to_string(position) : it.name);
    rc |= cmpxml_insertNumber(x, "ArgCode", it.type);
    if (!it.tname.empty()) rc |= str(x, "StrName", it.tname);
    rc |= mods(x, "Mod", it.mod);
    // Zero dimensions are left out, so a missing Dim1 or Dim2 means 0.
    if (it.dim1) rc |= cmpxml_insertNumber(x, "Dim1", it.dim1);
    if (it.dim2) rc |= cmpxml_insertNumber(x, "Dim2", it.dim2);
    // An enumerator's value is written even when it is 0, unlike the dimensions above, because
    // zero is an ordinary value here.
    if (enumerator) rc |= cmpxml_insertNumber(x, "Value", it.value);
    return rc | cmpxml_insertListEnd(x);
}

// Rows of kind type holding the items, at most 50 a row.
int itemRows(CMPXML *x, const char *type, const std::string &name, const std::vector<Item> &items, bool enumerators) {
    // 120 items give rows starting at 0, 50 and 100, all under the same name. The index runs on
    // across the rows, so default names do not restart. An empty list writes no row and answers 0.
    for (size_t at = 0; at < items.size(); at += kPerRow) {
        int rc = row(x, type, name);
        rc |= cmpxml_insertListStart(x, type);
        for (size_t i = at; i < items.size() && i < at + kPerRow; i++) rc |= argument(x, items[i], i, enumerators);
        rc |= cmpxml_insertListEnd(x);
        // Checked before the write, so a row with a failed element is not written.
        if (rc) return rc;
        if (int w = cmpxml_writeRecord(x)) return w;
    }
    return 0;
}

}  // namespace

// Writes the package's own row. A flag is written as 1 only when it is set, so a flag that is off
// shows as a missing element.
int proto_writeheader(CMPXML *x, const std::string &package, bool stdcall, bool threadsafe, bool nosignals,
                      bool demo) {
    int rc = row(x, "ProtoHeader", package);
    rc |= cmpxml_insertListStart(x, "ProtoHeader");
    rc |= cmpxml_insertNumber(x, "Version", 1);
    rc |= str(x, "Regname", package);
    if (stdcall) rc |= cmpxml_insertNumber(x, "StdCall", 1);
    if (threadsafe) rc |= cmpxml_insertNumber(x, "ThreadSafe", 1);
    if (nosignals) rc |= cmpxml_insertNumber(x, "NoSignals", 1);
    if (demo) rc |= cmpxml_insertNumber(x, "Demo", 1);
    rc |= cmpxml_insertListEnd(x);
    return rc ? rc : cmpxml_writeRecord(x);
}

// The mask, not the value, decides what is written: a missing value mapped to 0 still gets its
// element when its bit is set. An empty mask writes no row.
int proto_writemapmiss(CMPXML *x, const MissMap &m) {
    if (!m.mask) return 0;
    int rc = row(x, "Mapmiss", "");
    rc |= cmpxml_insertListStart(x, "Mapmiss");
    if (m.mask & kMissShort) rc |= cmpxml_insertNumber(x, "ShrtMiss", m.shrt);
    if (m.mask & kMissUShort) rc |= cmpxml_insertNumber(x, "UShrtMiss", m.ushrt);
    if (m.mask & kMissInt) rc |= cmpxml_insertNumber(x, "IntMiss", m.intv);
    if (m.mask & kMissUInt) rc |= cmpxml_insertNumber(x, "UIntMiss", m.uintv);
    if (m.mask & kMissLong) rc |= cmpxml_insertNumber(x, "LongMiss", m.longv);
    if (m.mask & kMissULong) rc |= cmpxml_insertNumber(x, "ULongMiss", m.ulongv);
    // DblMiss is only a marker. The double itself goes into the row's value through
    // cmpxml_setValue, not into the list.
    if (m.mask & kMissDouble) {
        rc |= cmpxml_insertNumber(x, "DblMiss", 1);
        rc |= cmpxml_setValue(x, m.dbl);
    }
    // A pointer has no value to store, only the flag.
    if (m.mask & kMissPtr) rc |= cmpxml_insertNumber(x, "PtrMiss", 1);
    rc |= cmpxml_insertListEnd(x);
    return rc ? rc : cmpxml_writeRecord(x);
}

// All links share one row, a nested Link list for each; they are not split by kPerRow as items
// are.
int cmpproto_listlink(CMPXML *x, const std::vector<Link> &links) {
    if (links.empty()) return 0;
    int rc = row(x, "Link", "");
    rc |= cmpxml_insertListStart(x, "IncLibs");
    for (const Link &l : links) {
        rc |= cmpxml_insertListStart(x, "Link");
        rc |= str(x, "Modname", l.module);
        if (l.nounload) rc |= cmpxml_insertNumber(x, "NoUnload", 1);
        rc |= cmpxml_insertListEnd(x);
    }
    rc |= cmpxml_insertListEnd(x);
    return rc ? rc : cmpxml_writeRecord(x);
}

// Writes for each structure a Struct row with its C text, then the Elements rows of its members.
// StrNum numbers the structures from 0 in the order of the vector, so reordering them changes the
// stored numbers.
int cmpproto_tabstruct(CMPXML *x, const std::vector<Decl> &structs, int16_t pack) {
    int number = 0;
    for (const Decl &s : structs) {
        // Compares each pair of member names exactly, case included. A repeated name is refused
        // before this structure's row is begun, but rows of earlier structures may already be
        // written, so the caller must give up the handle.
        for (size_t i = 0; i < s.items.size(); i++)
            for (size_t j = i + 1; j < s.items.size(); j++)
                if (s.items[i].name == s.items[j].name) {
                    msg(5, s.name);
                    return -1;
                }
        int rc = row(x, "Struct", s.name);
        rc |= cmpxml_insertListStart(x, "Struct");
        rc |= str(x, "Name", s.name);
        if (labelled(s.label)) rc |= str(x, "Label", s.label);
        rc |= cmpxml_insertNumber(x, "StrNum", number++);
        rc |= cmpxml_insertNumber(x, "NumElems", static_cast<int64_t>(s.items.size()));
        // StrText is nested in the Struct list, hence the two list ends below.
        rc |= cmpxml_insertListStart(x, "StrText");
        // A structure converted from the older form keeps its own text.
        for (const std::string &l : s.stored.empty() ? structText(s, pack) : s.stored) rc |= str(x, "StrLine", l);
        rc |= cmpxml_insertListEnd(x);
        rc |= cmpxml_insertListEnd(x);
        if (rc) return rc;
        if (int w = cmpxml_writeRecord(x)) return w;
        if (int w = itemRows(x, "Elements", s.name, s.items, false)) return w;
    }
    return 0;
}

// NumValues is the total over all the Values rows that follow, which lets more than 50 values be
// split among rows.
int cmpproto_tabenum(CMPXML *x, const std::vector<Decl> &enums) {
    for (const Decl &e : enums) {
        int rc = row(x, "Enum", e.name);
        rc |= cmpxml_insertListStart(x, "Enum");
        rc |= str(x, "Name", e.name);
        if (labelled(e.label)) rc |= str(x, "Label", e.label);
        rc |= cmpxml_insertNumber(x, "NumValues", static_cast<int64_t>(e.items.size()));
        rc |= cmpxml_insertListEnd(x);
        if (rc) return rc;
        if (int w = cmpxml_writeRecord(x)) return w;
        if (int w = itemRows(x, "Values", e.name, e.items, true)) return w;
    }
    return 0;
}

// For each function the order is the Function row, its Parameters rows, then its source rows, all
// carrying the function's name.
int cmpproto_tabfunc(CMPXML *x, const std::vector<const Decl *> &functions, bool encoded) {
    for (const Decl *f : functions) {
        int rc = row(x, "Function", f->name);
        rc |= cmpxml_insertListStart(x, "Function");
        rc |= str(x, "Name", f->name);
        if (labelled(f->label)) rc |= str(x, "Label", f->label);
        if (!f->group.empty()) rc |= str(x, "Group", f->group);
        if (f->bridge) rc |= cmpxml_insertNumber(x, "Bridge", 1);
        rc |= cmpxml_insertNumber(x, "RetCode", f->ret.type);
        rc |= mods(x, "RTMod", f->ret.mod);
        if (!f->ret.tname.empty()) rc |= str(x, "StrName", f->ret.tname);
        rc |= cmpxml_insertNumber(x, "NumParms", static_cast<int64_t>(f->items.size()));
        // The step's own prototype lines win over the stored ones; with neither, the Prototype
        // list is left out.
        const std::vector<std::string> &lines = f->proto.empty() ? f->stored : f->proto;
        if (!lines.empty()) {
            rc |= cmpxml_insertListStart(x, "Prototype");
            for (const std::string &l : lines) rc |= str(x, "SrcCode", l);
            rc |= cmpxml_insertListEnd(x);
        }
        rc |= cmpxml_insertListEnd(x);
        if (rc) return rc;
        if (int w = cmpxml_writeRecord(x)) return w;
        if (int w = itemRows(x, "Parameters", f->name, f->items, false)) return w;
        // Each source line becomes a row of its own, in order, placed in the row's XML buffer as
        // it stands instead of as an element.
        for (const std::string &l : f->source) {
            rc = row(x, "ExternCSrcCode", f->name);
            rc |= cmpxml_setXmlBuffer(x, l.data(), static_cast<int64_t>(l.size()));
            // ENCRYPT and HIDE: the line goes in the codec's form.
            if (encoded && !rc) rc = cmpxml_encodeRecord(x);
            if (rc) return rc;
            if (int w = cmpxml_writeRecord(x)) return w;
        }
    }
    return 0;
}

int cmpproto_tabdefine(CMPXML *x, const std::vector<Define> &defines) {
    for (const Define &d : defines) {
        // A numeric constant must fit a signed 32-bit integer: 2147483647 passes, 2147483648 is
        // refused with message 1487 and -1. Text constants skip this check.
        if (d.kind == 1 && (d.num < std::numeric_limits<int32_t>::min() || d.num > std::numeric_limits<int32_t>::max())) {
            msg(1487, d.name, 0);
            return -1;
        }
        int rc = row(x, "Define", d.name);
        rc |= cmpxml_insertListStart(x, "Define");
        rc |= str(x, "Name", d.name);
        // DefType tells a reader whether DefValue was written as a number (kind 1) or as text.
        rc |= cmpxml_insertNumber(x, "DefType", d.kind);
        if (d.kind == 1)
            rc |= cmpxml_insertNumber(x, "DefValue", d.num);
        else
            rc |= str(x, "DefValue", d.str);
        rc |= cmpxml_insertListEnd(x);
        if (rc) return rc;
        if (int w = cmpxml_writeRecord(x)) return w;
    }
    return 0;
}

int cmpproto_tabtypedef(CMPXML *x, const std::vector<Item> &typedefs) {
    for (const Item &t : typedefs) {
        int rc = row(x, "Typedef", t.name);
        rc |= cmpxml_insertListStart(x, "Typedef");
        rc |= str(x, "Name", t.name);
        rc |= cmpxml_insertNumber(x, "TDefType", t.type);
        rc |= mods(x, "TDefMod", t.mod);
        // Only a structure typedef needs a further name, that of the structure it refers to; for
        // other types the code and modifiers are all that is stored.
        if (t.type == kStruct) rc |= str(x, "TDefValue", t.tname);
        rc |= cmpxml_insertListEnd(x);
        if (rc) return rc;
        if (int w = cmpxml_writeRecord(x)) return w;
    }
    return 0;
}

// Opens the data set for update under the package's key, runs the writers in a fixed order and
// closes the handle.
int proto_writepackage(const State &s, const std::string &dataset, const std::string &package, const std::string &label) {
    CMPDSX desc{};
    desc.keycol = -1;
    if (cmpdsx_setDSName(&desc, dataset.data(), static_cast<int64_t>(dataset.size())) != 0) return 1;
    int status = 0;
    CMPXML *x = cmpxml_open(&desc, CMPDSX_UPDATE, package.data(), static_cast<int64_t>(package.size()), nullptr, &status);
    if (!x) return 1;
    int rc = cmpxml_writeHeader(x, "Prototypes", label.c_str(), package.c_str(), nullptr, s.opt.encode ? 1 : 0,
                                nullptr, nullptr, nullptr);
    // Each writer runs only while rc is 0, so the first failure is kept and the remaining writers
    // are skipped.
    if (!rc) rc = proto_writeheader(x, package, s.opt.stdcall, s.opt.threadsafe, s.opt.nosignals, s.opt.demo);
    if (!rc) rc = cmpproto_listlink(x, s.links);
    if (!rc) rc = proto_writemapmiss(x, s.miss);
    if (!rc) rc = cmpproto_tabstruct(x, s.structs, s.opt.pack);
    if (!rc) rc = cmpproto_tabenum(x, s.enums);
    if (!rc) rc = cmpproto_tabfunc(x, s.listOrder(), s.opt.encode);
    if (!rc) rc = cmpproto_tabdefine(x, s.defines);
    if (!rc) rc = cmpproto_tabtypedef(x, s.typedefs);
    // Must be set before the cleanup, which otherwise would not know that the rows are to be
    // dropped.
    if (rc) x->writefailed = 1;
    // Runs after success and failure alike, since the handle has to be closed either way. A failed
    // close also counts as a failure of the package.
    const int closed = cmpxml_cleanup(x);
    // Reads as (rc || closed) ? 1 : 0, so a writer's -1 reaches the caller as 1.
    return rc || closed ? 1 : 0;
}

}  // namespace proto
