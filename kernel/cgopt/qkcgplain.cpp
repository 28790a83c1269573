// The second tier's plain regions: see qkcgplain.h.
//
// An entry function that reads the floating-point status anywhere is
// compiled with the environment accessed, so its operations are LLVM's
// constrained intrinsics: kept in the order of the text, never folded,
// merged or dropped, and that holds for its fast blocks too, although a
// block that ends in a test of its values for finiteness (never a read of
// the flags) gives the same results as plain C.  Such a block, moved into
// a function of its own, is plain C: its constrained operations become the
// ordinary instructions, and the function is never inlined back, so none of
// them can move across a read of the status in the entry.  What the block
// leaves raised is cleared after the call: the generated code keeps the
// conditions clear ahead of every block (every guard opens with them
// clear, every report clears them), and a block that passes its test
// raised nothing in libtcc's code, which computes each operation of the
// text once; the optimised block may have computed an operation of a
// branch it did not take.  A block that fails its test goes to its checked
// copy, whose way in clears the conditions first in both tiers.
#include "qkcgplain.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/CodeExtractor.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace qkcgplain {

namespace {

// The routines that read the status or jump back into a frame (the text
// names them; fenvfree in the generator refuses the same).
bool readerName(llvm::StringRef name) {
    static const char *const kReaders[] = {"qkcg_fp_pending", "fetestexcept", "setjmp", "_setjmp", "__sigsetjmp",
                                           "sigsetjmp", "SetJump", "SaveContext"};
    for (const char *r : kReaders)
        if (name == r) return true;
    return false;
}

// Whether a call of f may read the status: a reader by name, a function
// of the unit that runs inline assembly or calls such a function (followed
// through the unit's own functions), an intrinsic never (the constrained
// operations, memory copies and lifetime marks).
bool reads(const llvm::Function *f, std::unordered_map<const llvm::Function *, bool> &known) {
    if (f->isIntrinsic()) return false;
    if (readerName(f->getName())) return true;
    if (f->isDeclaration()) return false;
    auto it = known.find(f);
    if (it != known.end()) return it->second;
    known[f] = true;  // a call back into itself is taken as a read until shown otherwise
    bool any = false;
    for (const llvm::BasicBlock &b : *f) {
        for (const llvm::Instruction &i : b) {
            const auto *call = llvm::dyn_cast<llvm::CallBase>(&i);
            if (!call) continue;
            const llvm::Function *callee = call->getCalledFunction();
            if (call->isInlineAsm() || !callee || reads(callee, known)) any = true;
            if (any) break;
        }
        if (any) break;
    }
    known[f] = any;
    return any;
}

// A label of the text: clang names the blocks it makes itself with a dot
// (if.then, for.cond), except its entry, return and indirect-goto blocks,
// which stand outside every fast block, and its cleanups (cleanup,
// cleanup12: the ends of the lifetimes of a scope's locals, which a goto
// out of the scope passes), which belong to the scope's block.
bool label(llvm::StringRef name) {
    return !name.empty() && name.find('.') == llvm::StringRef::npos && !name.startswith("cleanup");
}

// The blocks of the fast block at head: those reached from it without
// passing a label of the text other than its own failure label (a fast
// twin that gave up goes there).  Empty when a block of them is entered
// from outside, or one of them may read the status.
std::vector<llvm::BasicBlock *> region(llvm::BasicBlock *head, std::unordered_map<const llvm::Function *, bool> &known) {
    const std::string inner = "QKFAILB_" + head->getName().rsplit('_').second.str();
    std::vector<llvm::BasicBlock *> blocks{head};
    llvm::SmallPtrSet<llvm::BasicBlock *, 32> in{head};
    for (size_t n = 0; n < blocks.size(); n++)
        for (llvm::BasicBlock *next : llvm::successors(blocks[n])) {
            if (in.count(next) || (label(next->getName()) && next->getName() != inner)) continue;
            in.insert(next);
            blocks.push_back(next);
        }
    // A block entered from outside as well (a cleanup that the scopes
    // around the block share) is left out, and so is what only it reaches.
    for (bool pruned = true; pruned;) {
        pruned = false;
        for (size_t n = 1; n < blocks.size(); n++)
            for (llvm::BasicBlock *from : llvm::predecessors(blocks[n]))
                if (!in.count(from)) {
                    in.erase(blocks[n]);
                    blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(n--));
                    pruned = true;
                    break;
                }
    }
    for (llvm::BasicBlock *b : blocks) {
        if (b != head)
            for (llvm::BasicBlock *from : llvm::predecessors(b))
                if (!in.count(from)) return {};
        for (llvm::Instruction &i : *b) {
            const auto *call = llvm::dyn_cast<llvm::CallBase>(&i);
            if (!call) continue;
            const llvm::Function *callee = call->getCalledFunction();
            if (call->isInlineAsm() || !callee || reads(callee, known)) return {};
        }
    }
    return blocks;
}

// The plain instruction for a constrained operation, or null for one
// without a plain form here.
llvm::Value *plainOf(llvm::ConstrainedFPIntrinsic *c, llvm::Module &module) {
    llvm::IRBuilder<> b(c);
    llvm::Value *a0 = c->arg_size() > 0 ? c->getArgOperand(0) : nullptr;
    llvm::Value *a1 = c->arg_size() > 1 ? c->getArgOperand(1) : nullptr;
    switch (c->getIntrinsicID()) {
    case llvm::Intrinsic::experimental_constrained_fcmp:
    case llvm::Intrinsic::experimental_constrained_fcmps:
        return b.CreateFCmp(llvm::cast<llvm::ConstrainedFPCmpIntrinsic>(c)->getPredicate(), a0, a1);
#define QK_BINARY(name, op)                    \
    case llvm::Intrinsic::experimental_constrained_##name: \
        return b.CreateBinOp(llvm::Instruction::op, a0, a1);
        QK_BINARY(fadd, FAdd)
        QK_BINARY(fsub, FSub)
        QK_BINARY(fmul, FMul)
        QK_BINARY(fdiv, FDiv)
        QK_BINARY(frem, FRem)
#undef QK_BINARY
#define QK_CAST(name, op)                      \
    case llvm::Intrinsic::experimental_constrained_##name: \
        return b.CreateCast(llvm::Instruction::op, a0, c->getType());
        QK_CAST(fpext, FPExt)
        QK_CAST(fptrunc, FPTrunc)
        QK_CAST(sitofp, SIToFP)
        QK_CAST(uitofp, UIToFP)
        QK_CAST(fptosi, FPToSI)
        QK_CAST(fptoui, FPToUI)
#undef QK_CAST
#define QK_UNARY(name)                         \
    case llvm::Intrinsic::experimental_constrained_##name: \
        return b.CreateCall(llvm::Intrinsic::getDeclaration(&module, llvm::Intrinsic::name, {c->getType()}), {a0});
        QK_UNARY(sqrt)
        QK_UNARY(trunc)
        QK_UNARY(floor)
        QK_UNARY(ceil)
        QK_UNARY(round)
        QK_UNARY(roundeven)
        QK_UNARY(nearbyint)
        QK_UNARY(rint)
#undef QK_UNARY
    default:
        return nullptr;
    }
}

// Whether every constrained operation of f has a plain form here.
bool convertible(llvm::ArrayRef<llvm::BasicBlock *> blocks) {
    for (llvm::BasicBlock *b : blocks)
        for (llvm::Instruction &i : *b) {
            auto *c = llvm::dyn_cast<llvm::ConstrainedFPIntrinsic>(&i);
            if (!c) continue;
            switch (c->getIntrinsicID()) {
            case llvm::Intrinsic::experimental_constrained_fcmp:
            case llvm::Intrinsic::experimental_constrained_fcmps:
            case llvm::Intrinsic::experimental_constrained_fadd:
            case llvm::Intrinsic::experimental_constrained_fsub:
            case llvm::Intrinsic::experimental_constrained_fmul:
            case llvm::Intrinsic::experimental_constrained_fdiv:
            case llvm::Intrinsic::experimental_constrained_frem:
            case llvm::Intrinsic::experimental_constrained_fpext:
            case llvm::Intrinsic::experimental_constrained_fptrunc:
            case llvm::Intrinsic::experimental_constrained_sitofp:
            case llvm::Intrinsic::experimental_constrained_uitofp:
            case llvm::Intrinsic::experimental_constrained_fptosi:
            case llvm::Intrinsic::experimental_constrained_fptoui:
            case llvm::Intrinsic::experimental_constrained_sqrt:
            case llvm::Intrinsic::experimental_constrained_trunc:
            case llvm::Intrinsic::experimental_constrained_floor:
            case llvm::Intrinsic::experimental_constrained_ceil:
            case llvm::Intrinsic::experimental_constrained_round:
            case llvm::Intrinsic::experimental_constrained_roundeven:
            case llvm::Intrinsic::experimental_constrained_nearbyint:
            case llvm::Intrinsic::experimental_constrained_rint:
                break;
            default:
                return false;
            }
        }
    return true;
}

// f as plain C: its constrained operations the ordinary instructions, no
// call of it or in it marked as accessing the environment, never inlined
// into its caller (which does).
void makePlain(llvm::Function &f) {
    llvm::Module &module = *f.getParent();
    f.removeFnAttr(llvm::Attribute::StrictFP);
    f.addFnAttr(llvm::Attribute::NoInline);
    f.addFnAttr(kPlainAttr);
    std::vector<llvm::Instruction *> dead;
    for (llvm::BasicBlock &b : f)
        for (llvm::Instruction &i : b) {
            if (auto *c = llvm::dyn_cast<llvm::ConstrainedFPIntrinsic>(&i)) {
                llvm::Value *plain = plainOf(c, module);
                c->replaceAllUsesWith(plain);
                dead.push_back(c);
            } else if (auto *call = llvm::dyn_cast<llvm::CallBase>(&i)) {
                call->removeFnAttr(llvm::Attribute::StrictFP);
            }
        }
    for (llvm::Instruction *i : dead) i->eraseFromParent();
}

// Whether f, optimised, can raise no floating-point condition: no
// operation that raises invalid operation, division by zero or overflow
// is left in it (the optimiser folded its arithmetic to constants), and no
// call but of a memory intrinsic.
bool raisesNothing(const llvm::Function &f) {
    for (const llvm::BasicBlock &b : f)
        for (const llvm::Instruction &i : b) {
            if (const auto *call = llvm::dyn_cast<llvm::CallBase>(&i)) {
                const llvm::Function *callee = call->getCalledFunction();
                if (!callee || !callee->isIntrinsic()) return false;
                switch (callee->getIntrinsicID()) {
                case llvm::Intrinsic::memcpy:
                case llvm::Intrinsic::memmove:
                case llvm::Intrinsic::memset:
                case llvm::Intrinsic::lifetime_start:
                case llvm::Intrinsic::lifetime_end:
                    continue;
                default:
                    return false;
                }
            }
            switch (i.getOpcode()) {
            case llvm::Instruction::FAdd:
            case llvm::Instruction::FSub:
            case llvm::Instruction::FMul:
            case llvm::Instruction::FDiv:
            case llvm::Instruction::FRem:
            case llvm::Instruction::FCmp:
            case llvm::Instruction::FPToSI:
            case llvm::Instruction::FPToUI:
            case llvm::Instruction::FPTrunc:
            case llvm::Instruction::FPExt:
                return false;
            default:
                break;
            }
        }
    return true;
}

// The marks of the lifetimes of f's locals used in the blocks alone (the
// block's own locals), taken out: clang ends a scope's lifetimes at each
// way out of it, and the extractor moves a local into the new function
// only when its lifetime is marked once, else passes it by address, which
// keeps the local in memory.  The new function's locals live as long as
// its call anyway.
void unmarkLocals(llvm::Function &f, llvm::ArrayRef<llvm::BasicBlock *> blocks) {
    llvm::SmallPtrSet<const llvm::BasicBlock *, 32> in(blocks.begin(), blocks.end());
    for (llvm::Instruction &i : f.getEntryBlock()) {
        auto *local = llvm::dyn_cast<llvm::AllocaInst>(&i);
        if (!local) continue;
        std::vector<llvm::Instruction *> marks, casts;
        bool inside = true;
        for (llvm::User *u : local->users()) {
            auto *use = llvm::dyn_cast<llvm::Instruction>(u);
            if (!use) {
                inside = false;
                break;
            }
            if (use->isLifetimeStartOrEnd()) {
                marks.push_back(use);
            } else if (llvm::isa<llvm::BitCastInst>(use) && !use->use_empty() &&
                       std::all_of(use->user_begin(), use->user_end(), [](llvm::User *c) {
                           return llvm::isa<llvm::Instruction>(c) && llvm::cast<llvm::Instruction>(c)->isLifetimeStartOrEnd();
                       })) {
                casts.push_back(use);
            } else if (!in.count(use->getParent())) {
                inside = false;
                break;
            }
        }
        if (!inside) continue;
        for (llvm::Instruction *c : casts)
            for (llvm::User *m : c->users()) marks.push_back(llvm::cast<llvm::Instruction>(m));
        for (llvm::Instruction *m : marks) m->eraseFromParent();
        for (llvm::Instruction *c : casts) c->eraseFromParent();
    }
}

// The locals of the caller that only the call of f uses (the block's own,
// unmarked above, which the extractor passes by address) made f's own:
// the optimiser then keeps them in registers.  The block runs once per
// call of its function (it stands in no loop), so its locals hold nothing
// from before it.
void ownLocals(llvm::Function &f, llvm::CallInst *call) {
    for (llvm::Argument &arg : f.args()) {
        auto *local = llvm::dyn_cast<llvm::AllocaInst>(call->getArgOperand(arg.getArgNo()));
        if (!local || !local->hasOneUse()) continue;
        auto *own = new llvm::AllocaInst(local->getAllocatedType(), local->getType()->getAddressSpace(),
                                         local->getArraySize(), local->getAlign(), local->getName(),
                                         &*f.getEntryBlock().getFirstInsertionPt());
        arg.replaceAllUsesWith(own);
    }
}

// ldmxcsr of the process's clean MXCSR image (the generated code's
// QK_FP_OPEN without its x87 half: plain code raises SSE conditions only),
// after the call that runs a plain block.
constexpr const char kClear[] = "ldmxcsr ($0)";

void clearAfter(llvm::CallInst *call) {
    llvm::Module &module = *call->getModule();
    llvm::LLVMContext &ctx = module.getContext();
    auto *clean = llvm::cast<llvm::Constant>(module.getOrInsertGlobal("qkcg_mxcsr_clean", llvm::Type::getInt32Ty(ctx)));
    llvm::IRBuilder<> b(call->getNextNode());
    auto *type = llvm::FunctionType::get(llvm::Type::getVoidTy(ctx), {clean->getType()}, false);
    auto *asmcode = llvm::InlineAsm::get(type, kClear, "r,~{memory},~{dirflag},~{fpsr},~{flags}", true);
    b.CreateCall(type, asmcode, {clean});
}

}  // namespace

int outline(llvm::Module &module) {
    std::unordered_map<const llvm::Function *, bool> known;
    std::vector<llvm::Function *> accessed;
    for (llvm::Function &f : module)
        if (!f.isDeclaration() && f.hasFnAttribute(llvm::Attribute::StrictFP)) accessed.push_back(&f);
    int moved = 0;
    for (llvm::Function *f : accessed) {
        std::vector<llvm::BasicBlock *> heads;
        for (llvm::BasicBlock &b : *f)
            if (b.getName().startswith(kMark)) heads.push_back(&b);
        for (llvm::BasicBlock *head : heads) {
            {
                llvm::DominatorTree dt(*f);
                llvm::LoopInfo loops(dt);
                if (loops.getLoopFor(head)) continue;
            }
            const std::vector<llvm::BasicBlock *> blocks = region(head, known);
            if (blocks.empty() || !convertible(blocks)) continue;
            unmarkLocals(*f, blocks);
            llvm::DominatorTree dt(*f);
            llvm::CodeExtractor extractor(blocks, &dt, false, nullptr, nullptr, nullptr, false, false, "qkplain");
            if (!extractor.isEligible()) continue;
            llvm::CodeExtractorAnalysisCache cache(*f);
            llvm::Function *plain = extractor.extractCodeRegion(cache);
            if (!plain) continue;
            makePlain(*plain);
            for (llvm::User *u : plain->users())
                if (auto *call = llvm::dyn_cast<llvm::CallInst>(u)) {
                    ownLocals(*plain, call);
                    call->addFnAttr(llvm::Attribute::StrictFP);
                    clearAfter(call);
                }
            moved++;
        }
    }
    return moved;
}

void dropNeedlessClears(llvm::Module &module) {
    for (llvm::Function &f : module) {
        if (!f.hasFnAttribute(kPlainAttr) || !raisesNothing(f)) continue;
        for (llvm::User *u : f.users()) {
            auto *call = llvm::dyn_cast<llvm::CallInst>(u);
            auto *next = call ? llvm::dyn_cast_or_null<llvm::CallInst>(call->getNextNode()) : nullptr;
            const auto *code = next ? llvm::dyn_cast<llvm::InlineAsm>(next->getCalledOperand()) : nullptr;
            if (code && code->getAsmString() == kClear) next->eraseFromParent();
        }
    }
}

}  // namespace qkcgplain
