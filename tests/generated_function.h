// generated_function.h - where a C function of a generated unit's text
// ends, for tests that read one entry or routine out of a whole unit.  The
// generator writes no indentation, so a line that is only "}" closes blocks
// inside a function as well as the function: the end is found by matching
// braces, passing over string and character literals.
#ifndef TESTS_GENERATED_FUNCTION_H
#define TESTS_GENERATED_FUNCTION_H

#include <string>

namespace testkit {

// The position of the '}' that closes the function whose definition starts
// at `from` (the first '{' from there opens its body), or npos.
inline size_t functionend(const std::string &unit, size_t from) {
    int depth = 0;
    for (size_t i = from; i < unit.size(); i++) {
        const char c = unit[i];
        if (c == '"' || c == '\'') {
            for (i++; i < unit.size() && unit[i] != c; i++)
                if (unit[i] == '\\') i++;
        } else if (c == '{') {
            depth++;
        } else if (c == '}' && --depth == 0) {
            return i;
        }
    }
    return std::string::npos;
}

}  // namespace testkit

#endif
