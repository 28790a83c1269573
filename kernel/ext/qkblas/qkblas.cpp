// qkblas.cpp - the BLAS extension "qkblas": the serial OpenBLAS opened on
// the first load of the extension, so that a process that runs no matrix
// product large enough for BLAS never maps it (it is the largest library
// the system uses: binding its symbols at start-up was most of a short
// run's start).
//
// The library is opened once per process by the path the build found
// (QK_OPENBLAS_PATH), with RTLD_NODELETE: the routines' addresses stay
// valid after the last reference is given back.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "kernel/ext/extheader.h"
#include "qkblas.h"

#ifndef QK_OPENBLAS_PATH
#define QK_OPENBLAS_PATH "libopenblas.so.0"
#endif

namespace {

// Opens the library the first time; every later call answers the same.
const QKBlasInterface &routines() {
    static QKBlasInterface r{};
    static std::once_flag once;
    std::call_once(once, [] {
        void *dl = dlopen(QK_OPENBLAS_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!dl) {
            if (std::getenv("QK_KERNEL_TRACE")) std::fprintf(stderr, "qk kernel: qkblas: %s\n", dlerror());
            return;
        }
        QKBlasInterface got{};
        if (qkblasBind(dl, &got)) r = got;
        else if (std::getenv("QK_KERNEL_TRACE")) std::fprintf(stderr, "qk kernel: qkblas: %s lacks a routine\n", QK_OPENBLAS_PATH);
    });
    return r;
}

}  // namespace

extern "C" void *qkblasCreateExtension(QKHandle *, QKJournal *) {
    const QKBlasInterface &r = routines();
    if (!r.dgemm) return nullptr;
    auto *rec = new (std::nothrow) QKBlasInterface(r);
    if (!rec) return nullptr;
    qkext::fillHeader(rec->hdr, rec);
    return rec;
}
