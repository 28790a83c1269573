// proto_handler.cpp - the PROTO procedure: one step of declaring C
// functions, structures, enumerations and constants, test-compiling their
// external C source and storing them as a prototype package.
//
// The step's state is made here and deleted by the step's clean-up hook:
// a nonzero return code (39/4) leaves the handler without returning, so no
// object with a destructor lives in the handler's frame across it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "base/client/qkclient.h"
#include "front/quelix.h"
#include "modules/common/mcn.h"
#include "modules/pellith/proto_actions.h"
#include "modules/pellith/proto_bridge.h"
#include "modules/pellith/proto_convert.h"
#include "modules/pellith/proto_parse.h"
#include "modules/pellith/proto_rows.h"
#include "modules/pellith/proto_shared.h"
#include "modules/pellith/proto_test.h"
#include "qkcodec.h"
#include "qkproc.h"
#include "store/cmpxml.h"

namespace {

using proto::State;

constexpr int kRcOk = 0, kRcError = 3000, kRcNoMemory = 1016;

void cleanup(void *state) { delete static_cast<State *>(state); }

intptr_t endStep(int code) {
    hostSetReturnCode(code, 0, 0);
    return 0;
}

std::string lower(std::string t) {
    for (char &c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

std::string upper(std::string t) {
    for (char &c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
}

// The step's statements from the kernel's scanner; OPTIONS statements
// inside the step are applied as they come.
bool readStatements(std::vector<proto::StepStatement> &out) {
    void *scanner = reinterpret_cast<void *>(hostSvc40_137());
    if (!scanner) return false;
    for (;;) {
        QKProcStmtOut st{};
        const int kind = static_cast<int>(hostSvc40_189(scanner, &st));
        if (kind == QKPROC_STMT_END) break;
        if (kind == QKPROC_STMT_OPTIONS) {
            hostSvc40_250(scanner, &st);
            continue;
        }
        out.push_back(proto::StepStatement{std::string(st.text ? st.text : "", static_cast<size_t>(st.length)), st.line,
                                           st.column});
    }
    return true;
}

// The kernel's text codec, for the external C rows of a package written
// with ENCRYPT or HIDE (the store of this module's build has no other).
int64_t textCodec(const char *in, int64_t n, int direction, char *out, int64_t *outlen) {
    static const uint32_t kVersion = QKCODEC_VERSION, kReserved = 0;
    if (!mcn_hostvec) return QK_E_NOTSUPPORTED;
    return hostTextCodec(&kVersion, &kReserved, in, n, int32_t{direction}, out, outlen);
}

// Tells the library that the data set LIB.MEMBER was rewritten: what its
// function-library containers keep of the library (the prototype packages
// a step read) is not used again.
void libraryRewritten(const std::string &dataset) {
    const size_t dot = dataset.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 8) return;
    QKHandle *h = Exported_QKHandle;
    auto *iface = h && h->loadExtension ? static_cast<QUELIXIFACE *>(h->loadExtension(h, U"quelix", 6, nullptr)) : nullptr;
    if (!iface) return;
    char libref[8];
    std::memset(libref, ' ', sizeof libref);
    std::memcpy(libref, dataset.data(), dot);
    const std::string member = dataset.substr(dot + 1);
    CMPNAMEDESC desc{};
    desc.len = static_cast<int32_t>(member.size());
    desc.text = member.c_str();
    if (iface->libraryChanged) iface->libraryChanged(iface, libref, &desc);
    if (iface->hdr.release) iface->hdr.release(iface);
}

// Writes the package's rows under the key of its name and reports it.
int storePackage(State &s, const std::string &dataset, const std::string &package, const std::string &full) {
    if (proto::proto_writepackage(s, dataset, package, s.opt.label) != 0) return 1;
    libraryRewritten(dataset);
    proto::msg(33, upper(full));
    return 0;
}

// The step after its set-up: the return code it ends with.
int runStep(State &st, McnProcWork *work) {
    State *s = &st;
    {
        std::vector<proto::StepStatement> stmts;
        if (!readStatements(stmts)) return kRcError;
        if (int rc = proto::parseStep(*s, stmts); rc != 0) return rc;
    }
    work->stmtRc = s->stmtRc;
    if (s->stmtRc) return s->stmtRc;

    // PACKAGE=: lib.ds.pkg, or ds.pkg in WORK.
    std::string full, dataset, package;
    if (s->opt.package.empty()) {
        proto::msg(1465);
    } else {
        const int levels = 1 + static_cast<int>(std::count(s->opt.package.begin(), s->opt.package.end(), '.'));
        if (levels == 3)
            full = s->opt.package;
        else if (levels == 2)
            full = "work." + s->opt.package;
        else {
            proto::msg(24, s->opt.package);
            return kRcError;
        }
        full = lower(full);
        const size_t dot = full.rfind('.');
        dataset = full.substr(0, dot);
        package = full.substr(dot + 1);
    }
    if (s->opt.debug) {
        hostLogMessage("*** PROC PROTO DEBUG INFORMATION: ***");
        hostLogMessage("Number of functions %i", static_cast<int>(s->functions.size()));
        hostLogMessage("Number of links specified %i", static_cast<int>(s->links.size()));
        hostLogMessage("Package name %.*s", static_cast<int>(package.size()), package.c_str());
        hostLogMessage("Libname name %.*s", static_cast<int>(full.size()), full.c_str());
    }
    if (s->opt.stdcall) proto::msg(484);
    if (s->opt.pack) proto::msg(485, s->opt.pack);
    for (proto::Decl &f : s->functions)
        if (!f.global) f.proto = proto::prototypeLines(f, s->opt.stdcall);

    int status = 0;
    if (!s->opt.bridgefile.empty()) {
        hostLogMessage("%2zSkipping compile test since PROC option BRIDGEFILE= is specified.");
    } else {
        status = proto::proto_compiletest(*s);
    }
    if (status == 0 && proto::proto_layouttest(*s) != 0) status = 1;
    // The package is stored last: a step that fails before (its test, its
    // bridge file) stores nothing and the package stored before stays.
    if (status == 0 && !s->opt.bridgefile.empty() && proto::proto_writebridge(*s) != 0) status = 1;
    // A structure another package of the data set declares otherwise
    // would make the two unusable together: the package is not stored.
    if (status == 0 && !package.empty() && proto::proto_sharedstructs(*s, dataset, package) != 0) status = 1;
    if (status == 0 && !package.empty() && storePackage(*s, dataset, package, full) != 0) status = 1;
    proto::proto_convert(*s);
    // A package that failed its test or its store, or a bridge file that
    // could not be written, is a failed step.
    return status == 0 ? kRcOk : kRcError;
}

}  // namespace

extern "C" intptr_t proto_handler(void *a, void *b, void *c, void *d) {
    McnProcWork *work = mcn_procinit(a, b, c, d);
    if (!work) return endStep(kRcNoMemory);
    Exported_QKHandle = mcn_khandle;
    cmpxml_setCodec(textCodec);
    auto *s = new (std::nothrow) State;
    if (!s) {
        proto::msg(32);
        return endStep(kRcNoMemory);
    }
    if (hostCleanupRegister(reinterpret_cast<void *>(&cleanup), s) != 0) {
        delete s;
        return endStep(kRcNoMemory);
    }
    std::memcpy(work->procName, "PROTO   ", 8);
    work->state = s;
    // Every object of the step's work is gone when runStep returns: the
    // step end below leaves this frame without unwinding it.
    return endStep(runStep(*s, work));
}

MCN_MODULE("pellith ", proto_handler, QK_MODULE_KIND_PROCEDURE, 0x0101);
