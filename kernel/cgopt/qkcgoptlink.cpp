// The optimising second tier's library, libqkcgopt.so (see qkcgopt.h): an
// ORC LLJIT links the object the compile program gave into the process
// that runs the program.  LLVM's alone: clang's libraries stay in the
// compile program's process.
#include "qkcgopt.h"
#include "qkcgopttarget.h"

#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/MemoryBuffer.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

struct QKCGOptCode {
    std::unique_ptr<llvm::orc::LLJIT> jit;
};

namespace {

using qkcgopt::initialise_llvm;
using qkcgopt::target;

// One link (or lookup, or release) at a time in a process.
std::mutex g_compile_lock;

void set_error(char *err, size_t errlen, const std::string &text) {
    if (!err || errlen == 0) return;
    const size_t n = std::min(text.size(), errlen - 1);
    std::memcpy(err, text.data(), n);
    err[n] = 0;
}

// The names the object leaves to the process and the symbols given do
// not answer: the variables libtcc's image defines.
class DataNames : public llvm::orc::DefinitionGenerator {
public:
    DataNames(QKCGOptDataFn fn, void *ctx) : fn_(fn), ctx_(ctx) {}
    llvm::Error tryToGenerate(llvm::orc::LookupState &, llvm::orc::LookupKind, llvm::orc::JITDylib &jd,
                              llvm::orc::JITDylibLookupFlags, const llvm::orc::SymbolLookupSet &names) override {
        llvm::orc::SymbolMap found;
        for (const auto &entry : names) {
            const std::string name = (*entry.first).str();
            if (const void *addr = fn_ ? fn_(ctx_, name.c_str()) : nullptr)
                found[entry.first] = llvm::JITEvaluatedSymbol(
                    llvm::pointerToJITTargetAddress(addr),
                    llvm::JITSymbolFlags::Exported | llvm::JITSymbolFlags::Absolute);
        }
        if (found.empty()) return llvm::Error::success();
        return jd.define(llvm::orc::absoluteSymbols(std::move(found)));
    }

private:
    QKCGOptDataFn fn_;
    void *ctx_;
};

// A function the object defines: looking it up links the object whole,
// here on the caller's (background) thread rather than at the first call.
std::string probe_name(llvm::MemoryBufferRef object) {
    auto file = llvm::object::ObjectFile::createObjectFile(object);
    if (!file) {
        llvm::consumeError(file.takeError());
        return {};
    }
    for (const llvm::object::SymbolRef &sym : (*file)->symbols()) {
        auto flags = sym.getFlags();
        auto type = sym.getType();
        auto name = sym.getName();
        if (!flags || !type || !name) {
            if (!flags) llvm::consumeError(flags.takeError());
            if (!type) llvm::consumeError(type.takeError());
            if (!name) llvm::consumeError(name.takeError());
            continue;
        }
        if ((*flags & llvm::object::SymbolRef::SF_Global) && !(*flags & llvm::object::SymbolRef::SF_Undefined) &&
            *type == llvm::object::SymbolRef::ST_Function)
            return name->str();
    }
    return {};
}

QKCGOptCode *link(const char *object, size_t len, const QKCGOptSymbol *syms, size_t nsyms, QKCGOptDataFn data,
                  void *datactx, char *err, size_t errlen) {
    if (!object || (nsyms && !syms)) {
        set_error(err, errlen, "no object");
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_compile_lock);
    initialise_llvm();
    auto builder = target();
    if (!builder) {
        set_error(err, errlen, llvm::toString(builder.takeError()));
        return nullptr;
    }
    auto jit = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(std::move(*builder)).create();
    if (!jit) {
        set_error(err, errlen, llvm::toString(jit.takeError()));
        return nullptr;
    }
    std::string failure;
    (*jit)->getExecutionSession().setErrorReporter([&failure](llvm::Error e) {
        if (!failure.empty()) failure += '\n';
        failure += llvm::toString(std::move(e));
    });
    // The names the unit binds, at their addresses in this process: the
    // same resolution libtcc gives them, and no lookup in the process.
    llvm::orc::SymbolMap bound;
    for (size_t i = 0; i < nsyms; i++)
        bound[(*jit)->mangleAndIntern(syms[i].name)] = llvm::JITEvaluatedSymbol(
            llvm::pointerToJITTargetAddress(syms[i].addr), llvm::JITSymbolFlags::Exported | llvm::JITSymbolFlags::Absolute);
    llvm::orc::JITDylib &main = (*jit)->getMainJITDylib();
    if (auto e = main.define(llvm::orc::absoluteSymbols(std::move(bound)))) {
        set_error(err, errlen, llvm::toString(std::move(e)));
        return nullptr;
    }
    main.addGenerator(std::make_unique<DataNames>(data, datactx));
    auto buffer = llvm::MemoryBuffer::getMemBufferCopy(llvm::StringRef(object, len), "unit.o");
    const std::string probe = probe_name(buffer->getMemBufferRef());
    if (auto e = (*jit)->addObjectFile(std::move(buffer))) {
        set_error(err, errlen, llvm::toString(std::move(e)));
        return nullptr;
    }
    if (!probe.empty()) {
        auto sym = (*jit)->lookup(probe);
        if (!sym) {
            std::string text = llvm::toString(sym.takeError());
            if (!failure.empty()) text = failure + '\n' + text;
            set_error(err, errlen, text);
            return nullptr;
        }
    }
    // The names are resolved: the generator's caller data is not called
    // again.  The reporter above writes into this frame: later errors
    // (none are expected once the object is linked) are dropped.
    (*jit)->getExecutionSession().setErrorReporter([](llvm::Error e) { llvm::consumeError(std::move(e)); });
    auto *code = new (std::nothrow) QKCGOptCode;
    if (!code) {
        set_error(err, errlen, "out of memory");
        return nullptr;
    }
    code->jit = std::move(*jit);
    return code;
}

void *lookup(QKCGOptCode *code, const char *name) {
    if (!code || !name) return nullptr;
    std::lock_guard<std::mutex> guard(g_compile_lock);
    auto sym = code->jit->lookup(name);
    if (!sym) {
        llvm::consumeError(sym.takeError());
        return nullptr;
    }
    return llvm::jitTargetAddressToPointer<void *>(sym->getAddress());
}

void release(QKCGOptCode *code) {
    if (!code) return;
    std::lock_guard<std::mutex> guard(g_compile_lock);
    delete code;
}

const QKCGOptFns kFns = {sizeof(QKCGOptFns), link, lookup, release};

}  // namespace

extern "C" __attribute__((visibility("default"))) const QKCGOptFns *qkcgopt_entries(void) { return &kFns; }
