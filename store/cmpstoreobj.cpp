// cmpstoreobj.cpp - declared objects in stored programs (contract in
// cmpstoreobj.h).
#include "store/cmpstoreobj.h"

#include <cctype>
#include <cstring>

namespace {

// Object subtypes of the symbol table made by a declaration the store keeps
// as text: HASH 512, HITER 1024 and objects of a registered type 2048.
// Dictionaries (256) are made from their symbols.
bool declaredObject(const CMPSYM *s) {
    return s && s->type == 'o' && (s->subtype == 512 || s->subtype == 1024 || s->subtype == 2048);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The next word of TEXT from AT (blanks skipped): letters, digits and '_'.
std::string_view wordAt(std::string_view text, size_t &at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const size_t from = at;
    while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
    return text.substr(from, at - from);
}

}  // namespace

bool cmpstore_declaredAgain(const CMPSTATE *cs, const CMPSYM *s) {
    if (!cs || !s || !s->name) return false;
    if (declaredObject(s)) return true;
    // A member is named after its object: "object.member", the object itself
    // possibly a member of another ("a.b.c").
    const std::string_view name(s->name, static_cast<size_t>(s->namelen));
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view owner = name.substr(0, dot);
    for (const CMPSYM *o = cs->obj_head; o; o = o->chain)
        if (o->subtype == 2048 && o->name && equalsIgnoringCase(owner, std::string_view(o->name, static_cast<size_t>(o->namelen))))
            return true;
    return false;
}

bool cmpstore_objectDeclaration(std::string_view text) {
    size_t at = 0;
    if (!equalsIgnoringCase(wordAt(text, at), "declare")) return false;
    const std::string_view kind = wordAt(text, at);
    return equalsIgnoringCase(kind, "hash") || equalsIgnoringCase(kind, "hiter") || equalsIgnoringCase(kind, "object");
}
