// proto_model.h - the C-declaration model of one PROC PROTO step: type codes
// and modifier bits (shared with the stored package and the library's
// reader, external/efnmodel.h), declaration items and records, constants,
// link entries, the missing-value map, the name tables and the step state.
//
// The state lives for the step: it is made by the handler and deleted by the
// step's clean-up hook, which runs however the step ends (a nonzero return
// code leaves the handler without returning), so everything it owns is in
// its own containers.
#ifndef MODULES_PELLITH_PROTO_MODEL_H
#define MODULES_PELLITH_PROTO_MODEL_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace proto {

// Type codes (stored as RetCode, ArgCode, TDefType).
enum TypeCode : int32_t {
    kNone = 0, kVoid = 1, kDouble = 2, kChar = 3, kShort = 4, kInt = 5, kLong = 6, kString = 7, kStruct = 8,
    kFloat = 9
};
// Modifier byte (Mod0).
enum : uint8_t {
    kConst = 0x80, kUnsigned = 0x40, kPtr = 0x20, kPtr2 = 0x10, kDim1 = 0x08, kDim2 = 0x04, kExcelDate = 0x02
};
// Kind byte (Mod1).
enum : uint8_t { kInput = 0x01, kOutput = 0x02, kEmbedded = 0x04, kArray = 0x40 };
// Third pointer level (Mod2): double ***p, and double **pp[3], whose array
// takes the first level.  Packages stored before it hold 0 in Mod2 and read
// as they did.
enum : uint8_t { kPtr3 = 0x01 };
// Missing-value map bits.
enum : uint16_t {
    kMissInt = 0x0002, kMissShort = 0x0004, kMissLong = 0x0008, kMissDouble = 0x0010, kMissPtr = 0x0020,
    kMissUInt = 0x0040, kMissUShort = 0x0080, kMissULong = 0x0100
};

// The listed name of a type code ("" for codes without one).
const char *typeName(int32_t code);

// One argument, structure member, enumerator or typedef.
struct Item {
    std::string name;
    std::string label;   // at most 40 characters
    int32_t type = kNone;
    std::array<uint8_t, 4> mod{};  // modifier, kind, third pointer level, a reserved byte
    int32_t dim1 = 0, dim2 = 0;
    std::string tname;   // structure tag, or the typedef a struct-typed item came from
    int16_t depth = 0;   // nesting depth inside a structure
    int32_t value = 0;   // enumerators
};

// One function, structure or enumeration.
struct Decl {
    std::string name;
    Item ret;                        // the result (functions)
    std::string label;               // at most 80 characters
    std::string group;               // at most 32 characters
    std::vector<Item> items;         // arguments, members (flattened) or enumerators
    std::vector<std::string> source; // EXTERNC lines
    std::vector<std::string> proto;  // C prototype lines
    std::vector<std::string> stored; // text lines of a package of the older form
    int32_t strnum = 0;
    bool bridge = false;
    bool global = false;             // the pseudo-function _GLOBAL_
};

struct Define {
    std::string name;
    int64_t num = 0;
    std::string str;   // as written, quotes included
    int kind = 1;      // 1 numeric, 2 string
};

struct Link {
    std::string module;
    bool nounload = false;
    void *handle = nullptr;  // while the compile test has it loaded
};

struct MissMap {
    uint16_t mask = 0;
    int16_t shrt = 0;
    int32_t intv = 0, longv = 0;
    double dbl = 0;
    uint16_t ushrt = 0;
    uint32_t uintv = 0, ulongv = 0;
};

// The name hash of the five tables: 4-byte big-endian chunks XORed,
// modulo 101.
uint32_t nameHash(std::string_view name);
constexpr int kBuckets = 101;

// A name table: 101 buckets of indices into a list, the newest first in
// its bucket; exact, case-sensitive lookup.
class NameTable {
public:
    void add(std::string_view name, int index);
    template <class T> int find(std::string_view name, const std::vector<T> &list) const {
        for (int i : buckets_[nameHash(name) % kBuckets])
            if (list[static_cast<size_t>(i)].name == name) return i;
        return -1;
    }

private:
    std::array<std::vector<int>, kBuckets> buckets_{};
};

constexpr int kMaxLinks = 100;
constexpr int kMaxFiles = 100;
constexpr int kMaxDepth = 50;

// Options of the procedure statement.
struct Options {
    std::string package;     // PACKAGE= as written
    std::string label;
    std::string bridgefile;
    bool stdcall = false, threadsafe = false, nosignals = false, demo = false, debug = false;
    bool catchsignals = false, encode = false;
    int16_t pack = 0;
    std::vector<std::pair<std::string, std::string>> converts;  // CONVERTPROTO in out
};

struct State {
    Options opt;
    // Declarations.  Functions are kept in declaration order; the package's
    // function list runs from the newest to the oldest (listOrder()).
    std::vector<Decl> functions, structs, enums;
    std::vector<Item> typedefs;
    std::vector<Define> defines;
    std::vector<Link> links;
    std::vector<std::string> files;
    NameTable fnTable, structTable, enumTable, typedefTable, defineTable;
    MissMap miss;
    int globalIndex = -1;         // _GLOBAL_ in functions, or -1

    // Parse registers.
    bool error = false;
    int16_t stmtRc = 0;           // statement return code: 0, 112, 3000, 1016
    bool haveItem = false;
    Item item;                    // current item
    bool haveDecl = false;
    Decl decl;                    // current record (function, structure or enumeration)
    enum class DeclKind { None, Function, Struct, Enum } declKind = DeclKind::None;
    std::string pending, pendingStruct;
    bool constSeen = false, typedefMode = false, structMode = false;
    bool defaultPtrsInput = false;
    bool externcPresent = false;
    int depth = 0;
    Define define;                // DEFINE under construction
    int32_t lastEnum = -1;
    int sign = 1;
    std::vector<int64_t> operands;  // constant-expression stack
    int64_t number = 0;             // current number
    uint16_t missBit = 0;           // MAPMISS value awaited
    int convertSlot = 0;
    std::string debugLine;          // DEBUG: the tokens of the statement so far

    // The functions in the package's order: newest first.
    std::vector<const Decl *> listOrder() const;
};

// The C text of one structure (StrLine lines), from its flattened members.
std::vector<std::string> structText(const Decl &s, int16_t pack);

// The C prototype lines of a function (from the Parts' layout: first line,
// arguments joined while a line stays within 65 characters, " );").
std::vector<std::string> prototypeLines(const Decl &f, bool stdcall);

// The STDCALL name of a function: "name@bytes", counting 8 for a pointer
// or an array, 4 for int, short and long, 8 for double and 1 for char.
// Arguments of any other type count nothing; their 1-based numbers are
// added to uncounted.
std::string decoratedName(const Decl &f, std::vector<int> *uncounted);

// The names a function is looked up by in each LINK module, in order: with
// STDCALL the decorated name, then the plain one.
std::vector<std::string> lookupNames(const Decl &f, bool stdcall, std::vector<int> *uncounted);

// The type text of an item: const, unsigned, type name, tag, pointers.
std::string typeText(const Item &t, bool withConst);

}  // namespace proto

#endif
