// Makes fuzz seeds from tables: each table given becomes one input holding its data file and
// every companion file (same base name, any letter case) of its directory.
//   dbengine_fuzz_seed OUTDIR TABLE...

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "FuzzTables.h"

namespace fs = std::filesystem;

static std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: dbengine_fuzz_seed OUTDIR TABLE...\n";
        return 2;
    }
    fs::path out(argv[1]);
    fs::create_directories(out);
    for (int i = 2; i < argc; ++i) {
        fs::path table(argv[i]);
        const std::string stem = Upper(table.stem().string());
        testsupport::FuzzFiles files{{table.filename().string(), Slurp(table)}};
        for (const auto& e : fs::directory_iterator(table.parent_path())) {
            if (!e.is_regular_file() || e.path() == table) continue;
            if (Upper(e.path().stem().string()) == stem) files.emplace_back(e.path().filename().string(), Slurp(e.path()));
        }
        std::string name = table.parent_path().filename().string() + "_" + table.filename().string() + ".seed";
        std::ofstream(out / name, std::ios::binary) << testsupport::PackFuzzFiles(files);
    }
    return 0;
}
