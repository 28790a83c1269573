// The messages `qk debug` reads from the wire, apart from the sockets they
// come through: lines cut from the bytes received, the program's init
// message (which any local process can send to the service port, so it is
// read as untrusted), and the replies to its commands.
#ifndef HOST_QKDEBUGWIRE_H
#define HOST_QKDEBUGWIRE_H

#include <cstddef>
#include <optional>
#include <string>

// No reply of a program comes near this (it sends none past 64 MiB): a
// peer that never ends its line is not read for ever.
constexpr size_t kQkDebugLineMax = size_t{80} << 20;

// Takes one line ending in "\n" (kept out) from the front of buf: true
// with the line, false when buf holds no whole line yet.
bool qk_debug_take_line(std::string &buf, std::string &line);

// What a program's init message names: its 64 identifier bytes and the
// port of its command connection.
struct QkDebugInit {
    std::string uuid;
    int port = 0;
};

// The init message {"init": {"session_token", "uuid", "port"}}: its
// members when it carries this session's token, an identifier of 64
// characters and a port of 1 to 65535, else none.
std::optional<QkDebugInit> qk_debug_init(const std::string &line, const std::string &token);

// Equal in constant time over the expected length.
bool qk_debug_same_token(const std::string &got, const std::string &want);

// True when the reply answers quit (the program is no longer held).
bool qk_debug_reply_quits(const std::string &line);

#endif  // HOST_QKDEBUGWIRE_H
