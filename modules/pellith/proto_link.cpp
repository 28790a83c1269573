// proto_link.cpp - the LINK modules of a PROC PROTO step (contract in
// proto_link.h).  Loading goes through the library's load-module rules
// (efn_linkModule): the job option PROTOLIBS= and the lock-down policy (the
// job's compile options first, proto_lockdown.h) decide where a module may
// come from, exactly as when a ZUND step loads the stored package.
#include "modules/pellith/proto_link.h"

#include <cstdint>
#include <dlfcn.h>

#include "base/client/qkclient.h"
#include "external/efnmodel.h"
#include "modules/common/mcn.h"
#include "modules/pellith/proto_actions.h"
#include "modules/pellith/proto_lockdown.h"

// The job's system option PROTOLIBS= as written, for the library's
// load-module rules in this module's build: its length, or -1 when the
// job did not set it.
extern "C" int64_t cmpproto_sysoption(char *buf, int64_t size) {
    if (!buf || size <= 0 || !mcn_hostvec) return -1;
    int64_t len = 0;
    buf[0] = 0;
    if (hostOptionGetText("PROTOLIBS", buf, static_cast<intptr_t>(size), &len) != 0 || len < 0) return -1;
    if (len >= size) len = size - 1;
    buf[len] = 0;
    return len;
}

namespace proto {

namespace {

bool generic() {
    int32_t value = 0;
    return mcn_hostvec && hostOptionGet("GENERIC", &value) == 0 && value != 0;
}

}  // namespace

void loadLinks(State &s) {
    if (s.links.empty()) return;
    QKHandle *h = mcn_khandle;
    // Messages of the loader (refusals, load notes) go to the step's log.
    QKJournal *jnl = h && h->createJournal
                         ? h->createJournal(h, nullptr, nullptr, reinterpret_cast<const QKChar *>(U"PROTQKGJnl"))
                         : nullptr;
    const bool quiet = generic();
    JobLockDown policy;
    for (Link &l : s.links) {
        if (l.handle) continue;
        EFNLINK e{};
        e.name.text = const_cast<char *>(l.module.c_str());
        e.name.len = static_cast<int64_t>(l.module.size());
        e.name.cap = e.name.len + 1;
        if (efn_linkModule(policy.policy(), jnl, quiet ? 1 : 0, &e) == 0) l.handle = e.module;
    }
    if (jnl) jnl->destroy(jnl);
}

void *proto_decorate(const State &s, const Decl &f) {
    std::vector<int> uncounted;
    const std::vector<std::string> names = lookupNames(f, s.opt.stdcall, &uncounted);
    for (int n : uncounted) msg(486, n, f.name);
    for (const Link &l : s.links) {
        if (!l.handle) continue;
        for (const std::string &name : names)
            if (void *a = dlsym(l.handle, name.c_str())) return a;
    }
    msg(35, f.name);
    return nullptr;
}

void unloadLinks(State &s) {
    for (Link &l : s.links)
        if (l.handle && !l.nounload) {
            dlclose(l.handle);
            l.handle = nullptr;
        }
}

}  // namespace proto
