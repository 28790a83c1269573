// proto_test.cpp - the compile test of a prototype package with external C
// source: the whole package (standard prototypes, constants, enumerations,
// structures, typedefs, every prototype, every EXTERNC block) is compiled
// in memory by the kernel's compiler "qkcg"; a failure lists the
// compiler's diagnostics between messages 673/37 and 673/38, and every
// function given source must be defined by it (673/31).
//
// The test only compiles: nothing of the unit runs.  Functions that have no
// source are looked up in the step's LINK modules (loaded for the test
// under PROTOLIBS=, unloaded after it) and bound to the address found; one
// that no module has is reported (673/35).  Without external C source the
// test only looks the functions up: a missing one is reported and the
// package is still stored.
#include "modules/pellith/proto_test.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "external/cmpimc.h"
#include "external/efnmodel.h"
#include "modules/common/mcn.h"
#include "modules/pellith/proto_actions.h"
#include "modules/pellith/proto_link.h"

namespace proto {

namespace {

// The text of the standard prototypes and the addresses they bind.
bool standard(CMPIMC *imc, std::string &text) {
    using D1 = double (*)(double);
    using D2 = double (*)(double, double);
    struct Fn {
        const char *proto, *name;
        void *addr;
    };
    const Fn fns[] = {
        {"double sin(double);", "sin", reinterpret_cast<void *>(static_cast<D1>(std::sin))},
        {"double cos(double);", "cos", reinterpret_cast<void *>(static_cast<D1>(std::cos))},
        {"double tan(double);", "tan", reinterpret_cast<void *>(static_cast<D1>(std::tan))},
        {"double atan(double);", "atan", reinterpret_cast<void *>(static_cast<D1>(std::atan))},
        {"double atan2(double,double);", "atan2", reinterpret_cast<void *>(static_cast<D2>(std::atan2))},
        {"double exp(double);", "exp", reinterpret_cast<void *>(static_cast<D1>(std::exp))},
        {"double log(double);", "log", reinterpret_cast<void *>(static_cast<D1>(std::log))},
        {"double log10(double);", "log10", reinterpret_cast<void *>(static_cast<D1>(std::log10))},
        {"double pow(double,double);", "pow", reinterpret_cast<void *>(static_cast<D2>(std::pow))},
        {"double sqrt(double);", "sqrt", reinterpret_cast<void *>(static_cast<D1>(std::sqrt))},
        {"double ceil(double);", "ceil", reinterpret_cast<void *>(static_cast<D1>(std::ceil))},
        {"double floor(double);", "floor", reinterpret_cast<void *>(static_cast<D1>(std::floor))},
        {"double fabs(double);", "fabs", reinterpret_cast<void *>(static_cast<D1>(std::fabs))},
        {"double fmod(double,double);", "fmod", reinterpret_cast<void *>(static_cast<D2>(std::fmod))},
        {"void *malloc(size_t);", "malloc", reinterpret_cast<void *>(&std::malloc)},
        {"void free(void *);", "free", reinterpret_cast<void *>(&std::free)},
    };
    text += "\n\n/*----- stdlib prototypes -----*/\n";
    for (const Fn &f : fns) {
        text += f.proto;
        text += "\n";
        if (imc->cg->bindSymbol(imc->unit, f.name, f.addr) != 0) return false;
    }
    return true;
}

std::string packageText(const State &s) {
    std::string t;
    for (const Define &d : s.defines)
        t += "#define " + d.name + " " + (d.kind == 1 ? std::to_string(d.num) : d.str) + "\n";
    for (const Decl &e : s.enums) {
        t += "\n\nenum " + e.name + " { ";
        for (size_t i = 0; i < e.items.size(); i++)
            t += e.items[i].name + "=" + std::to_string(e.items[i].value) + (i + 1 < e.items.size() ? ", " : " ");
        t += "};\n";
    }
    t += "\n\n";
    for (const Decl &st : s.structs)
        for (const std::string &l : structText(st, s.opt.pack)) t += l + "\n";
    for (const Item &td : s.typedefs) {
        if (s.enumTable.find(td.name, s.enums) >= 0) {
            t += "typedef enum " + td.name + " " + td.name + ";\n";
            continue;
        }
        Item base = td;
        t += "typedef " + typeText(base, true) + " " + td.name + ";\n";
    }
    return t;
}

// The compiler's messages of a unit that did not compile, between 673/37
// and 673/38, after 673/39.
void reportCompileFailure(CMPIMC *imc) {
    msg(39);
    msg(37);
    const char *log = imc->cg->errorText ? imc->cg->errorText(imc->unit) : nullptr;
    std::string all = log ? log : "";
    size_t at = 0;
    while (at < all.size()) {
        size_t nl = all.find('\n', at);
        std::string line = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty()) hostLogMessage("%s", line.c_str());
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    msg(38);
}

// A compile handle in a pool of its own; both null when either cannot be
// made.
struct Unit {
    QKPool *pool = nullptr;
    CMPIMC *imc = nullptr;
    Unit() {
        QKHandle *h = Exported_QKHandle;
        QKPoolParams pp{};
        pp.size = sizeof pp;
        pool = h && h->createPool ? h->createPool(h, &pp, nullptr, reinterpret_cast<const QKChar *>(U"CMPEFNC")) : nullptr;
        imc = pool ? cmpimcLoad(pool, nullptr) : nullptr;
    }
    ~Unit() {
        if (imc) cmpimcDestroy(imc);
        if (pool) pool->destroy(pool);
    }
    Unit(const Unit &) = delete;
    Unit &operator=(const Unit &) = delete;
};

}  // namespace

int proto_layouttest(const State &s) {
    if (s.structs.empty()) return 0;
    // Every member by the name a program's layout routine reaches it by
    // (external/efnstruct.cpp): a member the structure text lost, or put
    // in another block, does not compile here rather than in every program
    // that uses the package.
    std::string text = packageText(s) + "\n\nvoid proto_layout(void) {\n";
    for (const Decl &st : s.structs)
        for (const Item &m : st.items)
            text += "  (void)&((struct " + st.name + " *)0)->" + m.name + ";\n";
    text += "}\n";
    Unit u;
    if (!u.imc) return -1;
    if (u.imc->cg->addText(u.imc->unit, 1, text.data(), static_cast<ptrdiff_t>(text.size())) != 0) return -1;
    if (cmpimcCompile(u.imc, -1, "PROTO") != 0) {
        reportCompileFailure(u.imc);
        return 1;
    }
    return 0;
}

int proto_compiletest(State &s) {
    const std::vector<const Decl *> order = s.listOrder();
    if (!s.externcPresent) {
        loadLinks(s);
        for (const Decl *f : order)
            if (!f->global && f->source.empty()) proto_decorate(s, *f);
        unloadLinks(s);
        return 0;
    }
    QKHandle *h = Exported_QKHandle;
    QKPoolParams pp{};
    pp.size = sizeof pp;
    QKPool *pool = h && h->createPool ? h->createPool(h, &pp, nullptr, reinterpret_cast<const QKChar *>(U"CMPEFNC")) : nullptr;
    CMPIMC *imc = pool ? cmpimcLoad(pool, nullptr) : nullptr;
    if (!imc) {
        if (pool) pool->destroy(pool);
        return -1;
    }
    int status = 0;
    std::string text;
    // The kernel-extension declarations come first in the unit, as in a
    // program's.
    if (!standard(imc, text) || efn_qkextlibs(imc) != 0) status = -1;
    text += packageText(s);
    text += "\n\n";
    loadLinks(s);
    for (const Decl *f : order) {
        if (!f->global) {
            for (const std::string &l : f->proto) text += l + "\n";
            if (f->source.empty()) {
                void *addr = proto_decorate(s, *f);
                if (!addr) {
                    if (status == 0) status = 2;
                } else if (imc->cg->bindSymbol(imc->unit, f->name.c_str(), addr) != 0) {
                    status = -1;
                }
            }
        } else {
            text += "\n\n";
            for (const std::string &l : f->source) text += l + "\n";
        }
    }
    for (const Decl *f : order) {
        if (f->global) continue;
        text += "\n\n";
        for (const std::string &l : f->source) text += l + "\n";
    }
    if (status == 0 && imc->cg->addText(imc->unit, 1, text.data(), static_cast<ptrdiff_t>(text.size())) != 0)
        status = -1;
    if (status == 0 && cmpimcCompile(imc, -1, "PROTO") != 0) {
        status = 1;
        reportCompileFailure(imc);
    }
    if (status == 0) {
        for (const Decl *f : order) {
            if (f->global || f->source.empty()) continue;
            if (!imc->image || !imc->cg->findSymbol(imc->image, f->name.c_str())) {
                msg(31, f->name);
                status = 2;
            }
        }
    }
    cmpimcDestroy(imc);
    pool->destroy(pool);
    unloadLinks(s);
    return status;
}

}  // namespace proto
