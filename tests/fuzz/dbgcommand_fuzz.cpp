// dbgcommand_fuzz.cpp - fuzz target of the debugger's wire protocol as the
// library reads it: the bytes a debugger service sends.  First the token
// handshake, fed a byte at a time: it takes exactly the 64 token bytes and
// is proven only when they are the expected ones.  Then the command lines,
// framed at their 0 bytes as the wire frames them (all the input, and what
// follows a proven token), each split into name and options.  Any line is
// taken or refused with the parser's status, never a crash or a hang, and
// what it takes keeps its shape: a name without separators, options of one
// letter, at most one -i whose value is the transaction id.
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

// The token the corpus's handshakes carry (a session's is 64 bytes too:
// 16 characters of its identifier, four bytes each).
const std::string kToken(
    "0\0\0\0" "1\0\0\0" "2\0\0\0" "3\0\0\0" "4\0\0\0" "5\0\0\0" "6\0\0\0" "7\0\0\0"
    "8\0\0\0" "9\0\0\0" "A\0\0\0" "B\0\0\0" "C\0\0\0" "D\0\0\0" "E\0\0\0" "F\0\0\0", 64);

// The handshake over the input, a byte at a time: how many bytes it took
// when the token was proven, else 0.
size_t handshake(std::string_view wire) {
    cmpdbg::TokenCheck token(kToken);
    size_t taken = 0;
    for (size_t i = 0; i < wire.size() && token.lacking() > 0; i++) {
        check(!token.proven());
        const size_t n = token.take(wire.substr(i, 1));
        check(n == 1);
        taken += n;
    }
    check(taken == std::min(wire.size(), kToken.size()));
    check(token.lacking() == kToken.size() - taken);
    const bool proven = token.proven();
    check(proven == (wire.size() >= kToken.size() && wire.substr(0, kToken.size()) == kToken));
    return proven ? taken : 0;
}

void commands(std::string_view wire) {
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view wire(reinterpret_cast<const char *>(data), size);
    if (size_t taken = handshake(wire)) commands(wire.substr(taken));
    commands(wire);
    return 0;
}
