// The work of bench/programs/objects_*.qk in C++ at -O2: 10^6 numeric keys
// added to and found in std::unordered_map<double, double> (h), and 10^6
// assignments and lookups of one 8-byte text key in
// std::map<std::string, double> (d).  -DCOUNT=N gives another count (the
// bound stays a constant, as the programs' is).
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#ifndef COUNT
#define COUNT 1000000
#endif

int main(int argc, char **argv) {
    const char mode = argc > 1 ? argv[1][0] : 'h';
    double s = 0;
    if (mode == 'h') {
        std::unordered_map<double, double> h;
        for (int i = 1; i <= COUNT; i++) h.emplace(double(i), i * 2.0);
        for (int i = 1; i <= COUNT; i++) {
            auto it = h.find(double(i));
            if (it != h.end()) s += it->second;
        }
    } else {
        std::map<std::string, double> d;
        char key[9];
        std::strcpy(key, argc > 2 ? argv[2] : "abcdefgh");
        for (int i = 1; i <= COUNT; i++) {
            d[key] = i;
            s += d[key];
        }
    }
    std::printf("s=%g\n", s);
    return 0;
}
