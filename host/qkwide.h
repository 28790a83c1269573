// UTF-8 text (the command line's, a data set's names) as the kernel's wide
// text, which the kernel's records and services take.
#ifndef HOST_QKWIDE_H
#define HOST_QKWIDE_H

#include <string>
#include <string_view>

// Invalid UTF-8 becomes U+FFFD, as the kernel's own conversion makes it.
std::u32string qk_wide(std::string_view utf8);

#endif  // HOST_QKWIDE_H
