// colorcalc converting a whole RGB sheet into a Lab sheet (sRGB to *Lab),
// run as the program, at 10,000 and 40,000 patches. Patches are reached by
// index and fields looked up once per sheet, so the time per patch should
// not grow with the sheet: the 40k run should take about four times the 10k
// one (it once took fifteen).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

// The program beside the benchmarks: build/bench/.. /bin/colorcalc.
std::string ProgramPath()
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "bin" / "colorcalc").string();
}

// A sheet of `patches` RGB patches; every name appears twice, as sheets
// from measuring runs that repeat a patch do.
std::string WriteSheet(const fs::path &dir, int patches)
{
    fs::path path = dir / ("rgb_" + std::to_string(patches) + ".it8");
    std::ofstream out(path, std::ios::binary);
    out << "CGATS.17\nORIGINATOR\t\"colorcalc_sheet_bench\"\nNUMBER_OF_FIELDS\t4\nNUMBER_OF_SETS\t" << patches
        << "\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n";
    uint32_t seed = 2027;
    for (int p = 0; p < patches; p++) {
        out << "P" << p / 2;
        for (int c = 0; c < 3; c++) {
            seed = seed * 1103515245u + 12345u;
            out << ' ' << (seed >> 8) % 256;
        }
        out << '\n';
    }
    out << "END_DATA\n";
    return path.string();
}

int Run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ColorcalcSheet(benchmark::State &state)
{
    const int patches = int(state.range(0));
    char pattern[] = "/tmp/tnw_colorcalc_bench_XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const fs::path dir = pattern;
    const std::string in = WriteSheet(dir, patches);
    const std::string out = (dir / "lab.it8").string();
    const std::string program = ProgramPath();
    for (auto _ : state) {
        if (Run({program, "-i*srgb", "-o*Lab", in, out}) != 0) {
            state.SkipWithError(("colorcalc failed: " + program).c_str());
            break;
        }
    }
    state.counters["patches/s"] =
        benchmark::Counter(double(patches) * double(state.iterations()), benchmark::Counter::kIsRate);
    fs::remove_all(dir);
}

BENCHMARK(BM_ColorcalcSheet)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
