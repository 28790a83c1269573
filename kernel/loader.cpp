// loader.cpp - extensions loaded by name.
//
// Rules:
//  1. A name is 1 to 64 characters of A-Z a-z 0-9 _; anything else is no
//     extension (so no name can reach outside the module folder).
//  2. A name already loaded from this kernel hands back the same interface
//     record and counts one more reference.
//  3. Otherwise the host's extra built-ins (QKHostConfig.builtins), then the
//     kernel's own table (kernel/ext/builtins.cpp) are searched; a built-in's
//     factory makes the record.
//  4. Otherwise lib<name>.so is opened from the module folder (RTLD_LOCAL),
//     and its qkextver, qkextent and the entry named like the extension are
//     called in that order; the entry gets (0, the session log).  A module
//     the executable carries itself (qkHostLinkedModules) stands in for the
//     file: where lib<name>.so is in the module folder, its factory makes the
//     record from the executable's copy and the file is not opened.
//  5. The loader writes its release entry into word 2 of the record.  The
//     last release calls the record's destroy entry (word 6) and closes the
//     file, which stays mapped (RTLD_NODELETE): an extension may give back
//     its last reference from its own code.  Stopping the kernel destroys what is still loaded, last loaded
//     first; a release that comes after that is answered 0x803FC009.
// Unknown names answer null; with loader tracing on, the reason goes to
// standard error.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "kernel/ext/builtins.h"
#include "kernel/kpriv.h"

namespace qkk {

struct LoadedExt {
    Kernel *k;
    std::string name;
    void *record;
    void *dl; // null for a built-in
    long refs;
};

std::recursive_mutex &loaderMutex() {
    static std::recursive_mutex mu;
    return mu;
}

namespace {

// Records of every kernel in the process, so that the release entry (which
// gets only the record) finds its extension.
std::map<void *, LoadedExt *> &byRecord() {
    static std::map<void *, LoadedExt *> m;
    return m;
}

constexpr int kWordRelease = 2;
constexpr int kWordDestroy = 6;

// fmt holds two %s: the name (or path) and a detail.
void trace(Kernel *k, const char *fmt, const std::string &name, const char *detail = "") {
    if (k->traceLoader) std::fprintf(stderr, fmt, name.c_str(), detail);
}

bool validName(std::string_view n) {
    if (n.empty() || n.size() > 64) return false;
    return std::all_of(n.begin(), n.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

void finish(LoadedExt *e) {
    auto *hdr = static_cast<QKExtHeader *>(e->record);
    if (hdr->destroy) hdr->destroy(e->record);
    if (e->dl) dlclose(e->dl);
    delete e;
}

QKStatus release(void *record) {
    LoadedExt *e;
    {
        std::lock_guard g(loaderMutex());
        auto it = byRecord().find(record);
        if (it == byRecord().end()) return QK_E_INVALIDARG;
        e = it->second;
        if (--e->refs > 0) return QK_OK;
        byRecord().erase(it);
        auto &v = e->k->loaded;
        v.erase(std::remove(v.begin(), v.end(), e), v.end());
    }
    finish(e);
    return QK_OK;
}

// The modules linked into the executable (qkHostLinkedModules), for every
// kernel of the process; read and set under the loader's lock.
const QKBuiltinExt *gLinked = nullptr;
size_t gLinkedCount = 0;

QKBuiltinFactory findBuiltin(Kernel *k, std::string_view name) {
    for (size_t i = 0; i < k->extraBuiltinCount; i++)
        if (k->extraBuiltins[i].name && name == k->extraBuiltins[i].name) return k->extraBuiltins[i].factory;
    for (const QKBuiltinExt *b = qkBuiltinExtensions; b->name; b++)
        if (name == b->name) return b->factory;
    return nullptr;
}

QKBuiltinFactory findLinked(std::string_view name) {
    for (size_t i = 0; i < gLinkedCount; i++)
        if (gLinked[i].name && name == gLinked[i].name) return gLinked[i].factory;
    return nullptr;
}

void *openModule(Kernel *k, const std::string &name, void **dlOut) {
    std::string path = k->moduleDir + "/lib" + name + ".so";
    if (QKBuiltinFactory linked = findLinked(name)) {
        // The executable's copy stands in for the file, where there is one.
        if (access(path.c_str(), R_OK) != 0) {
            trace(k, "qk kernel: extension \"%s\" not found (%s)\n", name, path.c_str());
            return nullptr;
        }
        void *rec = linked(&k->h, k->sessionLog);
        if (!rec) trace(k, "qk kernel: linked extension \"%s\" could not be made%s\n", name);
        return rec;
    }
    void *dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!dl) {
        trace(k, "qk kernel: extension \"%s\" not found (%s)\n", name, dlerror());
        return nullptr;
    }
    auto ver = reinterpret_cast<QKExtVerFn>(dlsym(dl, "qkextver"));
    auto ent = reinterpret_cast<QKExtEntFn>(dlsym(dl, "qkextent"));
    auto entry = reinterpret_cast<QKExtNamedEntryFn>(dlsym(dl, name.c_str()));
    if (!ver || !ent || !entry) {
        trace(k, "qk kernel: %s lacks qkextver, qkextent or its named entry%s\n", path, "");
        dlclose(dl);
        return nullptr;
    }
    int64_t major = 0, minor = 0;
    if (QK_FAILED(ver(&k->h, &major, &minor)) || QK_FAILED(ent(&k->h))) {
        trace(k, "qk kernel: extension \"%s\" refused to bind%s\n", name, "");
        dlclose(dl);
        return nullptr;
    }
    void *rec = entry(nullptr, k->sessionLog);
    if (!rec) {
        trace(k, "qk kernel: the entry of extension \"%s\" returned no record%s\n", name, "");
        dlclose(dl);
        return nullptr;
    }
    *dlOut = dl;
    return rec;
}

void *loadNamed(Kernel *k, std::string_view nameView) {
    std::string name(nameView);
    if (!validName(name)) {
        trace(k, "qk kernel: \"%s\" is not an extension name%s\n", name);
        return nullptr;
    }
    std::lock_guard g(loaderMutex());
    for (LoadedExt *e : k->loaded)
        if (e->name == name) {
            e->refs++;
            return e->record;
        }
    void *rec = nullptr, *dl = nullptr;
    if (QKBuiltinFactory f = findBuiltin(k, name)) {
        rec = f(&k->h, k->sessionLog);
        if (!rec) trace(k, "qk kernel: built-in extension \"%s\" could not be made%s\n", name);
    } else {
        rec = openModule(k, name, &dl);
    }
    if (!rec) return nullptr;
    auto *hdr = static_cast<QKExtHeader *>(rec);
    if (static_cast<uint32_t>(hdr->tag) != QK_EXT_TAG)
        trace(k, "qk kernel: extension \"%s\" has no interface tag%s\n", name);
    // Another load from inside the entry may have finished first.
    for (LoadedExt *e : k->loaded)
        if (e->record == rec) {
            e->refs++;
            return rec;
        }
    auto *e = new (std::nothrow) LoadedExt{k, name, rec, dl, 1};
    if (!e) {
        if (hdr->destroy) hdr->destroy(rec);
        if (dl) dlclose(dl);
        return nullptr;
    }
    static_assert(offsetof(QKExtHeader, release) == kWordRelease * sizeof(void *));
    static_assert(offsetof(QKExtHeader, destroy) == kWordDestroy * sizeof(void *));
    hdr->release = release;
    k->loaded.push_back(e);
    byRecord()[rec] = e;
    return rec;
}

} // namespace

// Memory that runs out on the way (the name, the module's path, the record
// of the load) answers as an extension that cannot be opened does: a
// caller on a path that reports exhausted memory must not end in an
// exception of ours.
void *loadExtension(Kernel *k, std::string_view nameView) {
    try {
        return loadNamed(k, nameView);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void loaderShutdown(Kernel *k) {
    std::vector<LoadedExt *> left;
    {
        std::lock_guard g(loaderMutex());
        left.swap(k->loaded);
        for (LoadedExt *e : left) byRecord().erase(e->record);
    }
    for (auto it = left.rbegin(); it != left.rend(); ++it) finish(*it);
}

} // namespace qkk

extern "C" void qkHostLinkedModules(const QKBuiltinExt *modules, size_t count) {
    std::lock_guard g(qkk::loaderMutex());
    qkk::gLinked = modules;
    qkk::gLinkedCount = modules ? count : 0;
}
