// dbgwire_fuzz.cpp - fuzz target of the messages `qk debug` reads from the
// wire: the bytes a peer sends, cut into lines as they arrive (in chunks
// whose sizes the input's first byte picks); the first line read as the
// program's init message against a fixed session token, the others as
// replies.  Any input is taken or refused, never a crash or a hang; an init
// taken carries the token, an identifier of 64 bytes and a port of 1 to
// 65535; the lines cut are the input's bytes in order, their line feeds
// taken out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/qkdebugwire.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const std::string kToken = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = 1 + data[0] % 64;
    const std::string wire(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::string buf, line, joined;
    bool first = true;
    for (size_t at = 0; at < wire.size(); at += chunk) {
        buf.append(wire, at, chunk);
        while (qk_debug_take_line(buf, line)) {
            check(line.find('\n') == std::string::npos);
            joined += line + "\n";
            if (first) {
                first = false;
                if (auto init = qk_debug_init(line, kToken)) {
                    check(init->uuid.size() == 64);
                    check(init->port >= 1 && init->port <= 65535);
                    check(line.find(kToken) != std::string::npos || line.find("\\u") != std::string::npos);
                }
            } else {
                qk_debug_reply_quits(line);
            }
        }
        check(buf.size() <= wire.size());
    }
    check(joined + buf == wire);
    return 0;
}
