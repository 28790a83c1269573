// Kernel extensions for package C source: the declarations of
// qkExtensionLoad and qksDestroy and their run-time routines, through which
// a package function loads a kernel extension by name and gives it back.
#include <atomic>
#include <cstring>

#include "external/cmpimc.h"
#include "external/efnmodel.h"
#include "qkkernel.h"

namespace {

// The kernel the compiled programs run under (one per process).
std::atomic<QKHandle *> g_kernel{nullptr};

constexpr int kNameMax = 32;

bool line(CMPIMC *imc, const char *text) {
    return imc->cg->addText(imc->unit, 1, text, -1) == QK_OK;
}

}  // namespace

extern "C" {

// An extension loaded by its name (at most 32 characters), or null.
void *qkExtensionLoadCmp(const char *name, int len) {
    QKHandle *qk = g_kernel.load(std::memory_order_acquire);
    if (!qk || !qk->loadExtension || !name || len <= 0 || len > kNameMax) return nullptr;
    QKChar wide[kNameMax];
    for (int i = 0; i < len; i++) wide[i] = static_cast<QKChar>(static_cast<unsigned char>(name[i]));
    return qk->loadExtension(qk, wide, static_cast<size_t>(len), nullptr);
}

// Gives an extension back; nothing for null.
void qksDestroyCmp(void *handle) {
    auto *h = static_cast<QKExtHeader *>(handle);
    if (h && h->release) h->release(h);
}

void efn_qkextkernel(QKHandle *qk) {
    if (qk) g_kernel.store(qk, std::memory_order_release);
}

int efn_qkextlibs(CMPIMC *imc) {
    if (!imc || !imc->cg || !imc->unit) return 1;
    const bool ok = line(imc, "\n\n/*----- qkext protoypes -----*/") &&
                    line(imc, "struct QK_EXT_S { char qk_ext_opaque__[72]; };") &&
                    line(imc, "typedef struct QK_EXT_S QKExtension;") &&
                    line(imc, "typedef struct QK_EXT_S * QKExtensionh;") && line(imc, "typedef void * QKPoolh;") &&
                    line(imc, "typedef void * QkJnlh;\n\n") &&
                    imc->cg->bindSymbol(imc->unit, "qkExtensionLoad", reinterpret_cast<void *>(&qkExtensionLoadCmp)) ==
                        QK_OK &&
                    line(imc, "QKExtensionh qkExtensionLoad(char* name,int nameL);") &&
                    imc->cg->bindSymbol(imc->unit, "qksDestroy", reinterpret_cast<void *>(&qksDestroyCmp)) == QK_OK &&
                    line(imc, "void qksDestroy(QKExtensionh handle);");
    return ok ? 0 : 1;
}

}  // extern "C"
