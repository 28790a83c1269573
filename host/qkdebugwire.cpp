// The messages `qk debug` reads from the wire: lines, the init message and
// the replies (host/qkdebugwire.h).
#include "host/qkdebugwire.h"

#include <cstdint>

#include <nlohmann/json.hpp>

namespace {

// Members read with their type checked: a member of another type is absent.
const nlohmann::json *member(const nlohmann::json &j, const char *key) {
    // The pointer returned points into j, so it holds only while j lives and is unchanged.
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
}
std::optional<std::string> textOf(const nlohmann::json &j, const char *key) {
    const nlohmann::json *m = member(j, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}
std::optional<int64_t> integerOf(const nlohmann::json &j, const char *key) {
    const nlohmann::json *m = member(j, key);
    // A number written as 5.0 is a float and counts as absent. One too large for int64_t comes out
    // negative, which the port check refuses.
    if (!m || !m->is_number_integer()) return std::nullopt;
    return m->get<int64_t>();
}

}  // namespace

bool qk_debug_take_line(std::string &buf, std::string &line) {
    const size_t nl = buf.find('\n');
    if (nl == std::string::npos) return false;
    line = buf.substr(0, nl);
    // From "ab\ncd" the line is "ab" and "cd" stays for the next call; a lone "\n" gives an empty
    // line and true.
    buf.erase(0, nl + 1);
    return true;
}

bool qk_debug_same_token(const std::string &got, const std::string &want) {
    // A wrong length is noted here, not returned at once, so the loop still runs over all of want;
    // without it, a longer text that begins with want would match.
    unsigned diff = got.size() != want.size() ? 1u : 0u;
    for (size_t i = 0; i < want.size(); i++)
        diff |= static_cast<unsigned char>(i < got.size() ? got[i] : 0) ^ static_cast<unsigned char>(want[i]);
    return diff == 0;
}

std::optional<QkDebugInit> qk_debug_init(const std::string &line, const std::string &token) {
    // The false turns exceptions off: malformed text gives a discarded value, tested before any
    // member is read.
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    const nlohmann::json *in = j.is_discarded() ? nullptr : member(j, "init");
    if (!in) return std::nullopt;
    const std::optional<std::string> tok = textOf(*in, "session_token"), uuid = textOf(*in, "uuid");
    const std::optional<int64_t> port = integerOf(*in, "port");
    // Each optional is tested before it is dereferenced, and the range is checked on the 64-bit
    // value, before the cast to int could cut it.
    if (!tok || !qk_debug_same_token(*tok, token) || !uuid || uuid->size() != 64 || !port || *port <= 0 ||
        *port > 65535)
        return std::nullopt;
    return QkDebugInit{*uuid, static_cast<int>(*port)};
}

bool qk_debug_reply_quits(const std::string &line) {
    const nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
    const nlohmann::json *resp = r.is_discarded() ? nullptr : member(r, "response");
    // An absent or non-string command is an empty optional, which never equals "quit".
    return resp && textOf(*resp, "command") == "quit";
}
