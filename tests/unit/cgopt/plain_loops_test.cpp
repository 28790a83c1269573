// The second tier's plain loops: a counted loop whose body is a fast block
// moves whole into one plain function, and the way back to its next pass
// after the block's checked copy calls that function again; a loop that
// counts in floating point keeps its block as a function of its own.  The
// fixture (plain_loops.ll) is the shape of a generated entry as clang's
// front end writes it.  And the prelude's helpers as plain functions call
// them: plain copies, the strict functions keeping the helpers as defined.
#include "kernel/cgopt/qkcgplain.h"

#include <gtest/gtest.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>
#include <vector>

namespace {

bool loops(llvm::Function &f) {
    llvm::DominatorTree dt(f);
    llvm::LoopInfo info(dt);
    return !info.empty();
}

bool constrained(const llvm::Function &f) {
    for (const llvm::BasicBlock &b : f)
        for (const llvm::Instruction &i : b)
            if (llvm::isa<llvm::ConstrainedFPIntrinsic>(&i)) return true;
    return false;
}

// The call of callee in f, or null.
llvm::CallInst *callOf(llvm::Function &f, const llvm::Function *callee) {
    for (llvm::BasicBlock &b : f)
        for (llvm::Instruction &i : b)
            if (auto *call = llvm::dyn_cast<llvm::CallInst>(&i); call && call->getCalledFunction() == callee) return call;
    return nullptr;
}

llvm::BasicBlock *named(llvm::Function &f, const char *name) {
    for (llvm::BasicBlock &b : f)
        if (b.getName() == name) return &b;
    return nullptr;
}

bool reaches(llvm::BasicBlock *from, const llvm::BasicBlock *to) {
    std::vector<llvm::BasicBlock *> work{from};
    llvm::SmallPtrSet<llvm::BasicBlock *, 32> seen{from};
    while (!work.empty()) {
        llvm::BasicBlock *b = work.back();
        work.pop_back();
        if (b == to) return true;
        for (llvm::BasicBlock *next : llvm::successors(b))
            if (seen.insert(next).second) work.push_back(next);
    }
    return false;
}

TEST(QkcgPlainLoops, CountedLoopMovesWholeAndFloatingLoopKeepsItsBlockApart) {
    llvm::LLVMContext ctx;
    llvm::SMDiagnostic diag;
    std::unique_ptr<llvm::Module> module =
        llvm::parseAssemblyFile(QK_TEST_SOURCE_DIR "/tests/unit/cgopt/plain_loops.ll", diag, ctx);
    ASSERT_TRUE(module) << diag.getMessage().str();
    EXPECT_EQ(qkcgplain::outline(*module), 2);
    std::string broken;
    llvm::raw_string_ostream out(broken);
    ASSERT_FALSE(llvm::verifyModule(*module, &out)) << out.str();

    llvm::Function *entry = module->getFunction("entry");
    llvm::Function *loop = nullptr, *block = nullptr;
    for (llvm::Function &f : *module)
        if (f.hasFnAttribute(qkcgplain::kPlainAttr)) (loops(f) ? loop : block) = &f;
    ASSERT_TRUE(entry && loop && block);
    // Both plain, the entry still strict (its division and its comparisons
    // and sums of the floating-point index).
    EXPECT_FALSE(constrained(*loop));
    EXPECT_FALSE(constrained(*block));
    EXPECT_TRUE(constrained(*entry));
    // The loop's call is followed by the clearing of the SSE flags, and the
    // way on from the checked copy's return (ENDB_0) comes back to it.
    llvm::CallInst *call = callOf(*entry, loop);
    ASSERT_TRUE(call);
    auto *clear = llvm::dyn_cast_or_null<llvm::CallInst>(call->getNextNode());
    ASSERT_TRUE(clear && clear->isInlineAsm());
    llvm::BasicBlock *back = named(*entry, "ENDB_0");
    ASSERT_TRUE(back);
    EXPECT_TRUE(reaches(back, call->getParent()));
    // The block of the floating-point loop: a call per pass in the loop.
    llvm::CallInst *pass = callOf(*entry, block);
    ASSERT_TRUE(pass);
    EXPECT_TRUE(reaches(named(*entry, "ENDB_1"), pass->getParent()));
}

// The prelude's helpers as clang writes them under the accessed
// environment (always inline, strict): a square root behind its domain
// test, a helper that calls it, and one that reads the status; a plain
// function (an entry that reads no status) and a strict one call them.
constexpr const char kHelpers[] = R"(
declare double @qkm_invalid()
declare i1 @llvm.experimental.constrained.fcmps.f64(double, double, metadata, metadata)
declare double @llvm.experimental.constrained.sqrt.f64(double, metadata, metadata)
declare double @llvm.experimental.constrained.fmul.f64(double, double, metadata, metadata)

define internal double @qk_sqrt__(double %x) #0 {
  %c = call i1 @llvm.experimental.constrained.fcmps.f64(double %x, double 0.0, metadata !"oge", metadata !"fpexcept.strict") #2
  br i1 %c, label %yes, label %no
yes:
  %r = call double @llvm.experimental.constrained.sqrt.f64(double %x, metadata !"round.dynamic", metadata !"fpexcept.strict") #2
  ret double %r
no:
  %i = call double @qkm_invalid() #2
  ret double %i
}

define internal double @qk_twice__(double %x) #0 {
  %s = call double @qk_sqrt__(double %x) #2
  %t = call double @llvm.experimental.constrained.fmul.f64(double %s, double 2.0, metadata !"round.dynamic", metadata !"fpexcept.strict") #2
  ret double %t
}

define internal i32 @qk_raised__() #0 {
  %m = call i32 asm sideeffect "stmxcsr $0", "=r"() #2
  ret i32 %m
}

define double @plain(double %x) #3 {
  %a = call double @qk_twice__(double %x)
  %r = call i32 @qk_raised__()
  ret double %a
}

define double @strict(double %x) #1 {
  %a = call double @qk_sqrt__(double %x) #2
  ret double %a
}

attributes #0 = { alwaysinline nounwind strictfp }
attributes #1 = { nounwind strictfp }
attributes #2 = { strictfp }
attributes #3 = { nounwind }
)";

// The function f calls first, or null.
llvm::Function *firstCallee(llvm::Function &f) {
    for (llvm::BasicBlock &b : f)
        for (llvm::Instruction &i : b)
            if (auto *call = llvm::dyn_cast<llvm::CallInst>(&i); call && call->getCalledFunction() &&
                                                                 !call->getCalledFunction()->isIntrinsic())
                return call->getCalledFunction();
    return nullptr;
}

TEST(QkcgPlainHelpers, PlainFunctionsCallPlainCopiesAndStrictOnesTheHelpers) {
    llvm::LLVMContext ctx;
    llvm::SMDiagnostic diag;
    std::unique_ptr<llvm::Module> module = llvm::parseAssemblyString(kHelpers, diag, ctx);
    ASSERT_TRUE(module) << diag.getMessage().str();
    qkcgplain::plainHelpers(*module);
    std::string broken;
    llvm::raw_string_ostream out(broken);
    ASSERT_FALSE(llvm::verifyModule(*module, &out)) << out.str();

    llvm::Function *plain = module->getFunction("plain"), *strict = module->getFunction("strict");
    llvm::Function *sqrt = module->getFunction("qk_sqrt__"), *twice = module->getFunction("qk_twice__");
    llvm::Function *raised = module->getFunction("qk_raised__");
    ASSERT_TRUE(plain && strict && sqrt && twice && raised);
    // The plain function's helper, and the helper that one calls: plain
    // copies, still inlined, with no constrained operation left.
    llvm::Function *twiceCopy = firstCallee(*plain);
    ASSERT_TRUE(twiceCopy && twiceCopy != twice);
    EXPECT_FALSE(constrained(*twiceCopy));
    EXPECT_FALSE(twiceCopy->hasFnAttribute(llvm::Attribute::StrictFP));
    EXPECT_TRUE(twiceCopy->hasFnAttribute(llvm::Attribute::AlwaysInline));
    llvm::Function *sqrtCopy = firstCallee(*twiceCopy);
    ASSERT_TRUE(sqrtCopy && sqrtCopy != sqrt);
    EXPECT_FALSE(constrained(*sqrtCopy));
    // The helper that reads the status, and every helper the strict
    // function calls, stay as they were.
    EXPECT_TRUE(callOf(*plain, raised));
    EXPECT_TRUE(callOf(*strict, sqrt));
    EXPECT_TRUE(constrained(*sqrt));
    EXPECT_TRUE(constrained(*twice));
}

}  // namespace
