// fnmodule.cpp - function modules (qkfnmod.h): loading a module of kind 1
// for the function library, its registration, and the argument services of
// its callables (sub-table 242):
//
//   242/16 hostArgsGet(call, list, min, max, int32_t *count, kind, place1, place2, ...)
//   242/24 hostArgSetNumber(call, index, double value, flags)
//   242/25 hostArgSetText(call, index, text, length)
//
// The arguments are the compiled program's parameter block (FNCPAR, mirrored
// in qkefnc_impl.h): numbers by the address of the caller's variable,
// characters by its character value, so the set services write into the
// caller's variables.  Constants are never written.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>

#include "kernel/ext/qkefnc/qkefnc_impl.h"
#include "kernel/proc/proc.h"
#include "qkfnmod.h"

namespace qkk {

namespace {

using qkefnc::Par;
using qkefnc::XStr;

Par *paramsOf(void *call) {
    auto *c = static_cast<QKFnCall *>(call);
    return c ? static_cast<Par *>(c->params) : nullptr;
}

bool isChar(const Par *p, long i) { return (p->par[i].type & (qkefnc::kParChar | qkefnc::kParVarchar)) != 0; }
bool isConst(const Par *p, long i) { return (p->par[i].type & qkefnc::kParConst) != 0; }

QKStatus argsGet(void *call, void *, int min, int max, int32_t *count, ...) {
    Par *p = paramsOf(call);
    if (!p) return QK_E_INVALIDARG;
    const long n = qkefnc::argc(p);
    if (count) *count = static_cast<int32_t>(n);
    if (n < min || n > max) return QK_E_INVALIDARG;
    va_list ap;
    va_start(ap, count);
    QKStatus rc = 0;
    for (long i = 1; i <= max; i++) {
        const int kind = va_arg(ap, int);
        void *place1 = va_arg(ap, void *);
        void *place2 = va_arg(ap, void *);
        if (i > n) continue;
        if (kind == QKFN_ARG_CHAR) {
            if (!isChar(p, i)) {
                rc = QK_E_INVALIDARG;
                break;
            }
            const std::string_view t = qkefnc::text(p, i);
            // A fixed-length value carries its trailing blanks: the text is
            // the value without them.
            size_t len = t.size();
            while (len > 0 && t[len - 1] == ' ') len--;
            if (place1) *static_cast<const char **>(place1) = t.data() ? t.data() : "";
            if (place2) *static_cast<int32_t *>(place2) = static_cast<int32_t>(len);
        } else if (kind == QKFN_ARG_NUMIO || kind == QKFN_ARG_NUMOUT) {
            if (isChar(p, i)) {
                rc = QK_E_INVALIDARG;
                break;
            }
            if (kind == QKFN_ARG_NUMIO) {
                const double v = qkefnc::num(p, i);
                const bool miss = std::isnan(v);
                int32_t iv = 0;
                if (!miss) iv = v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(v);
                if (place1) *static_cast<int32_t *>(place1) = iv;
                if (place2) *static_cast<uint8_t *>(place2) = miss ? 1 : 0;
            }
        } else {
            rc = QK_E_INVALIDARG;
            break;
        }
    }
    va_end(ap);
    return rc;
}

QKStatus argSetNumber(void *call, int64_t index, double value, int) {
    Par *p = paramsOf(call);
    if (!p) return QK_E_INVALIDARG;
    const int64_t i = index - 1;
    if (i < 1 || i > qkefnc::argc(p) || isChar(p, i) || isConst(p, i)) return 0;
    if (double *d = p->par[i].loc.floc) *d = value;
    return 0;
}

QKStatus argSetText(void *call, int64_t index, const char *text, int64_t length) {
    Par *p = paramsOf(call);
    if (!p) return QK_E_INVALIDARG;
    const int64_t i = index - 1;
    if (i < 1 || i > qkefnc::argc(p) || !isChar(p, i) || isConst(p, i)) return 0;
    XStr *x = p->par[i].loc.tloc;
    if (!x || !x->data) return 0;
    return qkefnc::setresult(x, std::string_view(text ? text : "", text && length > 0 ? static_cast<size_t>(length) : 0));
}

struct FnSet {
    std::vector<void *> callables;
    bool tried = false;
};
std::mutex fnSetsMu;
std::map<std::string, FnSet> fnSets; // by module name, for the process

} // namespace

void *procFnModuleCallable(QKHandle *h, const char *module, int position) {
    if (!h || !module || position < 0) return nullptr;
    std::lock_guard g(fnSetsMu);
    FnSet &set = fnSets[module];
    if (!set.tried) {
        set.tried = true;
        Kernel *k = K(h);
        ProcState *ps = k ? procState(k) : nullptr;
        bool absent = false;
        ProcModule *m = ps ? procLoadModule(ps, module, &absent) : nullptr;
        if (!m || m->table->kind != QK_MODULE_KIND_SERVICE) return nullptr;
        QKFnSetRequest req{};
        auto handler = reinterpret_cast<QKModuleHandler>(m->table->handler);
        const intptr_t rc = handler(reinterpret_cast<void *>(1), &req, nullptr, nullptr);
        // The block comes from the host pool (the handler allocates it
        // there) and is the kernel's once registered: copied, then given back.
        auto giveBack = [&] {
            if (req.block) ps->pool.free(&ps->pool, req.block);
        };
        if (rc != 0 || req.status != 0 || !req.block || req.count <= 0) {
            giveBack();
            return nullptr;
        }
        set.callables.assign(req.block, req.block + req.count);
        giveBack();
    }
    return static_cast<size_t>(position) < set.callables.size() ? set.callables[static_cast<size_t>(position)] : nullptr;
}

const std::vector<SlotEntry> &procFnModuleEntries() {
    static const std::vector<SlotEntry> e = {
        slot(242, 16, argsGet),
        slot(242, 24, argSetNumber),
        slot(242, 25, argSetText),
    };
    return e;
}

} // namespace qkk
