// Replays files and folders of inputs through a fuzz target without libFuzzer,
// so the sanitizer test build checks every corpus and regression file.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// 1 when the file was replayed, -1 when it could not be read.
static int ReplayFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return -1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    return 1;
}

int main(int argc, char **argv)
{
    int replayed = 0;
    bool failed = false;
    for (int i = 1; i < argc; i++) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto &entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
                    int r = ReplayFile(entry.path());
                    failed |= r < 0;
                    replayed += r > 0;
                }
        } else if (std::filesystem::is_regular_file(arg, ec)) {
            int r = ReplayFile(arg);
            failed |= r < 0;
            replayed += r > 0;
        }
        // A folder that does not exist is an empty set: git keeps no empty folders.
    }
    std::printf("replayed %d inputs\n", replayed);
    return failed ? 1 : 0;
}
