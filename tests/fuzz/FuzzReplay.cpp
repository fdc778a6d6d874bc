// The main of a fuzz target outside libFuzzer: runs every file named on the command
// line, and every file below the directories named there, through the target once, in
// sorted order. A crash or a sanitizer report ends the program, which fails the run.
// What the target prints on standard output is discarded; the summary goes to
// standard error.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size);

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    std::vector<fs::path> Inputs;
    for (int i = 1; i < argc; ++i) {
        fs::path Arg(argv[i]);
        if (fs::is_directory(Arg)) {
            for (const auto &Entry : fs::recursive_directory_iterator(Arg))
                if (Entry.is_regular_file())
                    Inputs.push_back(Entry.path());
        } else if (fs::is_regular_file(Arg)) {
            Inputs.push_back(Arg);
        } else {
            std::cerr << "no such corpus file or directory: " << Arg << "\n";
            return 2;
        }
    }
    std::sort(Inputs.begin(), Inputs.end());
    if (Inputs.empty()) {
        std::cerr << "no inputs to replay\n";
        return 2;
    }

    std::cout.flush();
    int Null = open("/dev/null", O_WRONLY);
    if (Null < 0 || dup2(Null, STDOUT_FILENO) < 0) {
        std::cerr << "cannot discard standard output\n";
        return 2;
    }
    close(Null);

    for (const auto &Path : Inputs) {
        std::ifstream In(Path, std::ios::binary);
        std::vector<uint8_t> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
        if (In.bad()) {
            std::cerr << "cannot read " << Path << "\n";
            return 2;
        }
        LLVMFuzzerTestOneInput(Data.data(), Data.size());
    }
    std::cout.flush();
    std::cerr << "replayed " << Inputs.size() << " inputs\n";
    return 0;
}
