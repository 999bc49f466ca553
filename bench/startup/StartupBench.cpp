// Start-up to a shown window: the program (`KorvexFirmwareUpgrade --quit-when-done`, which ends
// at the first turn of its event loop after showing its window) next to a bare Qt 6 QMainWindow
// program doing the same, each run as a whole process. The two take turns, the order rotating
// from pair to pair, so that a machine busy with other work slows both alike; the ratio is
// taken within each pair, and its median and minimum are printed with the number of pairs.
// Idle memory is each process's peak resident set, which a program that only starts and shows
// its window reaches right after showing it.
//
//   startup_bench [pairs]      (21 by default; Qt's platform from QT_QPA_PLATFORM, else offscreen)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Run {
    double seconds = 0;
    double residentMiB = 0;
};

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "startup_bench: %s\n", why.c_str());
    std::exit(1);
}

// Runs the program to its end with its output thrown away; its wall time and peak memory.
Run RunProgram(const std::vector<std::string>& command) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0)
        Fail("fork failed");
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        Fail("wait4 failed");
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail(command[0] + " did not end cleanly");
    return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss / 1024.0};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Min(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 21;
    if (pairs < 1)
        Fail("the number of pairs must be at least 1");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::vector<std::string> program{KORVEX_PROGRAM, "--quit-when-done"};
    const std::vector<std::string> baseline{BARE_WINDOW_PROGRAM};

    // One unmeasured run of each fills the system's file cache.
    RunProgram(program);
    RunProgram(baseline);

    std::vector<double> programSeconds, baselineSeconds, ratios, programMiB, baselineMiB;
    for (int i = 0; i < pairs; ++i) {
        Run ours, bare;
        if (i % 2 == 0) {
            ours = RunProgram(program);
            bare = RunProgram(baseline);
        } else {
            bare = RunProgram(baseline);
            ours = RunProgram(program);
        }
        programSeconds.push_back(ours.seconds);
        baselineSeconds.push_back(bare.seconds);
        ratios.push_back(ours.seconds / bare.seconds);
        programMiB.push_back(ours.residentMiB);
        baselineMiB.push_back(bare.residentMiB);
    }

    std::printf("Start-up to a shown window, %d paired runs (order rotated), platform %s\n\n",
                pairs, std::getenv("QT_QPA_PLATFORM"));
    std::printf("%-28s %12s %12s %10s %10s\n", "", "program", "bare window", "ratio", "target");
    std::printf("%-28s %12.1f %12.1f %10.2f %10s\n", "time, median (ms)",
                Median(programSeconds) * 1000, Median(baselineSeconds) * 1000, Median(ratios),
                "<= 1.25");
    std::printf("%-28s %12.1f %12.1f %10.2f\n", "time, min (ms)", Min(programSeconds) * 1000,
                Min(baselineSeconds) * 1000, Min(ratios));
    std::printf("%-28s %12.1f %12.1f %+10.1f %10s\n", "peak memory, median (MiB)",
                Median(programMiB), Median(baselineMiB), Median(programMiB) - Median(baselineMiB),
                "<= +5");
    return 0;
}
