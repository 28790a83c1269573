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
// copy, whose way in clears the conditions first in both tiers.  A loop
// whose body is such a block and whose control neither computes in
// floating point nor calls anything runs whole in one such function (a
// copy of it): nothing in the copy reads the status, so what its passes
// raise is cleared once after the call, where every pass that passed its
// test raised nothing in libtcc's code.
#include "qkcgplain.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/Cloning.h>
#include <llvm/Transforms/Utils/CodeExtractor.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <algorithm>
#include <string>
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

// f's own operations as plain C: its constrained operations the ordinary
// instructions, no call in it marked as accessing the environment.
void dropEnvironment(llvm::Function &f) {
    llvm::Module &module = *f.getParent();
    f.removeFnAttr(llvm::Attribute::StrictFP);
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

// f as plain C (dropEnvironment), never inlined into its caller (which
// accesses the environment).
void makePlain(llvm::Function &f) {
    dropEnvironment(f);
    f.addFnAttr(llvm::Attribute::NoInline);
    f.addFnAttr(kPlainAttr);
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

// Whether the call may read the status (see reads).
bool readingCall(const llvm::CallBase &call, std::unordered_map<const llvm::Function *, bool> &known) {
    const llvm::Function *callee = call.getCalledFunction();
    return call.isInlineAsm() || !callee || reads(callee, known);
}

// The most blocks a loop moved whole may have (finding its innermost
// cycle takes time of the square of its size).
constexpr size_t kLoopBlocks = 256;

// The blocks of the loop around the fast block at head: those on a way
// from head back to head that passes neither the block's checked copy
// (CHECKB_k) nor the entry's dispatch of checked copies (QKCHKB, whose
// switch goes back into every loop that holds a block), head first.
// Empty when head stands in no loop.
std::vector<llvm::BasicBlock *> loopOf(llvm::BasicBlock *head) {
    const std::string check = "CHECKB_" + head->getName().rsplit('_').second.str();
    auto passable = [&](const llvm::BasicBlock *b) { return b->getName() != check && b->getName() != "QKCHKB"; };
    std::vector<llvm::BasicBlock *> ahead{head};
    llvm::SmallPtrSet<llvm::BasicBlock *, 32> after{head}, before{head};
    for (size_t n = 0; n < ahead.size(); n++)
        for (llvm::BasicBlock *next : llvm::successors(ahead[n]))
            if (passable(next) && after.insert(next).second) ahead.push_back(next);
    std::vector<llvm::BasicBlock *> behind{head};
    bool cycle = false;
    for (size_t n = 0; n < behind.size(); n++)
        for (llvm::BasicBlock *from : llvm::predecessors(behind[n])) {
            if (from == head) cycle = true;
            if (passable(from) && before.insert(from).second) behind.push_back(from);
        }
    std::vector<llvm::BasicBlock *> loop;
    if (!cycle) return loop;
    for (llvm::BasicBlock *b : ahead)
        if (before.count(b)) loop.push_back(b);
    if (loop.size() > kLoopBlocks) return {};
    // The innermost loop: the cycles are closed by the jumps back to a
    // block on the way from the loop's entry (a depth-first walk), and of
    // those through head the smallest is the loop's.
    const std::string k = head->getName().rsplit('_').second.str();
    llvm::SmallPtrSet<llvm::BasicBlock *, 32> all(loop.begin(), loop.end()), best(all);
    llvm::BasicBlock *start = nullptr;
    for (llvm::BasicBlock *b : loop)
        for (llvm::BasicBlock *from : llvm::predecessors(b))
            if (!all.count(from) && b->getName() != "ENDB_" + k && b->getName() != "RETB_" + k) {
                if (start && start != b) return {};
                start = b;
            }
    if (!start) return {};
    std::vector<std::pair<llvm::BasicBlock *, unsigned>> path{{start, 0}};
    llvm::SmallPtrSet<llvm::BasicBlock *, 32> seen{start}, onPath{start};
    std::vector<std::pair<llvm::BasicBlock *, llvm::BasicBlock *>> backs;  // (from, to)
    while (!path.empty()) {
        auto &[b, next] = path.back();
        llvm::Instruction *end = b->getTerminator();
        if (next == end->getNumSuccessors()) {
            onPath.erase(b);
            path.pop_back();
            continue;
        }
        llvm::BasicBlock *to = end->getSuccessor(next++);
        if (!all.count(to)) continue;
        if (onPath.count(to)) backs.emplace_back(b, to);
        else if (seen.insert(to).second) {
            onPath.insert(to);
            path.emplace_back(to, 0);
        }
    }
    for (const auto &[from, h] : backs) {
        llvm::SmallPtrSet<llvm::BasicBlock *, 32> inner{h, from};
        std::vector<llvm::BasicBlock *> work{from};
        for (const auto &[other, h2] : backs)
            if (h2 == h && inner.insert(other).second) work.push_back(other);
        while (!work.empty()) {
            llvm::BasicBlock *b = work.back();
            work.pop_back();
            if (b == h) continue;
            for (llvm::BasicBlock *p : llvm::predecessors(b))
                if (all.count(p) && inner.insert(p).second) work.push_back(p);
        }
        if (inner.count(head) && inner.size() < best.size()) best = inner;
    }
    loop.erase(std::remove_if(loop.begin(), loop.end(), [&](llvm::BasicBlock *b) { return !best.count(b); }),
               loop.end());
    return loop;
}

// Whether i, an instruction of a loop's control, touches no memory but the
// entry's own frame (its index, the statement number of its stack trace)
// or by a volatile read (the stop request): what another thread may change
// while the loop runs (the debugger's filter, read by the test of a block
// under the debugger) is read again at every pass in the text, where the
// optimiser could keep it in a register over the plain loop.
bool frameAccess(const llvm::Instruction &i) {
    const llvm::Value *address = nullptr;
    if (const auto *load = llvm::dyn_cast<llvm::LoadInst>(&i)) {
        if (load->isVolatile()) return true;
        address = load->getPointerOperand();
    } else if (const auto *store = llvm::dyn_cast<llvm::StoreInst>(&i)) {
        if (store->isVolatile()) return false;
        address = store->getPointerOperand();
    } else {
        return !i.mayReadOrWriteMemory() || llvm::isa<llvm::CallBase>(&i);
    }
    return llvm::isa<llvm::AllocaInst>(llvm::getUnderlyingObject(address));
}

// Whether the loop can run as plain C, whole: its only floating-point
// operations and calls are those of the fast block (the loop control
// counts in integers in the entry's frame, and tests for a stop request
// by a volatile read: see frameAccess), nothing in it reads the status,
// and no value it computes is used outside it (the loop is copied, and
// the copy has no way to hand such a value on).
bool plainLoop(llvm::ArrayRef<llvm::BasicBlock *> loop, llvm::ArrayRef<llvm::BasicBlock *> fast,
               std::unordered_map<const llvm::Function *, bool> &known) {
    llvm::SmallPtrSet<const llvm::BasicBlock *, 32> inLoop(loop.begin(), loop.end()), inFast(fast.begin(), fast.end());
    for (const llvm::BasicBlock *b : fast)
        if (!inLoop.count(b)) return false;
    for (llvm::BasicBlock *b : loop) {
        if (b->hasAddressTaken()) return false;
        for (llvm::Instruction &i : *b) {
            for (const llvm::User *u : i.users())
                if (!inLoop.count(llvm::cast<llvm::Instruction>(u)->getParent())) return false;
            if (!inFast.count(b) && !frameAccess(i)) return false;
            const auto *call = llvm::dyn_cast<llvm::CallBase>(&i);
            if (!call) continue;
            if (inFast.count(b)) {
                if (readingCall(*call, known)) return false;
                continue;
            }
            if (!call->isLifetimeStartOrEnd()) return false;
        }
    }
    return convertible(loop);
}

// The loop copied, the copy entered where the loop was (the ways in from
// before it), the loop itself left for the ways back in from the checked
// copy's dispatch (ENDB_k, RETB_k): a block that fails mid-loop runs its
// checked copy and the rest of its pass in the loop as the text has it.
// The copy's blocks, its entry first, or empty (nothing changed) when the
// loop is entered from before it elsewhere than at one block, or its entry
// joins values (its ways in then stay as they are).  entry is set to the
// loop's own entry.
std::vector<llvm::BasicBlock *> copyLoop(llvm::Function &f, llvm::ArrayRef<llvm::BasicBlock *> loop,
                                         llvm::BasicBlock *&entry) {
    const std::string k = loop.front()->getName().rsplit('_').second.str();
    const std::string back1 = "ENDB_" + k, back2 = "RETB_" + k;
    llvm::SmallPtrSet<llvm::BasicBlock *, 32> inLoop(loop.begin(), loop.end());
    entry = nullptr;
    std::vector<llvm::BasicBlock *> from;
    for (llvm::BasicBlock *b : loop)
        for (llvm::BasicBlock *p : llvm::predecessors(b)) {
            if (inLoop.count(p) || b->getName() == back1 || b->getName() == back2) continue;
            if (entry && entry != b) return {};
            entry = b;
            if (std::find(from.begin(), from.end(), p) == from.end()) from.push_back(p);
        }
    if (!entry || &f.getEntryBlock() == entry || !entry->phis().empty()) return {};
    llvm::ValueToValueMapTy map;
    llvm::SmallVector<llvm::BasicBlock *, 32> copy;
    for (llvm::BasicBlock *b : loop) {
        llvm::BasicBlock *c = llvm::CloneBasicBlock(b, map, ".qkloop", &f);
        map[b] = c;
        copy.push_back(c);
    }
    llvm::remapInstructionsInBlocks(copy, map);
    // The ways out: the blocks after the loop take the copy's values too.
    for (size_t n = 0; n < loop.size(); n++)
        for (llvm::BasicBlock *out : llvm::successors(loop[n])) {
            if (inLoop.count(out)) continue;
            for (llvm::PHINode &phi : out->phis()) {
                llvm::Value *v = phi.getIncomingValueForBlock(loop[n]);
                auto it = map.find(v);
                phi.addIncoming(it != map.end() ? llvm::cast<llvm::Value>(it->second) : v, copy[n]);
            }
        }
    // The ways in from before the loop go to the copy.
    auto *head = llvm::cast<llvm::BasicBlock>(map[entry]);
    for (llvm::BasicBlock *p : from) {
        entry->removePredecessor(p, true);
        p->getTerminator()->replaceSuccessorWith(entry, head);
    }
    // A copied join keeps the values of the ways that reach it.
    for (llvm::BasicBlock *c : copy) {
        llvm::SmallPtrSet<llvm::BasicBlock *, 8> preds(llvm::pred_begin(c), llvm::pred_end(c));
        for (llvm::PHINode &phi : llvm::make_early_inc_range(c->phis()))
            for (unsigned i = phi.getNumIncomingValues(); i-- > 0;)
                if (!preds.count(phi.getIncomingBlock(i))) phi.removeIncomingValue(i, false);
    }
    std::iter_swap(copy.begin(), std::find(copy.begin(), copy.end(), head));
    return {copy.begin(), copy.end()};
}

// Whether only loads, stores and lifetime marks reach the memory at
// address, also through casts of it (the finiteness test reads a double's
// bits as an integer); call, when given, passes it on.
bool onlyAccessed(const llvm::Value *address, const llvm::CallInst *call) {
    for (const llvm::User *u : address->users()) {
        if (u == call) continue;
        if (const auto *load = llvm::dyn_cast<llvm::LoadInst>(u)) {
            if (load->isVolatile()) return false;
            continue;
        }
        if (const auto *store = llvm::dyn_cast<llvm::StoreInst>(u)) {
            if (store->getValueOperand() == address || store->isVolatile()) return false;
            continue;
        }
        const auto *i = llvm::dyn_cast<llvm::Instruction>(u);
        if (i && i->isLifetimeStartOrEnd()) continue;
        if (i && llvm::isa<llvm::BitCastInst>(i) && onlyAccessed(i, nullptr)) continue;
        return false;
    }
    return true;
}

// Whether nothing but the call of the plain function and the caller's own
// loads and stores reach the caller's local, passed once (two arguments
// of one address would be two copies).
bool unshared(llvm::AllocaInst *local, const llvm::CallInst *call) {
    return local->isStaticAlloca() && local->getAllocatedType()->isSingleValueType() && onlyAccessed(local, call) &&
           std::count(call->arg_begin(), call->arg_end(), local) == 1;
}

// The caller's locals that the plain loop reads and writes (its index,
// carried sums, the block's values), copied into locals of its own on the
// way in and back on every way out: the optimiser then keeps them in
// registers over the passes, where a pointer to the caller's frame (which
// a store to an element might reach, for all it knows) would keep them in
// memory.  Only locals whose address nothing else holds.
void copyLocals(llvm::Function &f, llvm::CallInst *call) {
    llvm::BasicBlock &entry = f.getEntryBlock();
    std::vector<llvm::ReturnInst *> returns;
    for (llvm::BasicBlock &b : f)
        if (auto *r = llvm::dyn_cast<llvm::ReturnInst>(b.getTerminator())) returns.push_back(r);
    for (llvm::Argument &arg : f.args()) {
        auto *local = llvm::dyn_cast<llvm::AllocaInst>(call->getArgOperand(arg.getArgNo()));
        if (!local || !unshared(local, call)) continue;
        llvm::Type *type = local->getAllocatedType();
        llvm::IRBuilder<> b(&*entry.getFirstInsertionPt());
        llvm::AllocaInst *own = b.CreateAlloca(type, nullptr, local->getName());
        own->setAlignment(local->getAlign());
        arg.replaceAllUsesWith(own);
        b.CreateStore(b.CreateLoad(type, &arg), own);
        for (llvm::ReturnInst *r : returns) {
            llvm::IRBuilder<> out(r);
            out.CreateStore(out.CreateLoad(type, own), &arg);
        }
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

// The loop around the fast block at head as one plain function (see
// copyLoop): a call per loop, not per pass.  A pass whose block fails
// leaves the function at the block's checked copy; the rest of that pass
// runs in the loop as the text has it, whose way back to the next pass
// calls the plain function again.  Whether the loop was moved.
bool outlineLoop(llvm::Function &f, llvm::BasicBlock *head, std::unordered_map<const llvm::Function *, bool> &known) {
    const std::vector<llvm::BasicBlock *> loop = loopOf(head);
    if (loop.empty()) return false;
    const std::vector<llvm::BasicBlock *> fast = region(head, known);
    if (fast.empty() || !plainLoop(loop, fast, known)) return false;
    llvm::BasicBlock *entry = nullptr;
    const std::vector<llvm::BasicBlock *> copy = copyLoop(f, loop, entry);
    if (copy.empty()) return false;
    // The copy is the loop as the text has it: left in place (strict) if
    // it cannot be moved.
    llvm::DominatorTree dt(f);
    llvm::CodeExtractor extractor(copy, &dt, false, nullptr, nullptr, nullptr, false, false, "qkloop");
    if (!extractor.isEligible()) return false;
    llvm::CodeExtractorAnalysisCache cache(f);
    llvm::Function *plain = extractor.extractCodeRegion(cache);
    if (!plain) return false;
    makePlain(*plain);
    for (llvm::User *u : plain->users())
        if (auto *call = llvm::dyn_cast<llvm::CallInst>(u)) {
            copyLocals(*plain, call);
            call->addFnAttr(llvm::Attribute::StrictFP);
            clearAfter(call);
            // The next pass after a checked copy's: the plain loop again.
            const std::vector<llvm::BasicBlock *> back(llvm::pred_begin(entry), llvm::pred_end(entry));
            for (llvm::BasicBlock *p : back) p->getTerminator()->replaceSuccessorWith(entry, call->getParent());
        }
    return true;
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
            if (outlineLoop(*f, head, known)) moved++;
            {
                llvm::DominatorTree dt(*f);
                llvm::LoopInfo loops(dt);
                if (loops.getLoopFor(head)) continue;
            }
            {
                // A loop's block that only its plain copy runs now.
                llvm::DominatorTree dt(*f);
                if (!dt.isReachableFromEntry(head)) continue;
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

void plainHelpers(llvm::Module &module) {
    std::unordered_map<const llvm::Function *, bool> known;
    std::unordered_map<llvm::Function *, llvm::Function *> copies;  // helper -> its plain copy
    std::vector<llvm::Function *> work;
    for (llvm::Function &f : module)
        if (!f.isDeclaration() && !f.hasFnAttribute(llvm::Attribute::StrictFP)) work.push_back(&f);
    while (!work.empty()) {
        llvm::Function *f = work.back();
        work.pop_back();
        for (llvm::BasicBlock &b : *f)
            for (llvm::Instruction &i : b) {
                auto *call = llvm::dyn_cast<llvm::CallInst>(&i);
                llvm::Function *helper = call ? call->getCalledFunction() : nullptr;
                if (!helper || helper->isDeclaration() || !helper->hasLocalLinkage() ||
                    !helper->hasFnAttribute(llvm::Attribute::StrictFP) ||
                    !helper->hasFnAttribute(llvm::Attribute::AlwaysInline) || reads(helper, known))
                    continue;
                auto it = copies.find(helper);
                if (it == copies.end()) {
                    std::vector<llvm::BasicBlock *> blocks;
                    for (llvm::BasicBlock &hb : *helper) blocks.push_back(&hb);
                    llvm::Function *copy = nullptr;
                    if (convertible(blocks)) {
                        llvm::ValueToValueMapTy map;
                        copy = llvm::CloneFunction(helper, map);
                        copy->setName(helper->getName() + ".plain");
                        dropEnvironment(*copy);
                        work.push_back(copy);  // the helpers it calls in turn
                    }
                    it = copies.emplace(helper, copy).first;
                }
                if (!it->second) continue;
                call->setCalledFunction(it->second);
                call->removeFnAttr(llvm::Attribute::StrictFP);
            }
    }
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
