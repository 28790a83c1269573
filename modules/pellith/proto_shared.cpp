// proto_shared.cpp - the step's structures against the other packages of
// its data set (contract in proto_shared.h).  The other packages are read
// as a compile reads them, into a state of this check's own (no compiler,
// no load module bound), and their structures' StrText lines compared with
// the text the step would store: both are written from the members, so
// alike declarations give the same lines.
#include "modules/pellith/proto_shared.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "base/client/qkclient.h"
#include "dataset/cmpdsx.h"
#include "external/efnmodel.h"
#include "modules/common/mcn.h"
#include "store/cmpxml.h"
#include "store/efnrows.h"

namespace proto {

namespace {

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Every package of the rows but the one being stored.
int otherPackage(void *arg, const char *key, int64_t len) {
    const auto *own = static_cast<const std::string *>(arg);
    return !(static_cast<size_t>(len) == own->size() && strncasecmp(key, own->data(), own->size()) == 0);
}

struct OwnPool {
    QKPool *pool = nullptr;
    ~OwnPool() {
        if (pool) pool->destroy(pool);
    }
};

}  // namespace

int proto_sharedstructs(const State &s, const std::string &dataset, const std::string &package) {
    if (s.structs.empty()) return 0;
    CMPDSX desc{};
    desc.keycol = -1;
    if (cmpdsx_setDSName(&desc, dataset.data(), static_cast<int64_t>(dataset.size())) != 0) return 0;
    int status = 0;
    CMPXML *x = cmpxml_open(&desc, CMPDSX_READ, nullptr, 0, "\"Owner\" = 'PROTO'", &status);
    if (!x) return 0;
    OwnPool own;
    QKHandle *k = Exported_QKHandle;
    QKPoolParams params{};
    params.size = sizeof params;
    own.pool = k && k->createPool ? k->createPool(k, &params, nullptr, U"PROTOSHARED") : nullptr;
    EFNSTATE st{};
    st.pool = own.pool;
    st.poolword = own.pool;
    st.noload = 1;
    st.quiet = 1;
    const bool read = own.pool && cmpxml_readRecord(x) == 0 && cmpxml_rewind(x) == 0 &&
                      efn_readPackagesInto(nullptr, &st, x, otherPackage, const_cast<std::string *>(&package)) == 0;
    cmpxml_cleanup(x);
    if (!read) return 0;
    int rc = 0;
    std::vector<std::string> reported;  // one ERROR a structure, naming the first package that differs
    for (const EFNDECL *e = st.structs; e; e = e->next) {
        const std::string name = efn_text(e->name);
        for (const Decl &d : s.structs) {
            if (d.name != name || std::find(reported.begin(), reported.end(), name) != reported.end()) continue;
            const std::vector<std::string> mine = d.stored.empty() ? structText(d, s.opt.pack) : d.stored;
            bool alike = static_cast<int32_t>(mine.size()) == e->nproto;
            for (int32_t i = 0; alike && i < e->nproto; i++) alike = mine[static_cast<size_t>(i)] == efn_text(e->proto[i]);
            if (alike) continue;
            const EFNPKG *p = e->hdr ? e->hdr->pkg : nullptr;
            const std::string other = upper(dataset + "." + (p ? std::string(p->name, p->namelen > 0 ? p->namelen : 0) : "?"));
            const std::string ours = upper(dataset + "." + package);
            hostLogMessage("%1zThe structure %.*s of the prototype package %.*s differs from the structure %.*s of the "
                           "package %.*s: packages used together must declare a structure alike.",
                           static_cast<int>(name.size()), name.data(), static_cast<int>(ours.size()), ours.data(),
                           static_cast<int>(name.size()), name.data(), static_cast<int>(other.size()), other.data());
            reported.push_back(name);
            rc = 1;
        }
    }
    return rc;
}

}  // namespace proto
