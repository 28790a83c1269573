// xmldoc_fuzz.cpp - fuzz target of the tagged-document service's parser:
// any bytes are parsed as a stored document; a refused text leaves the
// document empty with a reason, an accepted one is written again and parses
// back to the same members (names, kinds, every bit of each value).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kernel/proc/xmldoc.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The members of an item, recursively, as bytes that compare exactly.
std::string members(QKXmlContext *ctx, QKXmlItem *item, int depth) {
    check(depth <= QKXML_MAX_DEPTH + 1);
    std::string out;
    int64_t n = 0;
    check(qkk::docCount(item, &n) == 0);
    for (int64_t i = 1; i <= n; ++i) {
        QKXmlMember m;
        check(qkk::docMemberAt(item, i, &m) == 0);
        out += std::to_string(m.nameLen) + ":" + std::string(m.name, static_cast<size_t>(m.nameLen)) +
               static_cast<char>(m.kind);
        if (m.kind == 'T') {
            out += std::to_string(m.textLen) + ":" + std::string(m.text, static_cast<size_t>(m.textLen));
        } else if (m.kind == 'L') {
            QKXmlItem *child = qkk::docRoot(m.id, ctx);
            check(child != nullptr);
            out += "{" + members(ctx, child, depth + 1) + "}";
        } else {
            char bits[8];
            std::memcpy(bits, &m.number, 8);
            out.append(bits, 8);
            out += std::to_string(m.intValue);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QKXmlContext *ctx = qkk::docContextCreate();
    check(ctx != nullptr);
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    QKXmlItem *item = nullptr;
    const int64_t id = qkk::docOpen(&item, ctx, QKXML_MODE_DOCUMENT);
    check(id != 0 && item != nullptr);
    int32_t line = 0, column = 0;
    const QKStatus st = qkk::docFromText(ctx, id, text, &line, &column);
    if (st != 0) {
        int64_t n = -1;
        check(qkk::docCount(item, &n) == 0 && n == 0);
        check(!qkk::docLastError(ctx).empty());
    } else {
        const std::string before = members(ctx, item, 0);
        std::string again;
        check(qkk::docToText(item, qkk::docRootName(item), again) == 0);
        const int64_t id2 = qkk::docOpen(nullptr, ctx, QKXML_MODE_DOCUMENT);
        check(qkk::docFromText(ctx, id2, again) == 0);
        check(members(ctx, qkk::docRoot(id2, ctx), 0) == before);
        check(qkk::docRootName(qkk::docRoot(id2, ctx)) == qkk::docRootName(item));
    }
    qkk::docEmpty(ctx);
    return 0;
}
