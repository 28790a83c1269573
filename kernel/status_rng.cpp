// status_rng.cpp - the texts of message group 413, the random-number
// subsystem's status codes, in the kernel's message catalogue.  Each text
// takes the arguments its code is written with (see the library's
// random/zrng messages), in order.
#include "kernel/kpriv.h"

namespace qkk {

namespace {

// Maps a status number to its message text by scanning a constant table from the top until a
// number matches. Nothing is formatted here: the caller gets the raw text, with its conversions
// still in it, and has to fill them in. The table is fixed at compile time and is never written,
// so lookups share no changing state and can run in several threads at once.
struct RngText {
    uint32_t msgnum;
    // Points at a string literal, which lives as long as the program, so no one frees it.
    const QKChar *text;
};

// Gaps in the numbers are allowed, and the order matters only for a number entered twice, where
// the first row wins. A conversion added, dropped or moved in a text must be matched where that
// code is issued, since arguments are taken by position.
constexpr RngText kRngTexts[] = {
    {0x00A, U"The random-number stream has not been initialised."},
    {0x00B, U"The random-number generator name is not known; the MTHYBRID generator is used."},
    {0x00C, U"The processor has no hardware random-number generator; the MTHYBRID generator is used."},
    {0x00D, U"The random-number generator takes no seed; the seed is ignored."},
    {0x00F, U"The random-number generator takes no key; the key is ignored."},
    {0x010, U"The random-number key is out of range."},
    {0x011, U"A light clone of a random-number stream cannot be initialised, seeded or given a method."},
    {0x012, U"The random-number stream has no uniform source: it has not been initialised."},
    {0x013, U"The state of a random-number stream can only be copied to a stream of the same generator."},
    {0x014, U"The %hs distribution gave no value in %llu tries on the numbers of the %hs generator: its stream cannot produce this variate."},
    {0x015, U"A random-number draw was stopped."},
    {0x017, U"The %s generator takes no seed; the seed %.17g is ignored."},
    {0x018, U"A seed of the random-number generator must be a whole number from 1 to %llu for the %s generator: the seed %llu (0x%llx) is used for %.17g."},
    {0x019, U"The seed conversion limit is %.17g: the seed %.17g gave %.17g, which lies outside 1 to that limit."},
    {0x01A, U"The %s generator takes no key; the key %.17g is ignored."},
    {0x01B, U"A key must be a whole number from 0 to %llu for the %s generator: %.17g is not."},
    {0x01C, U"The key %llu is larger than %llu, the largest key of the %s generator."},
    {0x01D, U"The block counter of the %hs generator has wrapped into its thread word; its numbers now repeat those of another stream."},
    {0x028, U"The random-number generator is %hs."},
    {0x029, U"The random-number generator is %hs, seed %llu (0x%llx)."},
    {0x02A, U"The random-number generator is %hs, seed %llu (0x%llx), key %llu (0x%llx)."},
    {0x051, U"The %hs generator method descriptor was filled."},
    {0x052, U"The %hs generator keeps a state of %llu bytes."},
    {0x0C8, U"The value '%.*S' of the option %.*S is not a whole number from %lli to %lli."},
    {0x0C9, U"The value '%.*S' of the option %.*S is not one of its words; the option is cleared."},
    {0x0CA, U"The message limit %.*S has run out; further messages of its kind are not written."},
    {0x0D0, U"A parameter of a random-number function is out of its domain."},
};

}  // namespace

// The pointer returned stays valid after the call.
const QKChar *rngStatusText(uint32_t msgnum) {
    for (const auto &t : kRngTexts)
        if (t.msgnum == msgnum) return t.text;
    // A number without a row ends here: 0x00E matches neither 0x00D nor 0x00F, so the result is
    // null, which callers must test before use.
    return nullptr;
}

} // namespace qkk
