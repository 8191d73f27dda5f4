// Times a command against its baseline in pairs, one right after the other
// and in alternating order, so that both see the same state of a shared
// machine; no shell stands between the timer and either command.
//
//   pair_timer <pairs> --a <side> --b <side>
//
// A side is a command with its arguments; "&&" between commands times them
// as one run that stops at the first failure. Before its command a side may
// name "<FILE" as its standard input and "+COMMAND" as a shell command run,
// untimed, before each of its runs. Standard output and standard error go to
// /dev/null.
//
// Prints the median seconds of a, of b, the median of the pairs' ratios a/b
// and the greatest peak resident set of a in KiB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Side {
    std::string input = "/dev/null";
    std::vector<std::string> prepare;
    std::vector<std::vector<std::string>> commands;
};

[[noreturn]] void usage() {
    std::fputs("usage: pair_timer <pairs> --a [<FILE] [+PREPARE] command... --b [<FILE] [+PREPARE] command...\n",
               stderr);
    std::exit(2);
}

// Runs one command with the side's input and output; its status and peak RSS.
int run(const std::vector<std::string>& command, const std::string& input, long& peak_kib) {
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int e = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (e != 0) {
        std::fprintf(stderr, "pair_timer: cannot start %s: %s\n", argv[0], std::strerror(e));
        std::exit(1);
    }
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) std::exit(1);
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
    return status;
}

double time_side(const Side& side, long& peak_kib) {
    for (const auto& p : side.prepare)
        if (std::system(p.c_str()) != 0) {
            std::fprintf(stderr, "pair_timer: preparing failed: %s\n", p.c_str());
            std::exit(1);
        }
    auto start = std::chrono::steady_clock::now();
    for (const auto& command : side.commands) {
        int status = run(command, side.input, peak_kib);
        // Some programs end with a status of their own (TEBLON's 255 on a
        // failed check); only a signal makes a run worthless.
        if (WIFSIGNALED(status)) {
            std::fprintf(stderr, "pair_timer: %s died of signal %d\n", command[0].c_str(), WTERMSIG(status));
            std::exit(1);
        }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) usage();
    long pairs = std::atol(argv[1]);
    if (pairs < 1) usage();
    Side sides[2];
    Side* side = nullptr;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--a" || a == "--b") {
            side = &sides[a == "--b"];
            side->commands.emplace_back();
        } else if (!side) {
            usage();
        } else if (side->commands.back().empty() && a.size() > 1 && a[0] == '<') {
            side->input = a.substr(1);
        } else if (side->commands.back().empty() && a.size() > 1 && a[0] == '+') {
            side->prepare.push_back(a.substr(1));
        } else if (a == "&&") {
            side->commands.emplace_back();
        } else {
            side->commands.back().push_back(a);
        }
    }
    for (const auto& s : sides)
        if (s.commands.empty() || std::any_of(s.commands.begin(), s.commands.end(), [](auto& c) { return c.empty(); }))
            usage();
    long peak[2] = {0, 0};
    for (int w = 0; w < 2; ++w)  // warm-up: the page cache and the binaries
        for (int s = 0; s < 2; ++s) time_side(sides[s], peak[s]);
    std::vector<double> times[2], ratios;
    for (long p = 0; p < pairs; ++p) {
        double t[2];
        int first = static_cast<int>(p % 2);
        t[first] = time_side(sides[first], peak[first]);
        t[1 - first] = time_side(sides[1 - first], peak[1 - first]);
        times[0].push_back(t[0]);
        times[1].push_back(t[1]);
        ratios.push_back(t[0] / t[1]);
    }
    std::printf("%.6f %.6f %.3f %ld\n", median(times[0]), median(times[1]), median(ratios), peak[0]);
    return 0;
}
