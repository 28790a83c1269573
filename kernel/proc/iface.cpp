// iface.cpp - named interfaces and library attributes (sub-tables 39, 48).
//
//   39/166 (kind, const char *name, int64 length, void **out)
//          the record registered under name: 0 and *out; QKPROC_E_NOIFACE
//          when none is (kind is not read)
//   48/73  (const char *libref, int32 index, char *name, int64 room,
//           char *value, int64 room)
//          attribute index (from 0) of an assigned library: 0 and both texts
//          (NUL-terminated); QKPROC_E_NOATTR after the last;
//          QKPROC_E_NOLIBRARY when the libref is not assigned (blank: WORK);
//          QK_E_ROOM when a buffer is short
//
// The kernel registers no interface, gives no library an attribute and
// keeps every library on its own engine: hosts (tests) do otherwise,
// through qkProcRegisterInterface, qkProcAddLibraryAttribute and
// qkProcSetLibraryEngine.  Librefs are compared upper-cased, without
// trailing blanks.
#include <cctype>
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

std::string upperTrimmed(const char *text, size_t len) {
    std::string s;
    for (size_t i = 0; i < len && text[i]; ++i) s += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool assigned(ProcState *ps, const std::string &libref) {
    if (libref.empty() || libref == "WORK") return true;
    std::u32string ref(libref.begin(), libref.end());
    QKChar buf[4096];
    size_t room = sizeof buf;
    QKSvcLibref r{ref.data(), ref.size(), buf, &room};
    return librefPath(ps->k, &r) == 0;
}

QKStatus lookup(intptr_t, const char *name, int64_t length, void **out) {
    ProcState *ps = procActive();
    if (!ps || !name || length < 0 || !out) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    auto it = ps->interfaces.find(std::string(name, static_cast<size_t>(length)));
    if (it == ps->interfaces.end()) return QKPROC_E_NOIFACE;
    *out = it->second;
    return 0;
}

QKStatus attribute(const char *libref, int32_t index, char *name, int64_t nroom, char *value, int64_t vroom) {
    ProcState *ps = procActive();
    if (!ps || index < 0) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    const std::string ref = upperTrimmed(libref ? libref : "", 8);
    if (!assigned(ps, ref)) return QKPROC_E_NOLIBRARY;
    auto it = ps->libAttrs.find(ref);
    if (it == ps->libAttrs.end() || static_cast<size_t>(index) >= it->second.size()) return QKPROC_E_NOATTR;
    const auto &a = it->second[static_cast<size_t>(index)];
    if (QKStatus st = procCopyText(a.first, name, nroom); st != 0) return st;
    return procCopyText(a.second, value, vroom);
}

} // namespace

QKStatus procCopyText(const std::string &text, char *buf, int64_t room) {
    if (!buf || room <= static_cast<int64_t>(text.size())) return QK_E_ROOM;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 0;
}

std::string procLibrefKey(const char *libref) { return upperTrimmed(libref ? libref : "", 8); }

std::string procLibraryEngine(ProcState *ps, const char *libref) {
    std::lock_guard g(ps->mu);
    auto it = ps->libEngines.find(procLibrefKey(libref));
    return it == ps->libEngines.end() ? std::string("SQLITE  ") : it->second;
}

const std::vector<SlotEntry> &procInterfaceEntries() {
    static const std::vector<SlotEntry> e = {slot(39, 166, lookup), slot(48, 73, attribute)};
    return e;
}

} // namespace qkk

using namespace qkk;

extern "C" QKStatus qkProcRegisterInterface(QKHandle *h, const char *name, void *record) {
    ProcState *ps = h && name ? procState(K(h)) : nullptr;
    if (!ps) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    if (record) ps->interfaces[name] = record;
    else ps->interfaces.erase(name);
    return 0;
}

extern "C" QKStatus qkProcAddLibraryAttribute(QKHandle *h, const char *libref, const char *name, const char *value) {
    ProcState *ps = h && libref && name && value ? procState(K(h)) : nullptr;
    if (!ps) return QK_E_INVALIDARG;
    std::lock_guard g(ps->mu);
    ps->libAttrs[upperTrimmed(libref, std::strlen(libref))].emplace_back(name, value);
    return 0;
}

extern "C" QKStatus qkProcSetLibraryEngine(QKHandle *h, const char *libref, const char *engine) {
    ProcState *ps = h && libref && engine ? procState(K(h)) : nullptr;
    if (!ps) return QK_E_INVALIDARG;
    std::string name = upperTrimmed(engine, 8);
    if (name.empty()) return QK_E_INVALIDARG;
    name.resize(8, ' ');
    std::lock_guard g(ps->mu);
    ps->libEngines[upperTrimmed(libref, std::strlen(libref))] = name;
    return 0;
}
