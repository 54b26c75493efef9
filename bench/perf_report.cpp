// perf_report: the figures of docs/performance.md, as ratios measured in one run. First every
// conversion step on a whole A4 page against a memcpy of the same bytes, then whole pages from
// the simulated device with the processor time of the driver, the simulator and a SANE client,
// against SANE's own test backend delivering the same bytes. Prints Markdown.
//
//   perf_report [--rounds N] [--conversions-only | --pages-only] [--backend-dir DIR]
//               [--simulator-dir DIR]
// The two folders let the same report measure another build's backend or simulator beside
// this one (a before and after in one run).
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "bench/conversion_ratios.h"
#include "bench/page_ratios.h"

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string programFolder() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? folderOf(std::string(path, static_cast<std::size_t>(length))) : ".";
}

std::string processorName() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown processor";
}

std::string loadAverage() {
    std::ifstream load("/proc/loadavg");
    std::string one;
    std::string five;
    load >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

int usage(FILE* stream, int status) {
    std::fprintf(stream,
                 "usage: perf_report [--rounds N] [--conversions-only | --pages-only] "
                 "[--backend-dir DIR] [--simulator-dir DIR]\n"
                 "Prints the conversion steps and whole pages as ratios to a memcpy and to SANE's\n"
                 "test backend, measured in one run (docs/performance.md). The pages need\n"
                 "mfpsim beside this program; the SANE rows need scanimage and the backend\n"
                 "(default: ../sane beside this program's folder); --simulator-dir the folder\n"
                 "of the mfpsim to serve the pages (default: this program's folder).\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    bool conversions = true;
    bool pages = true;
    std::string backend = folderOf(programFolder()) + "/sane";
    std::string simulator = programFolder();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            if (rounds < 1 || rounds > 1000) {
                return usage(stderr, 2);
            }
        } else if (argument == "--conversions-only") {
            pages = false;
        } else if (argument == "--pages-only") {
            conversions = false;
        } else if (argument == "--backend-dir" && i + 1 < argc) {
            backend = argv[++i];
        } else if (argument == "--simulator-dir" && i + 1 < argc) {
            simulator = argv[++i];
        } else if (argument == "--help") {
            return usage(stdout, 0);
        } else {
            return usage(stderr, 2);
        }
    }

    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    utsname system{};
    ::uname(&system);
    std::printf(
        "Measured %s on %s, %u processors, %s %s; load average %s at the start.\n"
        "Build: %s. Rounds: %d.\n\n",
        date, processorName().c_str(), std::thread::hardware_concurrency(), system.sysname,
        system.release, loadAverage().c_str(),
#ifdef NDEBUG
        "optimised",
#else
        "with assertions",
#endif
        rounds);
    if (conversions) {
        std::printf("%s\n", mfp::bench::conversionRatios(rounds).c_str());
    }
    if (pages) {
        std::printf("%s\n", mfp::bench::pageRatios(rounds, simulator, backend).c_str());
    }
    std::printf("Load average %s at the end.\n", loadAverage().c_str());
    return 0;
}
