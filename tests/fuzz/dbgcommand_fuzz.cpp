// dbgcommand_fuzz.cpp - fuzz target of the debugger's command parser: the
// bytes a debugger service sends, framed into command lines at their 0
// bytes as the wire frames them, each split into name and options.  Any
// line is taken or refused with the parser's status, never a crash or a
// hang, and what it takes keeps its shape: a name without separators,
// options of one letter, at most one -i whose value is the transaction id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "debugger/cmpdbg.h"

namespace {

bool separator(char c) { return c == ' ' || c == '\r' || c == '\n' || c == 0; }

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view wire(reinterpret_cast<const char *>(data), size);
    size_t at = 0;
    while (at < wire.size()) {
        // One command: up to and with its 0 byte (the rest, unended, as a
        // line the service never finished).
        size_t end = wire.find('\0', at);
        end = end == std::string_view::npos ? wire.size() : end + 1;
        const std::string_view line = wire.substr(at, end - at);
        at = end;
        cmpdbg::Command c;
        const int rc = cmpdbg::splitCommand(line, c);
        check(rc == 0 || rc == cmpdbg::kParse || rc == -cmpdbg::kParse || rc == cmpdbg::kInvalidOpt);
        check(c.line.size() <= line.size() && line.substr(0, c.line.size()) == c.line);
        check(c.line.empty() || c.line.back() != 0);
        if (rc != 0) continue;
        check(!c.name.empty() && line.substr(0, c.name.size()) == c.name);
        for (char ch : c.name) check(!separator(ch));
        int ids = 0;
        for (const cmpdbg::Option &o : c.opts) {
            check(o.name.size() == 1);
            if (o.name == "i") ids++;
            if (!o.hasvalue) check(o.value.empty());
        }
        check(ids <= 1);
        if (ids == 0) check(c.txid == 0);
    }
    return 0;
}
