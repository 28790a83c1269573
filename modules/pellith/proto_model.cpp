// proto_model.cpp - name hash and tables, type names, the structure text and
// the C prototype text of the PROTO step's declarations.
#include "modules/pellith/proto_model.h"

#include <cstdio>

namespace proto {

// Codes 10 to 12 have names here although TypeCode defines no constants for them. kString (7)
// reads "char", so typeText and structText add its star themselves. The range check keeps a code
// from outside the table from indexing past it.
const char *typeName(int32_t code) {
    static const char *const kNames[] = {" ",     "void",   "double", "char",    "short",  "int",       "long",
                                         "char",  "struct", "float",  "dynamic", "object", "dictionary"};
    return code >= 0 && code <= 12 ? kNames[code] : "";
}

uint32_t nameHash(std::string_view name) {
    uint32_t h = 0;
    for (size_t at = 0; at < name.size(); at += 4) {
        uint32_t chunk = 0;
        // A last chunk shorter than four bytes is not padded: "abcde" gives 0x61626364 ^ 0x65 =
        // 0x61626301. The result is the full 32 bits; NameTable reduces it to a bucket.
        for (size_t i = at; i < at + 4 && i < name.size(); i++) chunk = (chunk << 8) | static_cast<unsigned char>(name[i]);
        h ^= chunk;
    }
    return h;
}

void NameTable::add(std::string_view name, int index) {
    auto &b = buckets_[nameHash(name) % kBuckets];
    // Inserting at the front makes find() return the latest index when a name was added twice. The
    // index must be the entry's position in the list later passed to find().
    b.insert(b.begin(), index);
}

std::vector<const Decl *> State::listOrder() const {
    std::vector<const Decl *> out;
    // The pointers lead into functions itself, so they hold only until that vector grows or is
    // changed.
    for (auto it = functions.rbegin(); it != functions.rend(); ++it) out.push_back(&*it);
    return out;
}

std::string typeText(const Item &t, bool withConst) {
    std::string s;
    if (withConst && (t.mod[0] & kConst)) s += "const ";
    if (t.mod[0] & kUnsigned) s += "unsigned ";
    s += typeName(t.type);
    if (!t.tname.empty()) s += " " + t.tname;
    // One star covers both a pointer and a string, so a kString item that also has kPtr still gets
    // a single one. Array dimensions do not appear in this text.
    if ((t.mod[0] & kPtr) || t.type == kString) s += " *";
    if (t.mod[0] & kPtr2) s += "*";
    if (t.mod[2] & kPtr3) s += "*";
    return s;
}

std::vector<std::string> prototypeLines(const Decl &f, bool stdcall) {
    std::vector<std::string> lines;
    // A function with captured EXTERNC source gets no __stdcall, even under STDCALL.
    std::string cur = typeText(f.ret, true) + (stdcall && f.source.empty() ? " __stdcall " : " ") + f.name + "(";
    for (const Item &a : f.items) {
        const std::string arg = typeText(a, !(a.mod[1] & kOutput));
        // The test leaves out the blank and the comma added below, so 60 + 5 still joins and makes
        // a line of 67. An argument is never split, however long it is.
        if (cur.size() + arg.size() > 65) {
            lines.push_back(cur);
            cur = " " + arg + ",";
        } else {
            cur += " " + arg + ",";
        }
    }
    // Drops the comma after the last argument, giving "int f( int, double * );", or "void f( );"
    // without arguments.
    if (!f.items.empty() && !cur.empty() && cur.back() == ',') cur.pop_back();
    cur += " );";
    lines.push_back(cur);
    return lines;
}

namespace {

// The components of a dotted member name.
std::vector<std::string> parts(const std::string &name) {
    // Holds at least one component even for an empty name, so structText can call back() on it.
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t dot = name.find('.', at);
        out.push_back(name.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return out;
}

}  // namespace

std::vector<std::string> structText(const Decl &s, int16_t pack) {
    std::vector<std::string> out;
    if (!s.stored.empty()) return s.stored;
    if (pack) out.push_back("#pragma pack(" + std::to_string(pack) + ")");
    out.push_back("struct " + s.name + " {");
    int depth = 0;
    std::string indent = "   ";
    std::vector<std::string> open;  // names of the open embedded levels
    for (const Item &m : s.items) {
        // The entry of an embedded structure prints nothing; its block is rebuilt from the depth
        // and dotted names of its members.
        if (m.mod[1] & kEmbedded) continue;
        const std::vector<std::string> p = parts(m.name);
        // The levels this member shares with the one before it: as many as
        // their leading name components agree, so that two embedded
        // structures in a row (lo.x, hi.x) each get their own block.
        int common = 0;
        while (common < depth && common < m.depth && static_cast<size_t>(common) < p.size() &&
               open[static_cast<size_t>(common)] == p[static_cast<size_t>(common)])
            common++;
        while (depth > common) {
            // The indent shrinks first so that the closing brace lines up with its "struct {".
            // depth, indent and open must change together.
            indent.resize(indent.size() - 3);
            out.push_back(indent + "} " + open.back() + ";");
            open.pop_back();
            depth--;
        }
        while (m.depth > depth) {
            out.push_back(indent + "struct {");
            indent += "   ";
            open.push_back(static_cast<size_t>(depth) < p.size() ? p[static_cast<size_t>(depth)] : "");
            depth++;
        }
        std::string line = indent;
        if (m.mod[0] & kUnsigned) line += "unsigned ";
        line += typeName(m.type);
        if (m.type == kStruct && !m.tname.empty()) line += " " + m.tname;
        line += " ";
        // An array dimension takes the place of a pointer level: with kPtr, kPtr2 and kDim1 set
        // and dim1 = 3, a double p prints as "double *p[3];".
        if (((m.mod[0] & kPtr) || m.type == kString) && !(m.mod[0] & kDim1)) line += "*";
        if ((m.mod[0] & kPtr2) && !(m.mod[0] & kDim2)) line += "*";
        if (m.mod[2] & kPtr3) line += "*";
        line += p.back();
        if ((m.mod[0] & kDim2) || m.dim2)
            line += "[" + std::to_string(m.dim1) + "][" + std::to_string(m.dim2) + "]";
        else if (m.mod[0] & kDim1)
            line += "[" + std::to_string(m.dim1) + "]";
        out.push_back(line + ";");
    }
    // Closes the levels the last member left open, innermost first.
    while (depth > 0) {
        indent.resize(indent.size() - 3);
        out.push_back(indent + "} " + open.back() + ";");
        open.pop_back();
        depth--;
    }
    out.push_back("};");
    if (pack) out.push_back("#pragma pack()");
    return out;
}

std::string decoratedName(const Decl &f, std::vector<int> *uncounted) {
    int bytes = 0;
    for (size_t i = 0; i < f.items.size(); i++) {
        const Item &a = f.items[i];
        // Tested before the types, so a char pointer counts 8 and not 1: int, double pointer and
        // char give 4 + 8 + 1, hence "f@13".
        if (a.mod[0] & (kPtr | kPtr2 | kDim1 | kDim2)) bytes += 8;
        else if (a.type == kInt || a.type == kShort || a.type == kLong) bytes += 4;
        else if (a.type == kDouble) bytes += 8;
        else if (a.type == kChar) bytes += 1;
        else if (uncounted) uncounted->push_back(static_cast<int>(i) + 1);
    }
    return f.name + "@" + std::to_string(bytes);
}

std::vector<std::string> lookupNames(const Decl &f, bool stdcall, std::vector<int> *uncounted) {
    std::vector<std::string> names;
    // uncounted is filled only on this path; without STDCALL it stays as the caller passed it.
    if (stdcall) names.push_back(decoratedName(f, uncounted));
    names.push_back(f.name);
    return names;
}

}  // namespace proto
