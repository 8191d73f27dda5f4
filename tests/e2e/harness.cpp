#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace harness {

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "suite-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Tests take permissions away; give them back so that everything goes.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<std::string, std::string> snapshot(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        if (entry.is_symlink()) {
            files[fs::relative(entry.path(), directory).string()] = "<link>";
        } else if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), directory).string()] = read_file(entry.path().string());
        } else if (entry.is_directory()) {
            files[fs::relative(entry.path(), directory).string() + "/"] = "<dir>";
        }
    }
    return files;
}

Result run(const Invocation& invocation) {
    ScratchDir io;
    std::string in_path = io / "in", out_path = io / "out", err_path = io / "err";
    write_file(in_path, invocation.input);

    std::vector<std::string> env_strings;
    const char* path = std::getenv("PATH");
    if (!invocation.environment.count("PATH")) env_strings.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    for (const auto& [name, value] : invocation.environment) env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> args;
    // SUITE_VALGRIND=1 runs the suite's own programs under valgrind; an
    // error or a leak changes their status and shows on standard error.
    const char* valgrind = std::getenv("SUITE_VALGRIND");
    bool ours = invocation.program.rfind("/bin/", 0) != 0 && invocation.program.rfind("/usr/", 0) != 0;
    if (valgrind && std::string(valgrind) == "1" && ours)
        args = {"/usr/bin/valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
                "--errors-for-leak-kinds=definite", "--trace-children=no"};
    args.push_back(invocation.program);
    args.insert(args.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = ::open(in_path.c_str(), O_RDONLY);
        const std::string& stdout_path = invocation.output_path.empty() ? out_path : invocation.output_path;
        int out = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(126);
        if (!invocation.directory.empty() && ::chdir(invocation.directory.c_str()) != 0) _exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {}
    Result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

std::string visible(const std::string& bytes) {
    std::string s;
    for (unsigned char c : bytes) {
        if (c == '\n') s += "\\n\n";
        else if (c == '\r') s += "\\r";
        else if (c == '\b') s += "\\b";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        } else s += static_cast<char>(c);
    }
    return s;
}

}  // namespace harness
