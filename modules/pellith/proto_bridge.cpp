// proto_bridge.cpp - the bridge file of BRIDGEFILE=: the step's functions
// handed to the library's bridge-file generator (external/efnbridgefile.h,
// the child side of the external-library bridge, whose wire it matches),
// the text written where the path passes the lock-down check, never
// through a symbolic link.
#include "modules/pellith/proto_bridge.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/client/qkclient.h"
#include "base/lockdown.h"
#include "base/qkwideutf8.h"
#include "external/efnbridgefile.h"
#include "modules/common/mcn.h"
#include "modules/pellith/proto_lockdown.h"

namespace proto {

namespace {

constexpr const char *kFailed = "%1zUnable to write wrappers for PROC option BRIDGEFILE.";

EFNBRTYPE brType(const Item &t) {
    EFNBRTYPE b{};
    b.code = t.type;
    b.mod = t.mod[0];
    b.kind = t.mod[1];
    b.dim1 = t.dim1;
    return b;
}

// Opens the file for writing when the lock-down rules admit its path; no
// symbolic link is followed.  -1 on refusal or failure.
int openChecked(const std::string &path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char real[PATH_MAX];
    if (base.empty() || !realpath(dir.c_str(), real)) return -1;
    const std::string canon = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + base;
    const std::u32string wide = qk_utf8_to_wide(canon.data(), canon.size());
    QKHandle *h = Exported_QKHandle;
    QKJournalParams jp{};
    jp.size = sizeof jp;
    QKJournal *jnl = h && h->createJournal
                         ? h->createJournal(h, &jp, nullptr, reinterpret_cast<const QKChar *>(U"BRIDGEWRAP"))
                         : nullptr;
    JobLockDown policy;
    const int allowed = cmpLockDownPath(policy.policy(), jnl, reinterpret_cast<const QKChar *>(wide.data()),
                                        static_cast<int64_t>(wide.size()));
    if (jnl) jnl->destroy(jnl);
    if (!allowed) return -1;
    return ::open(canon.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool writeAll(int fd, const std::string &t) {
    size_t done = 0;
    while (done < t.size()) {
        ssize_t k = ::write(fd, t.data() + done, t.size() - done);
        if (k <= 0) return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

}  // namespace

int proto_writebridge(const State &s) {
    if (s.opt.bridgefile.empty()) {
        hostLogMessage(kFailed);
        return 1;
    }
    // The generator's records: names and arguments point into the step's
    // declarations, which outlive the call.
    std::vector<const Decl *> bridged;
    for (const Decl *f : s.listOrder())
        if (f->bridge && !f->global) bridged.push_back(f);
    std::vector<std::vector<EFNBRARG>> args(bridged.size());
    std::vector<EFNBRFUNC> funcs(bridged.size());
    for (size_t k = 0; k < bridged.size(); k++) {
        const Decl &f = *bridged[k];
        for (const Item &a : f.items)
            args[k].push_back({a.name.c_str(), static_cast<int32_t>(a.name.size()), brType(a)});
        funcs[k] = EFNBRFUNC{f.name.c_str(), static_cast<int32_t>(f.name.size()), 1, brType(f.ret),
                             static_cast<int32_t>(args[k].size()), 0, args[k].data()};
    }
    QKHandle *h = Exported_QKHandle;
    QKJournalParams jp{};
    jp.size = sizeof jp;
    QKJournal *jnl = h && h->createJournal
                         ? h->createJournal(h, &jp, nullptr, reinterpret_cast<const QKChar *>(U"PROTO"))
                         : nullptr;
    char *text = nullptr;
    int64_t len = 0;
    const int rc = efn_bridgetext(jnl, funcs.data(), static_cast<int64_t>(funcs.size()), s.opt.catchsignals, &text,
                                  &len);
    if (jnl) jnl->destroy(jnl);
    if (rc != 0) {
        std::free(text);
        hostLogMessage(kFailed);
        return 1;
    }
    const int fd = openChecked(s.opt.bridgefile);
    if (fd < 0) {
        std::free(text);
        hostLogMessage("%1zUnable to write to bridge file.");
        return 1;
    }
    bool failed = !writeAll(fd, std::string(text, static_cast<size_t>(len)));
    std::free(text);
    if (::close(fd) != 0) failed = true;
    if (failed) hostLogMessage(kFailed);
    return failed ? 1 : 0;
}

}  // namespace proto
