// modload.cpp - the loader of procedure modules.
//
// A module is lib<name>.so in the kernel's module folder, name 1 to 8 of
// a-z 0-9 _.  The loader opens it once per kernel (RTLD_NOW | RTLD_LOCAL),
// calls mcn_main(host vector, module data) and checks the record it
// answers: the marker "QOR_Image_Information=", the magic number
// 0xB0BDEBED, one module table whose name field is the module's name blank
// padded, kind 1 or 3, a handler entry.  Anything else refuses the module
// with an error line that says why.  A service module (kind 1) runs its
// handler at load; its status is the load's.  A procedure module (kind 3)
// runs its handler once per step (step.cpp).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "kernel/proc/proc.h"

namespace qkk {

namespace {

bool validModuleName(const std::string &n) {
    return !n.empty() && n.size() <= 8 && std::all_of(n.begin(), n.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// Why the record is refused, or null when it is sound.
const char *recordFault(const QKImageInfo *info, const std::string &name) {
    if (!info) return "mcn_main answered no image-information record";
    if (std::memcmp(info->marker, QK_IMAGE_MARKER, sizeof(QK_IMAGE_MARKER)) != 0)
        return "its image-information record has no marker";
    if (info->magic != QK_IMAGE_MAGIC) return "its image-information record has a wrong magic number";
    if (!info->tables || !info->tables[0]) return "its image-information record names no module table";
    const QKModuleTable *t = info->tables[0];
    char padded[8];
    std::memset(padded, ' ', 8);
    std::memcpy(padded, name.data(), name.size());
    if (std::memcmp(t->name, padded, 8) != 0) return "its module table names another module";
    if (t->kind != QK_MODULE_KIND_SERVICE && t->kind != QK_MODULE_KIND_PROCEDURE)
        return "its module table gives an unknown kind";
    if (!t->handler) return "its module table names no handler";
    return nullptr;
}

} // namespace

ProcModule *procLoadModule(ProcState *ps, const std::string &name, bool *absent) {
    std::lock_guard g(ps->mu);
    *absent = false;
    if (!validModuleName(name)) {
        *absent = true;
        return nullptr;
    }
    if (auto it = ps->modules.find(name); it != ps->modules.end()) return it->second->failed ? nullptr : it->second;
    const std::string file = "lib" + name + ".so";
    const std::string path = ps->k->moduleDir + "/" + file;
    if (access(path.c_str(), F_OK) != 0) {
        if (ps->k->traceLoader) std::fprintf(stderr, "qk kernel: module %s: no file %s\n", name.c_str(), path.c_str());
        *absent = true;
        return nullptr;
    }
    void *dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        const char *why = dlerror();
        procLine(ps, 4, "Module " + file + " cannot be loaded: " + (why ? why : "unknown reason") + ".");
        return nullptr;
    }
    auto mainFn = reinterpret_cast<QKMcnMainFn>(dlsym(dl, "mcn_main"));
    if (!mainFn) {
        procLine(ps, 4, "Module " + file + " is refused: it has no entry mcn_main.");
        dlclose(dl);
        return nullptr;
    }
    const uint64_t moddata = ps->nextModData++;
    const QKImageInfo *info = mainFn(ps->hv, moddata);
    if (const char *fault = recordFault(info, name)) {
        procLine(ps, 4, "Module " + file + " is refused: " + fault + ".");
        dlclose(dl);
        return nullptr;
    }
    auto *m = new ProcModule;
    m->name = name;
    m->dl = dl;
    m->info = info;
    m->table = info->tables[0];
    ps->modules[name] = m;
    if (m->table->kind == QK_MODULE_KIND_SERVICE) {
        auto handler = reinterpret_cast<QKModuleHandler>(m->table->handler);
        auto st = static_cast<QKStatus>(handler(nullptr, nullptr, nullptr, reinterpret_cast<void *>(moddata)));
        if (st != 0) {
            char buf[96];
            std::snprintf(buf, sizeof buf, " failed to start (status 0x%08X).", st);
            procLine(ps, 4, "Module " + file + buf);
            m->failed = true;
            return nullptr; // stays loaded: what it registered may refer to it
        }
    }
    return m;
}

} // namespace qkk

extern "C" QKStatus qkProcModuleVersion(QKHandle *h, const char *module, int32_t *major, int32_t *minor) {
    using namespace qkk;
    if (!h || !module || !major || !minor) return QK_E_INVALIDARG;
    ProcState *ps = procState(K(h));
    if (!ps) return QK_E_NOMEM;
    bool absent = false;
    ProcModule *m = procLoadModule(ps, module, &absent);
    if (!m) return absent ? QKPROC_E_NOPROC : QKPROC_E_REFUSED;
    *major = static_cast<int32_t>(m->table->own >> 8);
    *minor = static_cast<int32_t>(m->table->own & 0xFF);
    return 0;
}

namespace qkk {

void procUnloadModules(ProcState *ps) {
    std::lock_guard g(ps->mu);
    ps->appendages.clear();
    for (auto &[name, m] : ps->modules) {
        if (m->dl) dlclose(m->dl);
        delete m;
    }
    ps->modules.clear();
}

} // namespace qkk
