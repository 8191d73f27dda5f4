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
// The command "=durable-write FILE DIRECTORY" runs in the timer itself: it
// writes FILE's bytes (read once, before the first run) as a program makes
// a file durable before it takes its place: under a hidden name in the
// directory, synced, renamed to durable.out, the directory synced.
//
// Prints the median seconds of a, of b, the median of the pairs' ratios a/b
// and the greatest peak resident set of a in KiB.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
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
    std::fputs(
        "usage: pair_timer <pairs> --a [<FILE] [+PREPARE] command... --b [<FILE] [+PREPARE] command...\n"
        "       a command may be =durable-write FILE DIRECTORY\n",
        stderr);
    std::exit(2);
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "pair_timer: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// The bytes of each file a durable write writes, read before any run.
std::map<std::string, std::string> durable_bytes;

void durable_write(const std::string& file, const std::string& directory) {
    const std::string& bytes = durable_bytes.at(file);
    const std::string hidden = directory + "/.durable.tmp", final_name = directory + "/durable.out";
    int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fail(hidden);
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) fail(hidden);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) fail(hidden);
    if (::rename(hidden.c_str(), final_name.c_str()) != 0) fail(final_name);
    int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) fail(directory);
}

// Runs one command with the side's input and output; its status and peak RSS.
int run(const std::vector<std::string>& command, const std::string& input, long& peak_kib) {
    if (command[0] == "=durable-write") {
        durable_write(command.at(1), command.at(2));
        return 0;
    }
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
    for (const auto& s : sides) {
        if (s.commands.empty() || std::any_of(s.commands.begin(), s.commands.end(), [](auto& c) { return c.empty(); }))
            usage();
        for (const auto& c : s.commands) {
            if (c[0] != "=durable-write") continue;
            if (c.size() != 3) usage();
            std::ifstream in(c[1], std::ios::binary);
            if (!in) fail(c[1]);
            durable_bytes[c[1]].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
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
