// Writes the generated parts of the register map page anew from the register rows:
//   register_map_doc FILE          rewrites FILE (docs/register-map.md)
//   register_map_doc --check FILE  exits 1 when FILE differs from what it would write
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "register_map_doc.h"

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: register_map_doc [--check] docs/register-map.md\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "register_map_doc: cannot read %s\n", path);
        return 2;
    }
    const std::string document{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    std::string written, error;
    if (!RegenerateRegisterMap(document, reg::kRows, &written, &error)) {
        std::fprintf(stderr, "register_map_doc: %s: %s\n", path, error.c_str());
        return 2;
    }
    if (check) {
        if (written == document) return 0;
        std::fprintf(
            stderr,
            "register_map_doc: %s differs from the register rows; run register_map_doc %s\n", path,
            path);
        return 1;
    }
    if (written == document) return 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << written;
    if (!out.flush()) {
        std::fprintf(stderr, "register_map_doc: cannot write %s\n", path);
        return 2;
    }
    return 0;
}
