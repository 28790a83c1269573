// stmttext_fuzz.cpp - fuzz target of the statement-text record reader: the
// bytes are either a stored document (XML text) or, when they do not parse
// as one, a record built from them (first byte: bit 0 encoded, bit 1 the
// older form with a header and a trailer, bit 2 a BUFLEN of the byte's
// value, bit 3 one number among the texts; the rest cut into texts at each
// 0xFF byte).  The reader never writes past its buffer (AddressSanitizer
// builds check that), answers 0 or a status, and gives back plain texts
// as they were stored; a text with a zero byte is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/proc/proc.h"
#include "kernel/proc/xmldoc.h"
#include "modules/common/mcn.h"
#include "modules/morvane/text/cmpstmttext.h"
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

// A pool of malloc'd blocks.
void *poolAlloc(QKPool *, size_t size, uint32_t) { return std::calloc(1, size ? size : 1); }
void poolFree(QKPool *, void *block) { std::free(block); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static HostVector hv;
    static QKXmlContext *ctx = qkk::docContextCreate();
    static QKPool pool{nullptr, nullptr, nullptr, poolAlloc, poolFree, nullptr, nullptr};
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    QKXmlItem *rec = nullptr;
    int64_t id = qkk::docOpen(&rec, ctx, QKXML_MODE_DOCUMENT);
    check(id != 0);
    bool older = false;
    std::vector<std::string> plain;
    bool built = false;
    if (qkk::docFromText(ctx, id, bytes) != 0) {
        built = true;
        id = qkk::docOpen(&rec, ctx, QKXML_MODE_DOCUMENT);
        const uint8_t flags = size ? data[0] : 0;
        older = flags & 2;
        QKXmlItem *texts = nullptr;
        const int64_t tid = qkk::docOpen(&texts, ctx, QKXML_MODE_DOCUMENT);
        check(tid != 0);
        qkk::docPutChar(rec, flags & 1, -1, "ENCODED", 7);
        qkk::docPutChild(rec, texts, -1, older ? "TRN" : "STMTTEXT", older ? 3 : 8);
        if (flags & 4) qkk::docPutNumber(rec, flags, -1, "BUFLEN", 6);
        size_t at = size ? 1 : 0;
        while (at <= size && size) {
            size_t end = bytes.find('\xFF', at);
            if (end == std::string_view::npos) end = size;
            plain.emplace_back(bytes.substr(at, end - at));
            qkk::docPutText(texts, plain.back().data(), static_cast<int64_t>(plain.back().size()), -1, "", 0);
            at = end + 1;
        }
        if (flags & 8) qkk::docPutNumber(texts, 1.5, -1, "", 0);
        if (flags & 9) plain.clear();  // encoded or damaged: no plain texts to compare
    }
    CMPTEXTCOLLECT out{};
    int encoded = 0;
    const int64_t rc = cmpstmt_readtexts(ctx, id, &pool, older ? "header;" : nullptr, older ? "trailer;" : nullptr,
                                         &out, &encoded);
    if (rc == 0 && out.buf) {
        // Every text ends inside the buffer.
        int64_t used = 0;
        for (int64_t i = 0; i < out.count; i++) {
            const void *z = std::memchr(out.buf + used, 0, static_cast<size_t>(out.size - used));
            check(z != nullptr);
            const int64_t n = static_cast<const char *>(z) - (out.buf + used);
            if (built && !plain.empty()) {
                const size_t k = static_cast<size_t>(i) - (older ? 1 : 0);
                if (!older || (i > 0 && i + 1 < out.count))
                    check(std::string_view(out.buf + used, static_cast<size_t>(n)) == plain[k]);
            }
            used += n + 1;
        }
        pool.free(&pool, out.buf);
    } else {
        check(out.buf == nullptr);
    }
    qkk::docEmpty(ctx);
    return 0;
}
