// outmgr.cpp - the output object of a procedure and its output manager.
//
//   335/27 (0)   the procedure's output object: an object whose method tables
//                the module glue's mcn_methodcall searches (first word: the
//                first table; a table: next table at word 1, buckets at word 2,
//                the bucket mask at byte 128; a node: next, value, descriptor,
//                key at byte 24; a descriptor: the function, an extra int at 16)
//
// Methods of the output object: 147 (a = "grelt", b = "manager") answers the
// output manager, any other pair of keys null.  Methods of the manager,
// called as method(object, value, extra, a, b): 439 (output attributes: 0),
// 435 (no items: 0), 358 (a = a NUL-terminated text: written as a listing
// line; 0).  Tables themselves reach the listing through 39/107-39/108
// (listing.cpp), as text.
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

using Method = intptr_t (*)(void *object, void *value, int32_t extra, intptr_t a, intptr_t b);

struct Descriptor {
    Method fn;
    void *unused;
    int32_t extra;
    int32_t pad;
};
static_assert(offsetof(Descriptor, extra) == 16);

struct Node {
    Node *next;
    void *value;
    const Descriptor *desc;
    uint32_t key;
    uint32_t pad;
};
static_assert(offsetof(Node, key) == 24);

struct MethodTable {
    void *unused;
    MethodTable *next;
    Node **buckets;
    char gap[128 - 24];
    uint32_t mask;
};
static_assert(offsetof(MethodTable, mask) == 128);

// An object: its first word is its first method table.
struct OutObject {
    MethodTable *first;
};

intptr_t attributes(void *, void *, int32_t, intptr_t, intptr_t) { return 0; }

intptr_t lineText(void *, void *, int32_t, intptr_t a, intptr_t) {
    const char *text = reinterpret_cast<const char *>(a);
    if (ProcState *ps = procActive(); ps && text) procLine(ps, 0, text);
    return 0;
}

const Descriptor kAttributes{attributes, nullptr, 0, 0};
const Descriptor kLine{lineText, nullptr, 0, 0};

struct Manager {
    OutObject object{};
    MethodTable table{};
    Node nodes[3]{};
    Node *buckets[4]{};
    Manager() {
        nodes[0] = {nullptr, nullptr, &kAttributes, 439, 0};
        nodes[1] = {nullptr, nullptr, &kAttributes, 435, 0};
        nodes[2] = {nullptr, nullptr, &kLine, 358, 0};
        for (Node &n : nodes) {
            n.next = buckets[n.key & 3];
            buckets[n.key & 3] = &n;
        }
        table.buckets = buckets;
        table.mask = 3;
        object.first = &table;
    }
};

Manager &manager() {
    static Manager m;
    return m;
}

intptr_t findManager(void *, void *, int32_t, intptr_t a, intptr_t b) {
    const char *ka = reinterpret_cast<const char *>(a);
    const char *kb = reinterpret_cast<const char *>(b);
    if (ka && kb && std::strcmp(ka, "grelt") == 0 && std::strcmp(kb, "manager") == 0)
        return reinterpret_cast<intptr_t>(&manager().object);
    return 0;
}

const Descriptor kFind{findManager, nullptr, 0, 0};

struct Output {
    OutObject object{};
    MethodTable table{};
    Node node{};
    Node *buckets[1]{};
    Output() {
        node = {nullptr, nullptr, &kFind, 147, 0};
        buckets[0] = &node;
        table.buckets = buckets;
        table.mask = 0;
        object.first = &table;
    }
};

void *outputObject(intptr_t) {
    static Output out;
    return &out.object;
}

} // namespace

const std::vector<SlotEntry> &procOutputEntries() {
    static const std::vector<SlotEntry> e = {slot(335, 27, outputObject)};
    return e;
}

} // namespace qkk
