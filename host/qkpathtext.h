// A path as qk's messages show it.  Paths are bytes: qk opens exactly what
// the user named, UTF-8 or not, while every line it writes stays valid
// UTF-8.  A byte that starts no valid UTF-8 sequence is shown as \xHH, so
// that the user can still tell two such names apart.
#ifndef HOST_QKPATHTEXT_H
#define HOST_QKPATHTEXT_H

#include <string>
#include <string_view>

std::string qk_path_text(std::string_view path);

#endif  // HOST_QKPATHTEXT_H
