// inventory of several printers against one id: `korvex-firmware --virtual-printer inventory`
// with four demo printers next to `korvex-firmware --virtual-printer id` with one, each run as a
// whole process, the way a script on a print server runs them. Both start their demo printers
// and read identities with the same requests; inventory reads its four at once, so it should
// cost little more than one id. The ways take turns in rotated order (PairedRuns); the ratio is
// taken within each round.
//
//   inventory_bench [rounds]      (31 by default)

#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/PairedRuns.h"

namespace {

constexpr double kTarget = 1.5;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "inventory_bench: %s\n", why.c_str());
    std::exit(1);
}

// Runs the program with `printers` demo printers to its end, output thrown away; its wall time.
double RunProgram(const char* command, int printers) {
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child < 0)
        Fail("fork failed");
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        setenv("KORVEX_DEMO_PRINTERS", std::to_string(printers).c_str(), 1);
        execl(KORVEX_CLI, KORVEX_CLI, "-q", "--virtual-printer", command, nullptr);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        Fail("waitpid failed");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail(std::string(command) + " did not end with success");
    return double(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
    if (rounds < 1)
        Fail("the number of rounds must be at least 1");
    struct Way {
        const char* command;
        int printers;
    };
    const std::vector<Way> ways{{"id", 1}, {"inventory", 4}, {"inventory", 1}};
    PairedRuns runs({QStringLiteral("id, 1 printer (baseline)"),
                     QStringLiteral("inventory, 4 printers"),
                     QStringLiteral("inventory, 1 printer")});
    // One unmeasured run of each fills the system's file cache.
    for (const Way& way : ways) RunProgram(way.command, way.printers);
    for (int round = 0; round < rounds; ++round) {
        for (const int way : runs.Order(round))
            runs.Add(way, RunProgram(ways[size_t(way)].command, ways[size_t(way)].printers));
    }

    std::printf(
        "korvex-firmware with demo printers, whole processes, %d rounds (order rotated)\n\n",
        rounds);
    runs.Print(0, 0);
    const auto [low, high] = runs.MedianRatioInterval(1, 0);
    std::printf(
        "\ninventory of 4 / one id: median %.2f (95 %% interval %.2f to %.2f), target <= "
        "%.2f: %s\n",
        runs.MedianRatio(1, 0), low, high, kTarget, runs.Verdict(1, 0, kTarget));
    return 0;
}
