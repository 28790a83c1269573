// jobfile_fuzz.cpp - fuzz target of the job-file reader and the OPTIONS
// statement: any bytes as a job file are read without a crash; every item
// and statement has a position inside the text, every step a procedure name
// and its procedure statement first; the OPTIONS items apply (or are
// refused with an error line) without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/qkjobfile.h"
#include "qkhost.h"
#include "qkproc.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void drop(void *, const char *, size_t) {}

QKHandle *kernel() {
    static QKHandle *h = [] {
        QKHostConfig cfg{};
        cfg.size = sizeof cfg;
        cfg.logSink = drop;
        return qkHostStart(&cfg);
    }();
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    int lines = 1;
    for (char c : text) lines += c == '\n';
    for (const QkJobItem &item : qk_read_job(text)) {
        check(item.line >= 1 && item.line <= lines && item.column >= 1);
        if (item.kind == QkJobItem::Step) {
            check(!item.proc.empty() && !item.statements.empty());
            check(item.statements[0].text.compare(0, item.proc.size(), item.proc) == 0);
            for (const QkJobStatement &s : item.statements) check(s.line >= item.line && s.line <= lines && s.column >= 1);
        }
        if (item.kind == QkJobItem::Options && kernel())
            qkProcApplyOptions(kernel(), item.text.data(), item.text.size(), item.line, item.column);
    }
    return 0;
}
