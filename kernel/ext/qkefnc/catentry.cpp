// The catalog-entry CALL routines VINTAROSOURCE, VINTAROEXISTS,
// VINTAROCOPY, VINTARODELETE and VINTARORENAME, served by the function
// module "vintaro" (libvintaro.so, qkfnmod.h): the module is loaded at the
// first lookup of one of these names and binds its callables by
// registration position; a call hands the program's parameter block to the
// callable, which reads and writes its arguments through sub-table 242.
#include <atomic>

#include "kernel/proc/proc.h"
#include "qkefnc_impl.h"
#include "qkfnmod.h"

namespace qkefnc {

namespace {

constexpr int kRoutines = 5;
std::atomic<void *> callables[kRoutines];

// A routine that reports a kernel status writes an ERROR line of its own
// and still sets its return code and returns 0: the line makes the call an
// error of the run (QKEFNC_RC_REPORTED), which the run counts without a
// second message and without touching the results the routine set.
template <int I> QKStatus f_vintaro(void *p_, void *, void *) {
    auto *p = static_cast<Par *>(p_);
    auto fn = reinterpret_cast<QKFnCallable>(callables[I].load(std::memory_order_acquire));
    if (!fn) return QKEFNC_RC_INVARG;
    QKFnCallEnv env{};
    QKFnCall call{p, &env};
    const long before = qkk::procErrorLinesHere();
    const auto st = static_cast<QKStatus>(fn(&call, p));
    return st == 0 && qkk::procErrorLinesHere() != before ? QKEFNC_RC_REPORTED : st;
}

// Argument kinds by position: every position is described, so that the
// compiler converts none of them (the return code is numeric, the rest
// character; VINTAROSOURCE's document id numeric).
constexpr QKEfncArgDesc C{QKEFNC_A_CHAR, 0}, N{QKEFNC_A_NUM, 0};
const QKEfncArgDesc kSourceArgs[7] = {C, C, C, C, N, N, C};
const QKEfncArgDesc kEntryArgs[6] = {C, C, C, C, N, C};
const QKEfncArgDesc kCopyArgs[10] = {C, C, C, C, C, C, C, C, N, C};
const QKEfncArgDesc kRenameArgs[7] = {C, C, C, C, C, N, C};

const FnRow kRows[kRoutines] = {
    {"VINTAROSOURCE", QKEFNC_F_CALL, 6, 7, kSourceArgs, 7, blockEntry<f_vintaro<0>>()},
    {"VINTAROEXISTS", QKEFNC_F_CALL, 5, 6, kEntryArgs, 6, blockEntry<f_vintaro<1>>()},
    {"VINTAROCOPY", QKEFNC_F_CALL, 9, 10, kCopyArgs, 10, blockEntry<f_vintaro<2>>()},
    {"VINTARODELETE", QKEFNC_F_CALL, 5, 6, kEntryArgs, 6, blockEntry<f_vintaro<3>>()},
    {"VINTARORENAME", QKEFNC_F_CALL, 6, 7, kRenameArgs, 7, blockEntry<f_vintaro<4>>()},
};

}  // namespace

std::span<const FnRow> catEntryRows() { return kRows; }

bool bindCatEntry(QKHandle *h, const FnRow *row) {
    const std::span<const FnRow> rows = kRows;
    if (row < rows.data() || row >= rows.data() + rows.size()) return true;  // not one of these
    const auto i = static_cast<size_t>(row - rows.data());
    if (callables[i].load(std::memory_order_acquire)) return true;
    void *fn = qkk::procFnModuleCallable(h, "vintaro", static_cast<int>(i));
    if (!fn) return false;
    callables[i].store(fn, std::memory_order_release);
    return true;
}

}  // namespace qkefnc
