// The sizes a stored symbol may claim, checked by every reader of stored
// programs before the size is laid out or allocated.
#pragma once

#include <cstdint>

// The size a symbol of the type may have: a number is at most 8 bytes; a
// fixed-length character value at most 32767 (a dynamic one, of negative
// size, as much); a VARCHAR at most its largest declared length.  A size
// beyond these would be laid out and allocated as it stands.
inline const char *cmpsym_sizeFault(char type, uint16_t subtype, int64_t size) {
    // Unsigned, so that the most negative size has a magnitude too.
    const uint64_t mag = size < 0 ? 0 - static_cast<uint64_t>(size) : static_cast<uint64_t>(size);
    if (type == 'n' && mag > 8) return "a size larger than a number has";
    if (type == 'c' && subtype != 128 && mag > 32768) return "a size larger than a character value may have";
    if (type == 'c' && subtype == 128 && mag > 2147483647) return "a size larger than a VARCHAR may have";
    return nullptr;
}

struct GCMP;

// The data vector a loaded program asks for, summed over every variable
// and matrix of the compile (earlier values of lagged ones included) and
// every worker thread, as the layout will allocate it, is checked against
// the memory this process can have at all (the machine's physical memory,
// or the address-space limit when one is set and lower): a stored program
// whose symbols, each within its own rule, add up to more is refused with
// an ERROR naming `what` before anything is laid out.  True when refused.
bool cmppdv_claimRefused(GCMP *ctx, const char *what);
