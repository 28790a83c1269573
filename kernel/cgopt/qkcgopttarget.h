// What the compile program and the library that links its objects agree
// on: LLVM set up for the host, and the target they compile and link for.
#pragma once

#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/Support/TargetSelect.h>

#include <mutex>

namespace qkcgopt {

inline void initialise_llvm() {
    static std::once_flag once;
    std::call_once(once, [] {
        llvm::InitializeNativeTarget();
        llvm::InitializeNativeTargetAsmPrinter();
        // Generated code reads the floating-point status with inline
        // assembly, which the code generator parses.
        llvm::InitializeNativeTargetAsmParser();
    });
}

// The host's processor, position-independent code of the small model at
// -O2: the new code lies far from the library routines the text binds,
// which it reaches through a table.
inline llvm::Expected<llvm::orc::JITTargetMachineBuilder> target() {
    auto builder = llvm::orc::JITTargetMachineBuilder::detectHost();
    if (!builder) return builder.takeError();
    builder->setRelocationModel(llvm::Reloc::PIC_);
    builder->setCodeModel(llvm::CodeModel::Small);
    builder->setCodeGenOptLevel(llvm::CodeGenOpt::Default);
    return builder;
}

}  // namespace qkcgopt
