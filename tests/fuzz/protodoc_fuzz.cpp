// protodoc_fuzz.cpp - fuzz target of the reader of prototype documents of
// the older form (the tagged documents of DOVA32 catalog entries): any
// bytes are parsed as a stored document and, when they parse, read into
// the records of the external-function model, whole and (as a step that
// only wants the package's header and load modules) skipped.  A document
// is taken or refused as damaged with a reason, never a crash, a hang or
// an allocation without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "kernel/proc/proc.h"
#include "kernel/proc/xmldoc.h"
#include "modules/common/mcn.h"
#include "modules/morvane/proto/cmpprotoread.h"
#include "modules/morvane/mcnhost.h"
#include "qkkernel.h"
#include "tests/modules/dochostvector.h"

// The module glue wants a module table: this target's, as the compiler
// module's unit tests have one.
extern "C" intptr_t mcn_handler(void *, void *, void *, void *value);
MCN_MODULE("morvane ", mcn_handler, QK_MODULE_KIND_SERVICE, 0x0103);

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The document service and the text codec, with the module's messages
// dropped.
struct HostVector : DocHostVector {
    HostVector() { mcn_setsink([](void *, int, int, int, const char *, int64_t) {}, nullptr); }
};

// A pool whose blocks are all given back after each input (the reader
// only collects records; joining and freeing them is its caller's).
std::vector<void *> live;
void *poolAlloc(QKPool *, size_t size, uint32_t) {
    void *b = std::calloc(1, size ? size : 1);
    if (b) live.push_back(b);
    return b;
}
void poolFree(QKPool *, void *block) {
    for (void *&b : live)
        if (b == block) {
            std::free(b);
            b = nullptr;
            return;
        }
}
void emptyPool() {
    for (void *b : live) std::free(b);
    live.clear();
}

void read(QKXmlContext *ctx, QKPool *pool, QKXmlItem *root, bool skip) {
    protodoc::Pending p;
    p.pkg = static_cast<EFNPKG *>(poolAlloc(pool, sizeof(EFNPKG), QK_ZEROFILL));
    check(p.pkg != nullptr);
    try {
        check(protodoc::readdoc(ctx, pool, skip, root, p));
    } catch (const protodoc::Damaged &d) {
        check(!d.why.empty());
        return;
    }
    check(p.hdrs.size() <= 1);
    if (skip) check(p.funcs.empty() && p.structs.empty() && p.enums.empty());
    for (const EFNDECL *f : p.funcs) check(f != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static HostVector hv;
    static QKXmlContext *ctx = qkk::docContextCreate();
    static QKPool pool{nullptr, nullptr, nullptr, poolAlloc, poolFree, nullptr, nullptr};
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    QKXmlItem *root = nullptr;
    const int64_t id = qkk::docOpen(&root, ctx, QKXML_MODE_DOCUMENT);
    check(id != 0 && root != nullptr);
    if (qkk::docFromText(ctx, id, text) == 0) {
        read(ctx, &pool, root, false);
        read(ctx, &pool, root, true);
    }
    qkk::docEmpty(ctx);
    emptyPool();
    return 0;
}
