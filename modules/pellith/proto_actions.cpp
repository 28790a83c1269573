// proto_actions.cpp - procust, the semantic actions of the PROTO grammar:
// declarations (41), label lengths (42), structures and typedefs (43),
// DEFINE (44), constant expressions (46), ENUM (47), switches (48) and
// compatibility keywords (49).
//
// Constant expressions (DEFINE values, dimensions) are evaluated on an
// operand stack in the order the grammar hands the operators over, which
// gives C precedence (DEFINE N 2+3*4 is 14).  Every value is a 32-bit
// integer: a number that is not one, or a result outside the range, is
// refused with message 673/1487 rather than cut.
#include "modules/pellith/proto_actions.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/qkwideutf8.h"
#include "modules/common/mcn.h"

namespace proto {

namespace {

// Each msg() overload passes this group to the host beside its message number; a sink gets the
// number alone.
constexpr int kGroup = 673;

// While this is set, messages go to it and the host is not called. Number 0 marks debug lines and
// internal errors, which have no message number.
MessageSink g_sink = nullptr;

// Once error is set, procust() returns at once for each further action. An rc of 0 leaves stmtRc
// as it was. Duplicate definitions take a milder way: they set stmtRc to 112 but not error, so the
// actions after them still run.
void fail(State &s, int16_t rc = 3000) {
    s.error = true;
    if (rc) s.stmtRc = rc;
}

// The limits of a 32-bit integer are exact as doubles, so the comparison has no rounding edge:
// 2147483647 passes, 2147483648 and 2.5 do not. Infinity and NaN fail the first test.
bool isInt32(double v) {
    return std::isfinite(v) && v == std::trunc(v) && v >= std::numeric_limits<int32_t>::min() &&
           v <= std::numeric_limits<int32_t>::max();
}

std::string upper(std::string t) {
    // The cast to unsigned char is needed because toupper() is undefined for negative values,
    // which bytes of UTF-8 text can be where char is signed.
    for (char &c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
}

std::string trimBlanks(const std::string &t) {
    // Only blanks are trimmed, not tabs, and at both ends. A text of nothing but blanks has no
    // first position and gives an empty string.
    size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

// Opens the item on first use and returns the same one until haveItem is dropped. A new item
// starts as input, and constSeen is reset with it, so a const counts for one item only.
Item &current(State &s) {
    if (!s.haveItem) {
        s.item = Item{};
        s.item.mod[1] = kInput;
        s.constSeen = false;
        s.haveItem = true;
    }
    return s.item;
}

// Structures by tag, compared with trailing blanks ignored.
const Decl *findStruct(const State &s, const std::string &tag) {
    // The result points into s.structs, so it must not be held across a push_back on that vector.
    // flatten() is finished with it before structure() stores the new entry.
    const std::string t = trimBlanks(tag);
    for (const Decl &d : s.structs)
        if (trimBlanks(d.name) == t) return &d;
    return nullptr;
}

// The members of a structure with every struct member by value replaced by
// a header entry and the members of its structure (one level: the members
// of a stored structure are flattened already).
bool flatten(State &s, Decl &d, int line) {
    // The new list is built apart because d.items is being walked. It replaces the old one only at
    // the end, so a failed lookup leaves the members as they were.
    std::vector<Item> out;
    for (const Item &m : d.items) {
        // Pointers to structures stay single entries. A header that already carries kEmbedded is
        // also copied as it is, since its members follow it in the list and would otherwise be
        // added twice.
        if (m.type != kStruct || (m.mod[0] & (kPtr | kPtr2)) || (m.mod[1] & kEmbedded)) {
            out.push_back(m);
            continue;
        }
        const Decl *inner = findStruct(s, m.tname);
        if (!inner) {
            msg(1487, m.tname, line);
            s.error = true;
            return false;
        }
        Item head;
        head.name = m.name;
        head.type = kStruct;
        head.tname = inner->name;
        head.mod[1] = kEmbedded;
        out.push_back(head);
        for (const Item &i : inner->items) {
            // For a member pos whose structure has x and y, all at depth 0, the list becomes the
            // header pos, then pos.x and pos.y at depth 0 + 1 + 0 = 1.
            Item c = i;
            c.name = m.name + "." + i.name;
            c.depth = static_cast<int16_t>(i.depth + 1 + m.depth);
            out.push_back(c);
        }
    }
    d.items = std::move(out);
    return true;
}

void registerTypedef(State &s, const std::string &name) {
    // Works on a copy, so the item can be completed here: a missing name comes from the argument
    // or else from pendingStruct, and a structure without a tag takes pendingStruct as its tag.
    Item t = s.item;
    if (t.name.empty()) t.name = name.empty() ? s.pendingStruct : name;
    if (t.type == kStruct && t.tname.empty()) t.tname = s.pendingStruct;
    if (s.typedefTable.find(t.name, s.typedefs) >= 0) {
        msg(1490, t.name);
        s.stmtRc = 112;
    } else {
        // The index handed to the table is the size before the push, which is the place the new
        // entry will get. Both lines must stay in this order; the other tables here are filled the
        // same way.
        s.typedefTable.add(t.name, static_cast<int>(s.typedefs.size()));
        s.typedefs.push_back(t);
    }
    // The state is cleared for a duplicate too, so the next declaration does not inherit this item
    // or typedef mode.
    s.haveItem = false;
    s.pending.clear();
    s.pendingStruct.clear();
    s.typedefMode = false;
}

// Each call adds one word or mark of a declaration to the current item, so the result depends on
// the order of the calls: const before the star, pointer levels before dimensions, the first
// dimension before the second.
void typeSpec(State &s, const Tok &tok, int arg) {
    Item &it = current(s);
    switch (arg) {
    case 0: {
        if (tok.text == "STRUCT") {
            it.type = kStruct;
            break;
        }
        int i = s.typedefTable.find(tok.text, s.typedefs);
        if (i < 0) {
            msg(1488, tok.text);
            fail(s);
            return;
        }
        const Item &t = s.typedefs[static_cast<size_t>(i)];
        it.type = t.type;
        // This assignment overwrites the marks gathered so far, so a const seen before the type
        // name is put back from constSeen. The marks in mod[1] are not taken from the typedef: the
        // item keeps its own direction.
        it.mod[0] = static_cast<uint8_t>(t.mod[0] | (s.constSeen ? kConst : 0));
        it.mod[2] = t.mod[2];
        it.dim1 = t.dim1;
        it.dim2 = t.dim2;
        it.tname = t.type == kStruct ? t.tname : t.tname;
        break;
    }
    case 1: it.type = kChar; break;
    case 2:
        // The type is a pointer in itself, so kPtr is set without a star. Outside a structure it
        // also becomes output, and the input mark from current() stays beside it.
        it.type = kString;
        it.mod[0] |= kPtr;
        if (!s.structMode) it.mod[1] |= kOutput;
        break;
    case 3: it.type = kDouble; break;
    case 4: it.type = kShort; break;
    case 5: it.type = kInt; break;
    case 6: it.type = kLong; break;
    case 7: it.type = kStruct; break;
    case 8:
        it.mod[0] |= kConst;
        s.constSeen = true;
        break;
    case 9: it.mod[0] |= kUnsigned; break;
    case 10:
    case 11:
        // Argument 10 takes the first free level: one star gives kPtr, two add kPtr2, three add
        // kPtr3, and a fourth is refused. Argument 11 starts at the second level and can leave
        // kPtr clear, which is why other tests look at kPtr and kPtr2 together.
        if (arg == 10 && !(it.mod[0] & kPtr))
            it.mod[0] |= kPtr;
        else if (!(it.mod[0] & kPtr2))
            it.mod[0] |= kPtr2;
        else if (!(it.mod[2] & kPtr3))
            it.mod[2] |= kPtr3;
        else {
            // The descriptor holds three pointer levels.
            msg(42, tok.line);
            fail(s);
            return;
        }
        // A pointer can be written through, so it gains output in addition to input. Three things
        // prevent that: a const seen before the star, a structure member, and defaultPtrsInput,
        // which action 48 sets.
        if (!s.constSeen && !s.structMode && !s.defaultPtrsInput) it.mod[1] |= kOutput;
        break;
    case 12: {
        // An array takes the first pointer level: an array of pointers
        // keeps its one pointer level as the second mark (double *pa[3]:
        // kDim1 | kPtr | kPtr2), an array of pointers to pointers its two
        // as the second and the third (double **pp[3], char **cc[3]: also
        // kPtr3).  Only pointers to pointers to numbers and to texts are
        // built, and no fourth level.
        if (it.mod[2] & kPtr3) {
            msg(42, tok.line);
            fail(s);
            return;
        }
        if ((it.mod[0] & kPtr2) && it.type != kDouble && it.type != kShort && it.type != kInt && it.type != kLong &&
            it.type != kFloat && it.type != kChar && it.type != kString) {
            msg(40, it.name, tok.line);
            fail(s);
            return;
        }
        // The second level has to move up to kPtr3 before kPtr2 is used again below for the first
        // level of the elements.
        if (it.mod[0] & kPtr2) it.mod[2] |= kPtr3;
        // Must be read before kPtr is set for the array itself. Otherwise a plain double a[3]
        // would look like an array of pointers and get kPtr2 as well.
        const bool wasPtr = it.mod[0] & kPtr;
        it.dim1 = static_cast<int32_t>(s.number);
        it.mod[0] |= kDim1;
        it.mod[1] |= kArray;
        // A char array is a text buffer and gets no pointer mark: char nm[6] ends with kDim1 and
        // kArray only. The second dimension relies on this to tell char nm[3][6] from an array of
        // text pointers.
        if (it.type != kChar) it.mod[0] |= kPtr;
        if (wasPtr) it.mod[0] |= kPtr2;
        break;
    }
    case 13:
        it.dim2 = static_cast<int32_t>(s.number);
        // At this point kPtr2 can only come from the pointer levels, not from a matrix, because
        // the matrix marks are set further down.
        if (it.mod[0] & kPtr2) {
            // A two-dimensional array of pointers (double *pm[2][3]) is
            // described as an EXTERNC one: the marks of an array of
            // pointers with both dimensions, no matrix mark.  Only pointers
            // to numbers and to texts (char *t[2][3]) are built.
            if (it.type != kDouble && it.type != kShort && it.type != kInt && it.type != kLong && it.type != kFloat &&
                it.type != kChar && it.type != kString) {
                msg(41, it.name, tok.line);
                fail(s);
            }
            return;
        }
        // A two-dimensional char array (char nm[3][6]) holds its texts side
        // by side, a layout no program value has: refused rather than read
        // as an array of text pointers.
        if (it.type == kChar && !(it.mod[0] & kPtr)) {
            msg(43, it.name, tok.line);
            fail(s);
            return;
        }
        // For double m[2][3] the first dimension left kDim1 and kPtr, and this adds kDim2 and
        // kPtr2, with dim1 at 2 and dim2 at 3.
        it.mod[0] |= kDim2 | kPtr2;
        break;
    case 14: it.mod[0] |= kExcelDate; break;
    case 15: it.type = kFloat; break;
    case 16: it.type = kVoid; break;
    case 18:
        // Puts all four mark bytes back to a plain input item. The type, the name, the dimensions
        // and constSeen are not touched.
        it.mod = {0, kInput, 0, 0};
        break;
    default: break;
    }
}

void endItem(State &s, const Tok &tok) {
    if (!s.haveItem) {
        s.error = true;
        return;
    }
    // The item is copied and closed before the checks, so a refused one does not stay open and
    // leak into the next.
    Item it = s.item;
    s.haveItem = false;
    s.pending.clear();
    // An item that ends outside a function, structure or enumeration is reported and dropped. This
    // is not an error state, so the actions go on.
    if (!s.haveDecl) {
        if (!it.name.empty())
            msg(1494, it.name);
        else if (it.type == kStruct)
            msg(1513, it.tname);
        return;
    }
    const bool inStruct = s.declKind == State::DeclKind::Struct;
    const bool pointer = it.mod[0] & (kPtr | kPtr2);
    // An argument list of (void) ends one item of type void, which must not count as an argument.
    if (it.type == kVoid && !pointer && !inStruct) return;
    // Members and arguments follow different rules. A structure may hold single chars, arrays and
    // structures by value; a function argument may be none of these and must use a pointer for
    // them.
    if (inStruct) {
        if (it.name.empty() && it.type != kStruct) {
            msg(2, tok.line);
            fail(s);
            return;
        }
        // A struct member names the structure being defined (through a
        // pointer) or one defined before.
        if (it.type == kStruct && trimBlanks(it.tname) != trimBlanks(s.decl.name) && !findStruct(s, it.tname)) {
            msg(1493, it.tname, tok.line);
            fail(s);
            return;
        }
    } else {
        if (it.type == kChar && !pointer) {
            msg(3, tok.line, s.decl.name);
            fail(s);
            return;
        }
        if ((it.type == kStruct && !pointer) || (it.mod[0] & (kDim1 | kDim2))) {
            msg(25, tok.line, s.decl.name);
            fail(s);
            return;
        }
    }
    s.decl.items.push_back(it);
}

// A function arrives in steps: type words (3) and a name (1) build an item, 0 turns it into the
// return value and opens the declaration, further items end with 5 as arguments, and 4 stores the
// whole. Sub-action 4 closes a function, while structures and enumerations are closed by their own
// actions.
void declaration(State &s, const Tok &tok, int sub, const int16_t *args, int nargs) {
    switch (sub) {
    case 0: {
        if (!s.haveItem) {
            fail(s);
            return;
        }
        // The item read so far was the return type together with the function's name. The name was
        // saved in pending by sub-action 1 and moves to the declaration, so it is cleared in the
        // return item below.
        Item r = s.item;
        s.haveItem = false;
        const bool pointer = r.mod[0] & (kPtr | kPtr2);
        if ((r.type == kStruct && !pointer) || r.dim1 || r.dim2) {
            msg(1, s.pending);
            fail(s);
            return;
        }
        if (r.type == kChar && !pointer) {
            msg(4, s.pending);
            fail(s);
            return;
        }
        r.name.clear();
        r.depth = 0;
        s.decl = Decl{};
        s.decl.name = s.pending;
        s.decl.ret = r;
        s.haveDecl = true;
        s.declKind = State::DeclKind::Function;
        return;
    }
    case 1: {
        // After the word struct the first name is the tag and the second names the item: for
        // struct P p, P goes to tname here and p takes the path below.
        if (s.haveItem && s.item.type == kStruct && s.item.tname.empty()) {
            s.item.tname = tok.text;
            return;
        }
        Item &it = current(s);
        if (s.haveDecl) {
            for (const Item &o : s.decl.items)
                if (o.depth == s.depth && trimBlanks(o.name) == trimBlanks(tok.text)) {
                    msg(s.declKind == State::DeclKind::Struct ? 1505 : 1504, tok.text);
                    fail(s);
                    return;
                }
        }
        it.name = tok.text;
        it.depth = static_cast<int16_t>(s.depth);
        s.pending = tok.text;
        return;
    }
    case 2:
        if (!s.haveItem) {
            s.error = true;
            return;
        }
        s.item.label = qk_utf8_prefix(tok.value, 40);
        return;
    case 3: typeSpec(s, tok, nargs > 1 ? args[1] : 0); return;
    case 4: {
        if (!s.haveDecl) return;
        s.haveDecl = false;
        s.declKind = State::DeclKind::None;
        // On a duplicate the first function stays and the new one is dropped.
        if (s.fnTable.find(s.decl.name, s.functions) >= 0) {
            msg(1510, s.decl.name);
            s.stmtRc = 112;
            return;
        }
        // The name has to be entered before the move, which leaves s.decl without usable content
        // until the next declaration assigns a new one.
        s.fnTable.add(s.decl.name, static_cast<int>(s.functions.size()));
        s.functions.push_back(std::move(s.decl));
        return;
    }
    case 5: endItem(s, tok); return;
    case 6:
        if (!s.haveDecl) {
            s.error = true;
            return;
        }
        s.decl.label = qk_utf8_prefix(tok.value, 80);
        return;
    case 7: {
        if (s.links.size() >= static_cast<size_t>(kMaxLinks)) {
            msg(1473, kMaxLinks);
            fail(s);
            return;
        }
        std::string m = trimBlanks(tok.value);
        if (!m.empty()) s.links.push_back(Link{m, false, nullptr});
        return;
    }
    case 8: {
        if (!s.haveDecl) {
            s.error = true;
            return;
        }
        // A token of kind 3 carries a group name of its own, reported and cut to 32 bytes when
        // longer, and the statement goes on. Other tokens are keywords, compared without regard to
        // case: trans becomes Transformation, and an unknown word gives an empty group.
        if (tok.kind == 3) {
            std::string g = tok.value;
            if (g.size() > 32) {
                msg(1489, g);
                g.resize(32);
            }
            s.decl.group = g;
            return;
        }
        const std::string k = upper(tok.text);
        s.decl.group = k == "PRICING" ? "Pricing" : k == "PROJECT" ? "Project" : k == "INPUT" ? "Input"
                       : k == "TRANS" ? "Transformation" : "";
        return;
    }
    case 9:
        if (s.files.size() >= static_cast<size_t>(kMaxFiles)) {
            msg(1474, kMaxFiles);
            fail(s);
            return;
        }
        s.files.push_back(tok.value);
        return;
    case 10:
        // The mark belongs to the module named last, so there must be one already.
        if (s.links.empty() || s.links.back().module.empty()) {
            fail(s);
            return;
        }
        s.links.back().nounload = true;
        return;
    case 11:
        if (!s.haveDecl) {
            s.error = true;
            return;
        }
        s.decl.bridge = true;
        return;
    case 13: {
        if (!s.haveItem) {
            s.error = true;
            return;
        }
        Item &it = s.item;
        const std::string v = upper(tok.text);
        if (v == "INPUT" || v == "I") {
            // Changes the direction that the pointer rules chose: INPUT removes output, OUTPUT
            // leaves output alone, UPDATE sets both.
            it.mod[1] = static_cast<uint8_t>((it.mod[1] & ~kOutput) | kInput);
        } else if (v == "OUTPUT" || v == "O" || v == "UPDATE" || v == "U") {
            const bool update = v[0] == 'U';
            if (s.constSeen) {
                msg(1497, it.name);
                // UPDATE needs the first pointer level, while OUTPUT is content with either level.
                // An item with kPtr2 alone can therefore be OUTPUT but not UPDATE.
                fail(s);
            } else if (update ? (it.mod[0] & kPtr) != 0 : (it.mod[0] & (kPtr | kPtr2)) != 0) {
                it.mod[1] = static_cast<uint8_t>((it.mod[1] & ~(kInput | kOutput)) | kOutput | (update ? kInput : 0));
            } else {
                msg(1498, it.name);
                fail(s);
            }
        }
        return;
    }
    default: return;
    }
}

// Only reports. The text is not changed and neither error nor stmtRc is set, so a label that is
// too long does not stop the statement. The message names the function or argument when its name
// is known and gives the limit otherwise.
void labelLength(State &s, const Tok &tok, const int16_t *args, int nargs) {
    if (nargs < 2) return;
    const int what = args[0], limit = args[1];
    if (qk_utf8_count(tok.value) <= static_cast<size_t>(limit)) return;
    switch (what) {
    case 1: msg(1496, "the function package", limit); break;
    case 2:
        if (s.haveDecl && !s.decl.name.empty())
            msg(1482, "the function", s.decl.name);
        else
            msg(1496, "the function", limit);
        break;
    default:
        if (s.haveItem && !s.item.name.empty())
            msg(1482, "the function argument", s.item.name);
        else
            msg(1496, "a function argument", limit);
        break;
    }
}

void structure(State &s, const Tok &tok, int sub, const int16_t *args, int nargs) {
    switch (sub) {
    case 0:
        if (s.structMode) {
            // Embedded structure blocks are not in this grammar; a struct
            // member by value is flattened when the structure closes.
            return;
        }
        // The tag has to be saved from the item before haveItem is dropped, since the members that
        // follow use the same item.
        s.pending = s.haveItem ? s.item.tname : std::string();
        s.decl = Decl{};
        s.decl.name = s.pending;
        s.haveDecl = true;
        s.declKind = State::DeclKind::Struct;
        s.structMode = true;
        s.haveItem = false;
        return;
    case 3: {
        if (s.depth > 0) return;
        s.structMode = false;
        s.haveDecl = false;
        s.declKind = State::DeclKind::None;
        if (s.structTable.find(s.decl.name, s.structs) >= 0) {
            msg(1511, s.decl.name);
            s.stmtRc = 112;
            return;
        }
        Decl d = std::move(s.decl);
        // Flattening before storing keeps each stored structure flat, and that is what lets
        // flatten() expand only one level. It also means that a structure holding itself by value
        // is refused: it is not in the list yet.
        flatten(s, d, tok.line);
        if (s.typedefMode) s.haveItem = false;
        s.structTable.add(d.name, static_cast<int>(s.structs.size()));
        s.structs.push_back(std::move(d));
        return;
    }
    case 4: {
        const int first = nargs > 1 ? args[1] : 0;
        if (first == 1 && !s.typedefMode) {
            msg(1494, tok.text);
            return;
        }
        if (!s.haveItem) {
            s.error = true;
            return;
        }
        s.item.name = tok.text;
        registerTypedef(s, tok.text);
        return;
    }
    case 6:
        s.typedefMode = true;
        s.haveItem = false;
        return;
    case 7:
    case 8:
        // The tag is kept apart from the item so that registerTypedef() can still supply it when
        // the item has been closed and opened again in between.
        s.pendingStruct = tok.text;
        if (s.haveItem && s.item.type == kStruct && s.item.tname.empty()) s.item.tname = tok.text;
        return;
    default: return;
    }
}

void pushNumber(State &s, const Tok &tok, double v) {
    // The sign is applied before the range check, so -2147483648 is accepted although 2147483648
    // alone is not. It is then reset, so that one minus affects one number.
    v *= s.sign;
    s.sign = 1;
    if (!isInt32(v)) {
        msg(1487, tok.text, tok.line);
        fail(s);
        return;
    }
    s.operands.push_back(static_cast<int64_t>(v));
}

void define(State &s, const Tok &tok, int sub) {
    switch (sub) {
    case 0:
        s.define = Define{};
        s.define.name = tok.text;
        s.operands.clear();
        s.sign = 1;
        return;
    case 1: {
        Define d = s.define;
        // Kind 2 means that sub-action 5 has stored a text. Otherwise the value is the number that
        // expression() left when the expression ended, so that action must come first.
        if (d.kind != 2) {
            d.kind = 1;
            d.num = s.number;
        }
        if (s.defineTable.find(d.name, s.defines) >= 0) {
            msg(1491, d.name);
            s.stmtRc = 112;
            return;
        }
        s.defineTable.add(d.name, static_cast<int>(s.defines.size()));
        s.defines.push_back(d);
        return;
    }
    // Reading as a double keeps a fraction or an oversized number visible to the check in
    // pushNumber(), where an integer conversion would have cut it.
    case 2: pushNumber(s, tok, std::strtod(tok.text.c_str(), nullptr)); return;
    case 3: {
        // A name enters the table only when its own DEFINE ends, so a value can use earlier names
        // but not itself.
        int i = s.defineTable.find(tok.text, s.defines);
        if (i < 0) {
            msg(1487, tok.text, tok.line);
            fail(s);
            return;
        }
        const Define &d = s.defines[static_cast<size_t>(i)];
        pushNumber(s, tok, d.kind == 1 ? static_cast<double>(d.num) : 0.0);
        return;
    }
    case 4: s.sign = -1; return;
    case 5:
        s.define.str = tok.text;
        s.define.kind = 2;
        return;
    default: return;
    }
}

// Sub-action 1 ends the expression and moves the top operand to s.number. Otherwise one operator
// works on the top of the stack: for 10-6/2 the stack holds 10, 6, 2, the division leaves 10, 3
// and the subtraction 7.
void expression(State &s, const Tok &tok, int sub, const int16_t *args, int nargs) {
    if (sub == 1) {
        if (!s.operands.empty()) {
            s.number = s.operands.back();
            s.operands.clear();
        }
        return;
    }
    const int op = nargs > 1 ? args[1] : 0;
    if (op == 5) {
        if (!s.operands.empty()) s.operands.back() = -s.operands.back();
    } else {
        if (s.operands.size() < 2) return;
        // The right operand is on top, which matters for minus and division. The result replaces
        // the left operand in place.
        const int64_t b = s.operands.back();
        s.operands.pop_back();
        int64_t &a = s.operands.back();
        switch (op) {
        case 1: a += b; break;
        case 2: a -= b; break;
        case 3: a *= b; break;
        case 4:
            if (b == 0) {
                msg(1487, s.define.name.empty() ? std::string("/ 0") : s.define.name + " (a division by zero)", tok.line);
                fail(s);
                return;
            }
            // Division cuts toward zero, as in C: -7/2 gives -3. The operands are 64 bits wide, so
            // -2147483648 / -1 does not overflow and is refused by the check below.
            a /= b;
            break;
        default: return;
        }
    }
    // Each step is checked, not just the final value. Two 32-bit operands cannot overflow 64 bits
    // in one step, so the check sees the true result; a sum that leaves the range midway is
    // refused even if a later operator would bring it back.
    if (!s.operands.empty() && !isInt32(static_cast<double>(s.operands.back()))) {
        msg(1487, s.define.name.empty() ? tok.text : s.define.name, tok.line);
        fail(s);
    }
}

void enumeration(State &s, const Tok &tok, int sub) {
    switch (sub) {
    case 0:
        s.decl = Decl{};
        s.haveDecl = true;
        s.declKind = State::DeclKind::Enum;
        // One below the first value, so that an enumeration without explicit values starts at 0.
        // For A, B=5, C the values are 0, 5 and 6.
        s.lastEnum = -1;
        return;
    case 1: s.decl.name = tok.text; return;
    case 2: {
        Item it;
        it.name = tok.text;
        it.type = kInt;
        it.mod[1] = kInput;
        // Tested before adding, because the increment would overflow. The largest value itself is
        // allowed; only a further name without a value of its own is refused.
        if (s.lastEnum == std::numeric_limits<int32_t>::max()) {
            msg(1487, tok.text, tok.line);
            fail(s);
            return;
        }
        it.value = s.lastEnum + 1;
        s.lastEnum = it.value;
        s.item = it;
        s.haveItem = true;
        return;
    }
    case 3: {
        const double v = std::strtod(tok.text.c_str(), nullptr) * s.sign;
        s.sign = 1;
        if (!isInt32(v)) {
            msg(1487, tok.text, tok.line);
            fail(s);
            return;
        }
        // Both are set so that the next name counts on from the explicit value.
        s.item.value = s.lastEnum = static_cast<int32_t>(v);
        return;
    }
    case 4:
        if (s.haveItem) {
            // The name is checked only when the item ends, so an explicit value has already been
            // read by then.
            for (const Item &o : s.decl.items)
                if (o.name == s.item.name) {
                    msg(1504, s.item.name);
                    fail(s);
                    return;
                }
            s.decl.items.push_back(s.item);
        }
        s.haveItem = false;
        s.pending.clear();
        s.pendingStruct.clear();
        return;
    case 6: {
        s.haveDecl = false;
        s.declKind = State::DeclKind::None;
        if (s.enumTable.find(s.decl.name, s.enums) >= 0) {
            msg(1512, s.decl.name);
            s.stmtRc = 112;
            return;
        }
        s.enumTable.add(s.decl.name, static_cast<int>(s.enums.size()));
        // Copied rather than moved, because the name is still needed for the typedef below.
        s.enums.push_back(s.decl);
        // The enumeration's name is also a type name: a typedef of int.
        if (s.typedefTable.find(s.decl.name, s.typedefs) < 0) {
            Item t;
            t.name = s.decl.name;
            t.type = kInt;
            t.mod[1] = kInput;
            s.typedefTable.add(t.name, static_cast<int>(s.typedefs.size()));
            s.typedefs.push_back(t);
        }
        return;
    }
    default: return;
    }
}

}  // namespace

void procust(State &s, const Tok &tok, int code, const int16_t *args, int nargs) {
    // After a failure the remaining actions are skipped, so they do not work on a half-built item
    // or report follow-on errors.
    if (s.error) return;
    // DEBUG: the tokens the actions see, one line per statement.
    if (s.opt.debug && !tok.text.empty()) {
        s.debugLine += tok.text + " ";
        // The line is written out at a token of kind 1 or once it passes 200 bytes, so a long
        // statement can take several lines.
        if (tok.kind == 1 || s.debugLine.size() > 200) {
            if (g_sink)
                g_sink(0, s.debugLine.c_str());
            else
                hostLogMessage("%.*s", static_cast<int>(s.debugLine.size()), s.debugLine.c_str());
            s.debugLine.clear();
        }
    }
    const int sub = nargs > 0 ? args[0] : 0;
    switch (code) {
    case 41: declaration(s, tok, sub, args, nargs); break;
    case 42: labelLength(s, tok, args, nargs); break;
    case 43: structure(s, tok, sub, args, nargs); break;
    case 44: define(s, tok, sub); break;
    case 46: expression(s, tok, sub, args, nargs); break;
    case 47: enumeration(s, tok, sub); break;
    case 48:
        // Affects only pointers read after it, as typeSpec() looks at the switch when it meets
        // each star.
        if (sub == 1) s.defaultPtrsInput = true;
        if (sub == 2) s.externcPresent = true;
        break;
    case 49: {
        // Indexed by sub - 2, so sub-action 2 is WORK and 7 is QUERY. A new word needs the range
        // test below widened with it.
        static const char *const kWords[] = {"WORK", "OUTDIR", "OBJDIR", "ROOTDIR", "SAVEWORK", "QUERY"};
        if (sub >= 2 && sub <= 7)
            msg(491, kWords[sub - 2]);
        else if (sub == 1)
            msg(490);
        else
            g_sink ? g_sink(0, "procust(): Unknown DEPRECATED argument.")
                   : static_cast<void>(hostInternalError("procust(): Unknown DEPRECATED argument."));
        break;
    }
    default:
        g_sink ? g_sink(0, "procust(): Unknown semantic action.")
               : static_cast<void>(hostInternalError("procust(): Unknown semantic action."));
        break;
    }
}

// A null sink sends messages to the host again.
void setMessageSink(MessageSink sink) { g_sink = sink; }

void msg(int n) {
    if (g_sink) return g_sink(n, nullptr);
    hostMsgIssue(kGroup, n, 0);
}
// The host gets a text as a length and a pointer, the length as an int and ahead of the pointer.
void msg(int n, const std::string &a) {
    if (g_sink) return g_sink(n, a.c_str());
    hostMsgIssue(kGroup, n, 0, static_cast<int>(a.size()), a.c_str());
}
// A sink takes one text, so it sees only the first of the two.
void msg(int n, const std::string &a, const std::string &b) {
    if (g_sink) return g_sink(n, a.c_str());
    hostMsgIssue(kGroup, n, 0, static_cast<int>(a.size()), a.c_str(), static_cast<int>(b.size()), b.c_str());
}
void msg(int n, int a) {
    if (g_sink) return g_sink(n, nullptr);
    hostMsgIssue(kGroup, n, 0, a);
}
// A sink gets the text and not the number, although the number comes first in the host's message.
void msg(int n, int a, const std::string &b) {
    if (g_sink) return g_sink(n, b.c_str());
    hostMsgIssue(kGroup, n, 0, a, static_cast<int>(b.size()), b.c_str());
}
void msg(int n, const std::string &a, int b) {
    if (g_sink) return g_sink(n, a.c_str());
    hostMsgIssue(kGroup, n, 0, static_cast<int>(a.size()), a.c_str(), b);
}

}  // namespace proto
