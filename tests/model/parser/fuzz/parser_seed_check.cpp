// Parses every file of a directory as parser_fuzz does and says which did
// not parse cleanly, so that a seed corpus can be checked without a fuzzer
// build (and, in the sanitizer build, replayed under the sanitizers):
//
//   parser_seed_check DIR
//
// prints "NAME SELECTOR: first error" for each seed with errors, then
// "N seeds, M without errors, K properties, W whole models" on the last line.
// The exit status is 1 when DIR cannot be read or holds an empty file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "parser_input.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: parser_seed_check DIR\n");
        return 2;
    }
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], error)) {
        if (entry.is_regular_file()) {
            paths.push_back(entry.path());
        }
    }
    if (error) {
        std::fprintf(stderr, "parser_seed_check: %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    std::sort(paths.begin(), paths.end());
    int clean = 0;
    int properties = 0;
    int wholeModels = 0;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.empty()) {
            std::fprintf(stderr, "parser_seed_check: %s is empty\n", path.c_str());
            return 1;
        }
        const uint8_t selector = uint8_t(data[0]);
        properties += (selector & 0x80) != 0;
        wholeModels += (selector & 0x80) == 0 && selector % 16 == S_XTA;
        FuzzBuilder builder;
        parseFuzzInput(reinterpret_cast<const uint8_t*>(data.data()), data.size(), builder);
        if (builder.errors.empty()) {
            ++clean;
        } else {
            std::printf("%s %d: %s\n", path.filename().c_str(), int(selector),
                        builder.errors.front().c_str());
        }
    }
    std::printf("%d seeds, %d without errors, %d properties, %d whole models\n",
                int(paths.size()), clean, properties, wholeModels);
    return 0;
}
