// replay_main.cpp - runs a fuzz target over the files of its corpus folders,
// so the normal build replays every corpus without libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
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
