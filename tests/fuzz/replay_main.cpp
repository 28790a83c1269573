// replay_main.cpp - runs a fuzz target over the files of its corpus folders,
// so the normal build replays every corpus without libFuzzer.  With
// `--random COUNT [SEED]` it runs the target over COUNT pseudo-random inputs
// instead (8 to 1,024 bytes each, the same inputs for the same seed): a long
// run without libFuzzer, e.g. `replay_fnblock --random 10000 1`.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// splitmix64: a small generator whose sequence is fixed for a seed.
uint64_t mix(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

int random_inputs(unsigned long count, uint64_t seed) {
    uint64_t state = seed;
    std::vector<uint8_t> bytes;
    for (unsigned long i = 0; i < count; i++) {
        bytes.resize(8 + mix(state) % 1017);
        for (auto &b : bytes) b = static_cast<uint8_t>(mix(state));
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("ran %lu random inputs (seed %llu)\n", count, static_cast<unsigned long long>(seed));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--random") == 0)
        return random_inputs(std::strtoul(argv[2], nullptr, 10), argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
    size_t files = 0;
    for (int a = 1; a < argc; a++) {
        std::filesystem::path root(argv[a]);
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(root)) {
            for (auto &e : std::filesystem::recursive_directory_iterator(root))
                if (e.is_regular_file()) paths.push_back(e.path());
            // In name order: a target that keeps state between inputs meets
            // them in the same order on every machine.
            std::sort(paths.begin(), paths.end());
        } else {
            paths.push_back(root);
        }
        for (auto &p : paths) {
            std::ifstream in(p, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
            files++;
        }
    }
    std::printf("replayed %zu inputs\n", files);
    return files ? 0 : 1;
}
