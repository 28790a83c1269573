// qivload.cpp - component instances for clients (qkdravoc.h): the object
// model loads the component's module, has it build its class data
// (DRAVOCU_MAIN with the monitor), registers the component's metadata,
// asks the class data for the class object and the class object for an
// instance, and hands the client the instance's plain interface.
#include <cstring>
#include <mutex>

#include "kernel/proc/proc.h"
#include "qkdravoc.h"
#include "qkqiv.h"

namespace qkk {
namespace {

// The class data records (the component's module stays loaded for the
// process): class data words 0 (class object), 504 (new instance); class
// object word 48 (the client interface maker).
// Each is called by the type the component defines it with (qkqiv.h).
using InitFn = QKQivInitClassObject *;
using NewFn = QKQivClassNew *;
using ClientFn = QKQivClientMaker *;

const QKQivMetaEntry kMeta[1] = {{10, QKDRAVOC_CLASS_ID, 1, 0, "5d1a7c20-4391-4e2b-9f06-d37128c40e55",
                             "5d1a7c21-4391-4e2b-9f06-d37128c40e56"}};
const QKQivMetaList kMetaList = {1, kMeta};

std::mutex classMu;
void *classObject = nullptr;

}  // namespace
}  // namespace qkk

extern "C" QKSubroutines *qkSubroutinesNew(QKHandle *h, QKStatus *why) {
    using namespace qkk;
    QKStatus dummy = 0;
    if (!why) why = &dummy;
    *why = 0;
    QKQivMonitor *m = qkQivMonitor(h);
    if (!m) {
        *why = QK_E_NOMEM;
        return nullptr;
    }
    std::lock_guard g(classMu);
    if (!classObject) {
        ProcState *ps = procState(K(h));
        bool absent = false;
        ProcModule *mod = ps ? procLoadModule(ps, "dravoc", &absent) : nullptr;
        if (!mod || mod->table->kind != QK_MODULE_KIND_SERVICE) {
            *why = QK_E_NOTSUPPORTED;
            return nullptr;
        }
        QKQivClassReq req{m, nullptr};
        auto handler = reinterpret_cast<QKModuleHandler>(mod->table->handler);
        const intptr_t st = handler(&req, nullptr, nullptr, nullptr);
        if (st != 0 || !req.classData) {
            *why = st ? static_cast<QKStatus>(st) : QK_E_NOTSUPPORTED;
            return nullptr;
        }
        m->anchorSet(m, "__QIV_METADATA", 0, const_cast<QKQivMetaList *>(&kMetaList));
        auto init = reinterpret_cast<InitFn>(static_cast<void **>(req.classData)[0]);
        const int32_t rc = init(req.classData, m, &classObject, nullptr);
        if (rc != 0 || !classObject) {
            *why = static_cast<QKStatus>(rc ? rc : QK_E_NOTSUPPORTED);
            classObject = nullptr;
            return nullptr;
        }
    }
    void *classData = static_cast<void **>(classObject)[136 / 8];
    auto make = reinterpret_cast<NewFn>(static_cast<void **>(classData)[504 / 8]);
    QKQivCallCtx ctx;
    m->ctxInit(m, &ctx);
    QKQivInstance *in = nullptr;
    const int32_t rc = make(classObject, &ctx, &in);
    if (rc != 0 || !in) {
        *why = static_cast<QKStatus>(rc ? rc : QK_E_NOMEM);
        return nullptr;
    }
    auto client = reinterpret_cast<ClientFn>(static_cast<void **>(classObject)[48 / 8]);
    auto *s = client ? static_cast<QKSubroutines *>(client(classObject, in)) : nullptr;
    if (!s) *why = QK_E_NOMEM;
    return s;
}
