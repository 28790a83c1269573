// The optimising second tier's compile (see qkcgopt.h), the work of the
// compile program qkcgoptc: clang's C front end turns a unit's text into
// LLVM IR, optimised at -O2, and LLVM compiles it to an object, which
// libqkcgopt.so links (qkcgoptlink.cpp).  The only translation unit of
// the system that includes clang's headers.
#include "qkcgopt.h"
#include "qkcgopttarget.h"
#include "qkcgplain.h"

#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/DiagnosticOptions.h>
#include <clang/Basic/TargetInfo.h>
#include <clang/CodeGen/BackendUtil.h>
#include <clang/CodeGen/CodeGenAction.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/CompilerInvocation.h>
#include <clang/Frontend/TextDiagnosticPrinter.h>
#include <clang/Lex/PreprocessorOptions.h>
#include <llvm/ExecutionEngine/Orc/CompileUtils.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>
#include <llvm/ADT/StringMap.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/Host.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using qkcgopt::initialise_llvm;
using qkcgopt::target;

// The variables the text defines that code may write, left undefined: the
// linker resolves them to libtcc's copies (see qkcgopt.h), before the
// optimiser can assume their first values.  False, with the reason in
// diag, when such a variable has internal linkage.
bool share_data(llvm::Module &module, std::string &diag) {
    for (llvm::GlobalVariable &g : module.globals()) {
        if (g.isDeclaration() || g.isConstant() || g.getName().startswith("llvm.")) continue;
        if (g.hasLocalLinkage()) {
            diag = "the text keeps static data of its own ('" + g.getName().str() +
                   "'), which the two tiers could not share";
            return false;
        }
        g.setInitializer(nullptr);
        g.setLinkage(llvm::GlobalValue::ExternalLinkage);
        g.setComdat(nullptr);
        // Far from the new code: reached through the global offset table.
        g.setDSOLocal(false);
    }
    return true;
}

// The unit's text as an LLVM module in ctx, optimised at -O2, or null with
// clang's diagnostics in `diag` (refused set when the text cannot share
// its data with libtcc's code).
//  no type-based alias analysis (-fno-strict-aliasing, as the library
//   itself is built): generated code reads a double's bits through an
//   integer pointer (QK_FIN) and addresses PDV cells through casts;
//  -ffp-contract=off: no multiply-add fused into one rounding, which would
//   change results from libtcc's (the host's processor may have FMA);
//  no builtins: a call of a routine the generator binds stays that call
//   (the same routine, the same result), never clang's idea of a routine
//   of the same name folded at compile time;
//  position-independent code: the JIT's memory lies far from the library
//   routines the text binds, which are reached through a table.
// The prelude turns on FENV_ACCESS under clang, so the floating-point
// operations and the reads of their status stay in the order of the text;
// an entry function that reads no status is marked to be compiled without
// it (codegen/cmpprolog.cpp), as plain C, and the fast blocks of the other
// entries are moved into plain functions of their own (qkcgplain.h).
std::unique_ptr<llvm::Module> front_end(const char *text, size_t len, llvm::LLVMContext &ctx, std::string &diag,
                                        bool &refused) {
    const std::string triple = llvm::sys::getProcessTriple();
    // The host's processor, by name when clang knows it, else the baseline
    // with the host's features (a processor newer than this LLVM, or a
    // virtual one, is "generic").
    std::string cpu = llvm::sys::getHostCPUName().str();
    if (cpu.empty() || cpu == "generic") cpu = "x86-64";
    std::vector<std::string> features;
    llvm::StringMap<bool> host;
    if (llvm::sys::getHostCPUFeatures(host))
        for (const auto &f : host) features.push_back((f.getValue() ? "+" : "-") + f.getKey().str());
    std::vector<const char *> args = {"-triple", triple.c_str(), "-target-cpu", cpu.c_str(), "-O2",
                                      "-disable-llvm-passes", "-ffp-contract=off", "-fno-builtin",
                                      "-relaxed-aliasing", "-mrelocation-model", "pic", "-pic-level", "2", "-fno-plt",
                                      "-std=gnu11", "-nostdsysteminc", "-nobuiltininc", "-w", "-x", "c", "unit.c"};
    for (const std::string &f : features) {
        args.push_back("-target-feature");
        args.push_back(f.c_str());
    }
    llvm::raw_string_ostream out(diag);
    auto options = llvm::makeIntrusiveRefCnt<clang::DiagnosticOptions>();
    auto *printer = new clang::TextDiagnosticPrinter(out, options.get());
    auto diags = llvm::makeIntrusiveRefCnt<clang::DiagnosticsEngine>(
        llvm::makeIntrusiveRefCnt<clang::DiagnosticIDs>(), options, printer, /*ShouldOwnClient=*/true);
    auto invocation = std::make_shared<clang::CompilerInvocation>();
    if (!clang::CompilerInvocation::CreateFromArgs(*invocation, args, *diags)) return nullptr;
    invocation->getPreprocessorOpts().addRemappedFile(
        "unit.c", llvm::MemoryBuffer::getMemBufferCopy(llvm::StringRef(text, len), "unit.c").release());
    clang::CompilerInstance compiler;
    compiler.setInvocation(std::move(invocation));
    compiler.createDiagnostics(new clang::TextDiagnosticPrinter(out, &compiler.getDiagnosticOpts()), true);
    clang::EmitLLVMOnlyAction action(&ctx);
    if (!compiler.ExecuteAction(action)) return nullptr;
    std::unique_ptr<llvm::Module> module = action.takeModule();
    if (!module) return nullptr;
    // The fast blocks moved into plain functions, and the plain functions
    // given plain copies of the prelude's helpers, before the optimiser
    // runs, then clang's own -O2 pipeline for these options, as the front
    // end would have run it.
    qkcgplain::outline(*module);
    qkcgplain::plainHelpers(*module);
    if (!share_data(*module, diag)) {
        refused = true;
        return nullptr;
    }
    if (llvm::verifyModule(*module, &out)) return nullptr;
    compiler.getCodeGenOpts().DisableLLVMPasses = false;
    clang::EmitBackendOutput(compiler.getDiagnostics(), compiler.getHeaderSearchOpts(), compiler.getCodeGenOpts(),
                             compiler.getTargetOpts(), compiler.getLangOpts(),
                             compiler.getTarget().getDataLayoutString(), module.get(), clang::Backend_EmitNothing,
                             nullptr);
    if (compiler.getDiagnostics().hasErrorOccurred()) return nullptr;
    qkcgplain::dropNeedlessClears(*module);
    return module;
}

// A division by a constant power of two (1/C exact and normal) as the
// multiplication by 1/C.  The two give the same bits and raise the same
// conditions for every operand under every rounding: the exact quotient
// and the exact product are the same number.  The optimiser does this for
// plain arithmetic, but not for the operations of a unit that accesses the
// floating-point environment, and a division takes several times as long
// as a multiplication (the generated code divides by the constants the
// program writes, x / 2 as often as not).  The units come here with the
// environment accessed (the prelude's pragma), so their operations are the
// constrained intrinsics (an entry compiled as plain C has had it done by
// the optimiser already).
void divisions_as_products(llvm::Module &module) {
    for (llvm::Function &f : module)
        for (llvm::BasicBlock &block : f)
            for (llvm::Instruction &inst : block) {
                llvm::APFloat inverse(0.0);
                auto *call = llvm::dyn_cast<llvm::ConstrainedFPIntrinsic>(&inst);
                if (!call || call->getIntrinsicID() != llvm::Intrinsic::experimental_constrained_fdiv) continue;
                auto *c = llvm::dyn_cast<llvm::ConstantFP>(call->getArgOperand(1));
                if (!c || !c->getValueAPF().getExactInverse(&inverse)) continue;
                llvm::Function *mul = llvm::Intrinsic::getDeclaration(
                    &module, llvm::Intrinsic::experimental_constrained_fmul, {call->getType()});
                call->setCalledFunction(mul);
                call->setArgOperand(1, llvm::ConstantFP::get(call->getType(), inverse));
            }
}

}  // namespace

int qkcgopt_compile_object(const char *text, size_t len, std::string &object, std::string &err) {
    initialise_llvm();
    auto ctx = std::make_unique<llvm::LLVMContext>();
    std::string diag;
    bool refused = false;
    std::unique_ptr<llvm::Module> module = front_end(text, len, *ctx, diag, refused);
    if (!module) {
        err = diag.empty() ? std::string("the C front end failed") : diag;
        return refused ? 3 : 1;
    }
    auto builder = target();
    if (!builder) {
        err = llvm::toString(builder.takeError());
        return 1;
    }
    divisions_as_products(*module);
    auto machine = builder->createTargetMachine();
    if (!machine) {
        err = llvm::toString(machine.takeError());
        return 1;
    }
    module->setDataLayout((*machine)->createDataLayout());
    llvm::orc::SimpleCompiler compiler(**machine);
    auto made = compiler(*module);
    if (!made) {
        err = llvm::toString(made.takeError());
        return 1;
    }
    object.assign((*made)->getBufferStart(), (*made)->getBufferSize());
    return 0;
}

