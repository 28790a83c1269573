// cmpprotohdr.cpp - headers-only loads of prototype packages into a state
// of the caller's own (cmpprotohdr.h).
//
// The libraries are read as a compile reads them (the rows of owner PROTO
// of the library's data set, else the DOVA32 documents of the catalog of
// its name), with the state's skip flag set, so the readers take package
// headers and their load modules and no declarations.  No compiler is
// involved: the modules are bound after the reads, the way a state taken
// over from an earlier step has its modules bound again.
#include "modules/morvane/proto/cmpprotohdr.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/client/qkclient.h"
#include "dataset/cmpdsx.h"
#include "modules/morvane/library/cmplibopt.h"
#include "modules/morvane/mcnhost.h"
#include "modules/morvane/proto/cmpprotodoc.h"
#include "store/cmpxml.h"
#include "store/efnrows.h"

namespace {

constexpr int kNoMem = 1016;
constexpr int kNoPool = 1;

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool holds(const EFNSTATE *st, const std::string &origin) {
    for (const EFNPKG *k = st->pkgs; k; k = k->next)
        if (origin.compare(0, std::string::npos, k->origin, strnlen(k->origin, sizeof k->origin)) == 0) return true;
    return false;
}

enum class Form { Absent, Loaded, Failed };

// The rows of owner PROTO of the data set LIB.MEMBER into st.
Form readRows(EFNSTATE *st, const std::string &lib, const std::string &member) {
    const std::string name = lib + "." + member;
    CMPDSX desc{};
    desc.keycol = -1;
    if (cmpdsx_setDSName(&desc, name.data(), static_cast<int64_t>(name.size())) != 0) return Form::Absent;
    int status = 0;
    CMPXML *x = cmpxml_open(&desc, CMPDSX_READ, nullptr, 0, "\"Owner\" = 'PROTO'", &status);
    if (!x) return status == CMPDSX_NOTFOUND || status == CMPDSX_INUSE ? Form::Absent : Form::Failed;
    Form form = Form::Absent;
    const int first = cmpxml_readRecord(x);
    if (first == 0) {
        form = cmpxml_rewind(x) == 0 && efn_readPackagesInto(nullptr, st, x, nullptr, nullptr) == 0 ? Form::Loaded
                                                                                                     : Form::Failed;
    } else if (first != CMPDSX_END) {
        form = Form::Failed;
    }
    cmpxml_cleanup(x);
    return form;
}

// Binds the load modules the reads named, unless the state keeps their
// names only.
struct BindAtEnd {
    EFNSTATE *st;
    ~BindAtEnd() {
        if (!st->noload) cmpproto_reloadmodules(st, nullptr);
    }
};

}  // namespace

extern "C" {

int cmpproto_loadheaders(CMPLIBDESC **names, int64_t count, QKPool *pool, CMPPROTOHDRS **holder) {
    if (count <= 0) return 0;
    if (!holder || !pool) return kNoMem;
    if (!*holder) {
        *holder = static_cast<CMPPROTOHDRS *>(pool->alloc(pool, sizeof(CMPPROTOHDRS), QK_ZEROFILL));
        if (!*holder) return kNoMem;
        (*holder)->pool = pool;
    }
    CMPPROTOHDRS *h = *holder;
    EFNSTATE *st = &h->state;
    st->skip = 1;
    st->quiet = mcn_option_switch("GENERIC") == 1 ? 1 : 0;
    if (!st->pool) {
        QKHandle *k = Exported_QKHandle;
        QKPoolParams params{};
        params.size = sizeof params;
        st->pool = k && k->createPool ? k->createPool(k, &params, nullptr, U"CMPEFNC") : nullptr;
        if (!st->pool) return kNoPool;
        st->poolword = st->pool;
    }
    // _NOLOADEXTERNC_ on the CMPLIB option: the modules are named, none bound.
    CMPLIBOPTS opts{};
    cmplibopt_parse(&opts, st->pool);
    st->noload = opts.noloadexternc;
    const bool xmlonly = cmpxml_getGlobalOption() == 2;
    BindAtEnd bind{st};
    std::vector<std::string> seen;
    for (int64_t i = 0; i < count; i++) {
        const CMPLIBDESC *d = names ? names[i] : nullptr;
        const std::string_view text = d && d->name && d->len > 0 ? std::string_view(d->name, static_cast<size_t>(d->len))
                                                                 : std::string_view();
        // LIB.MEMBER; without a second level the load ends here.
        const size_t dot = text.find('.');
        if (dot == std::string_view::npos) return 0;
        std::string_view second = text.substr(dot + 1);
        second = second.substr(0, second.find('.'));
        const std::string lib = upper(trimmed(text.substr(0, dot))), member = trimmed(second);
        if (lib.empty() || member.empty() || lib.size() > 8 || member.size() > 32) return 0;
        // A library named twice is read once: one whose rows failed (it
        // adds no package) is not reported twice either.
        const std::string origin = upper(lib + "." + member);
        if (holds(st, origin) || std::find(seen.begin(), seen.end(), origin) != seen.end()) continue;
        seen.push_back(origin);
        const Form form = readRows(st, lib, member);
        if (form == Form::Failed) {
            cmpproto_readfailnote(lib.data(), static_cast<int64_t>(lib.size()), member.data(),
                                  static_cast<int64_t>(member.size()));
            continue;
        }
        if (form == Form::Loaded || xmlonly) continue;
        if (const int rc = efn_readLegacyInto(st, &h->docctx, lib.data(), static_cast<int64_t>(lib.size()),
                                              member.data(), static_cast<int64_t>(member.size())))
            return rc;
    }
    return 0;
}

void cmpproto_freeheaders(CMPPROTOHDRS **holder) {
    if (!holder || !*holder) return;
    CMPPROTOHDRS *h = *holder;
    efnterm(&h->state);
    if (h->state.pool) h->state.pool->destroy(h->state.pool);
    if (h->pool) h->pool->free(h->pool, h);
    *holder = nullptr;
}

}  // extern "C"
