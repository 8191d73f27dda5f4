#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/crc/crc.h"
#include "programs_under_test.h"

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
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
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
        // Lexically: fs::relative would follow a link to where it leads.
        std::string name = with_run_names(entry.path().lexically_relative(directory).string());
        // Two runs' files of one stem stay two.
        while (files.count(name) || files.count(name + "/")) name += "+";
        if (entry.is_symlink()) {
            files[name] = "<link>";
        } else if (entry.is_regular_file()) {
            files[name] = read_file(entry.path().string());
        } else if (entry.is_directory()) {
            files[name + "/"] = "<dir>";
        }
    }
    return files;
}

std::string with_run_names(std::string text) {
    for (const std::string stem : {".unpack.tmp.", ".mirask.tmp."}) {
        for (std::size_t at = 0; (at = text.find(stem, at)) != std::string::npos;) {
            at += stem.size();
            std::size_t end = at;
            while (end < text.size() && end - at < 16 && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
            if (end - at == 16) text.replace(at, 16, "<run>");
        }
    }
    return text;
}

namespace {

// A pipe or a pseudo-terminal pair; the program gets the writing end, the
// test reads what it writes from the other.
struct Capture {
    int reader = -1;
    int writer = -1;
    std::string received;
};

Capture open_capture(Stream kind, bool typed = false) {
    Capture c;
    if (kind == Stream::pipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        c.reader = ends[0];
        c.writer = ends[1];
        return c;
    }
    c.reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (c.reader < 0 || ::grantpt(c.reader) != 0 || ::unlockpt(c.reader) != 0)
        throw std::runtime_error("no pseudo-terminal");
    c.writer = ::open(::ptsname(c.reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode;
    if (c.writer < 0 || ::tcgetattr(c.writer, &mode) != 0) throw std::runtime_error("no pseudo-terminal");
    if (typed) {
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // lines as typed, nothing echoed back
    } else {
        ::cfmakeraw(&mode);
    }
    if (::tcsetattr(c.writer, TCSANOW, &mode) != 0) throw std::runtime_error("no raw mode");
    return c;
}

// Reads every capture until all its writers are gone: end of file on a pipe,
// EIO on a terminal whose other side is closed everywhere.
void drain(std::vector<Capture*> captures) {
    while (!captures.empty()) {
        std::vector<pollfd> fds;
        for (auto* c : captures) fds.push_back({c->reader, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(captures[i]->reader, buffer, sizeof buffer);
            if (n > 0) {
                captures[i]->received.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(captures[i]->reader);
                captures.erase(captures.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

}  // namespace

namespace {

// An emulator in user mode runs one program: one that the program starts
// runs natively. korven starts the unpackers beside it, so under emulation it
// runs from a directory of its own where each unpacker is a script that
// starts the real one through the emulator.
class StagedKorven {
public:
    // from: the directory of the korven and the unpackers to stage.
    explicit StagedKorven(const fs::path& from) {
        fs::create_hard_link(from / "korven", dir_ / "korven", error_);
        if (error_) fs::copy_file(from / "korven", dir_ / "korven");
        for (const char* unpacker : {"pkunzip", "pkunpak"}) {
            std::string script = "#!/bin/sh\nexec";
            for (const auto& word : command_of((from / unpacker).string())) script += " '" + word + "'";
            write_file(dir_ / unpacker, script + " \"$@\"\n");
            fs::permissions(dir_ / unpacker, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        }
        fs::permissions(dir_.path(),
                        fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        path_ = dir_ / "korven";
    }
    const char* path() const { return path_.c_str(); }

private:
    ScratchDir dir_;
    std::error_code error_;
    std::string path_;
};

}  // namespace

// The programs under test and their emulator are the build's, unless the
// environment names others: one build of the tests then serves the
// programs of every target (SUITE_EMULATOR's words separated by ';').
static const std::string& programs_dir() {
    static const std::string dir = [] {
        const char* named = std::getenv("SUITE_PROGRAMS_DIR");
        return std::string(named && *named ? named : SUITE_PROGRAMS_DIR);
    }();
    return dir;
}

const std::vector<std::string>& emulator() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w = {SUITE_EMULATOR_WORDS};
        if (const char* named = std::getenv("SUITE_PROGRAMS_DIR"); named && *named) {
            w.clear();
            std::string_view rest = std::getenv("SUITE_EMULATOR") ? std::getenv("SUITE_EMULATOR") : "";
            while (!rest.empty()) {
                std::string_view word = rest.substr(0, rest.find(';'));
                if (!word.empty()) w.emplace_back(word);
                rest.remove_prefix(std::min(rest.size(), word.size() + 1));
            }
        }
        // A bare command name is looked up along PATH, as a shell would.
        const char* path = std::getenv("PATH");
        if (!w.empty() && w[0].find('/') == std::string::npos && path) {
            std::string_view dirs = path;
            while (!dirs.empty()) {
                std::string_view dir = dirs.substr(0, dirs.find(':'));
                dirs.remove_prefix(std::min(dirs.size(), dir.size() + 1));
                std::string candidate = std::string(dir) + "/" + w[0];
                if (::access(candidate.c_str(), X_OK) == 0) {
                    w[0] = candidate;
                    break;
                }
            }
        }
        return w;
    }();
    return words;
}

bool windows_programs() {
    static const bool windows = fs::exists(fs::path(programs_dir()) / "korven.exe");
    return windows;
}

std::string typed_program(const std::string& name) {
    if (!windows_programs()) return name;
    std::string path = "Z:" + programs_dir() + "/" + name + ".exe";
    std::replace(path.begin(), path.end(), '/', '\\');
    return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

std::vector<Stream> screen_and_log() {
    if (windows_programs()) return {Stream::pipe};
    return {Stream::terminal, Stream::pipe};
}

std::string shown_on(Stream console, const std::string& screen) {
    return console == Stream::terminal ? screen : as_logged(screen);
}

std::string as_logged(const std::string& screen) {
    // A glyph is always followed by the backspace that takes it back.
    std::string log;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        char c = screen[i];
        bool glyph = std::string_view("|/-\\").find(c) != std::string_view::npos && i + 1 < screen.size() &&
                     screen[i + 1] == '\b';
        if (c != '\b' && !glyph) log += c;
    }
    return log;
}

const char* program(const std::string& name) {
    // The programs, and their twins on the fault-injecting host layer.
    static const std::map<std::string, std::string> paths = [] {
        std::map<std::string, std::string> m;
        for (const char* dir : {"", "fault/"})
            for (const char* p : {"korven", "teblon", "mirask", "vardus", "pkunzip", "pkunpak"})
                m[std::string(dir) + p] = programs_dir() + "/" + dir + p + (windows_programs() ? ".exe" : "");
        // A Windows program of the tests' own, beside the programs' build.
        m["hold_file"] = programs_dir() + "/tests/hold_file.exe";
        return m;
    }();
    // wine runs the programs a Windows program starts as it runs that one.
    if (!emulator().empty() && !windows_programs()) {
        if (name == "korven") {
            static const StagedKorven staged(programs_dir());
            return staged.path();
        }
        if (name == "fault/korven") {
            static const StagedKorven staged(fs::path(programs_dir()) / "fault");
            return staged.path();
        }
    }
    auto it = paths.find(name);
    if (it == paths.end()) throw std::logic_error("no program " + name);
    return it->second.c_str();
}

namespace {

// The first bytes of an executable: enough for an ELF file's machine.
std::string head_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char bytes[20] = {};
    in.read(bytes, sizeof bytes);
    return std::string(bytes, static_cast<std::size_t>(in.gcount()));
}

bool is_windows_executable(const std::string& path) { return head_of(path).rfind("MZ", 0) == 0; }

// A Windows program takes a path in its own form: the root of this machine
// is drive Z: under wine.
std::string windows_form(const std::string& path) {
    std::string w = "Z:" + path;
    std::replace(w.begin(), w.end(), '/', '\\');
    return w;
}

// What a Windows program wrote, in the form the tests expect of every host:
// the paths it was given in their own form again, and the line ends of its
// console text as a single LF, provided that every one is CR LF (else it is
// left as it came, and the comparison shows the bare LF).
std::string as_given(std::string text, const std::vector<std::pair<std::string, std::string>>& paths, bool console) {
    for (const auto& [posix, windows] : paths) {
        for (const auto& [from, to] : {std::pair{windows + "\\", posix + "/"}, std::pair{windows, posix}})
            for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
                text.replace(at, from.size(), to);
    }
    if (!console) return text;
    // The system's reasons that the tests pin, in the words of POSIX.
    for (const auto& [windows, posix] :
         {std::pair{": File not found", ": No such file or directory"},
          std::pair{": Path not found", ": No such file or directory"},
          std::pair{": Access denied", ": Permission denied"}, std::pair{": Read fault", ": Input/output error"},
          std::pair{": Write fault", ": Input/output error"}, std::pair{": Disk full", ": No space left on device"}})
        for (std::size_t at = 0; (at = text.find(windows, at)) != std::string::npos; at += std::strlen(posix))
            text.replace(at, std::strlen(windows), posix);
    std::string single;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return text;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        single += text[i];
    }
    return single;
}

// What a Windows program wrote to its console, from what wine's console
// made of it on a pseudo-terminal: without the cursor's hiding and showing
// around each write, and with the blanks it turned into "erase the rest of
// the line, move right".
std::string as_written(const std::string& screen) {
    std::string text;
    for (std::size_t i = 0; i < screen.size();) {
        if (screen.compare(i, 6, "\x1B[?25l") == 0 || screen.compare(i, 6, "\x1B[?25h") == 0) {
            i += 6;
        } else if (screen.compare(i, 3, "\x1B[K") == 0) {
            i += 3;
        } else if (screen.compare(i, 2, "\x1B[") == 0 && i + 2 < screen.size() &&
                   std::isdigit(static_cast<unsigned char>(screen[i + 2]))) {
            std::size_t end = i + 2;
            while (end < screen.size() && std::isdigit(static_cast<unsigned char>(screen[end]))) ++end;
            if (end < screen.size() && screen[end] == 'C') {
                text.append(static_cast<std::size_t>(std::stoi(screen.substr(i + 2, end - i - 2))), ' ');
                i = end + 1;
            } else {
                text += screen[i++];
            }
        } else {
            text += screen[i++];
        }
    }
    return text;
}

// Scripts and programs for this machine's processor run natively; the
// emulator takes any other executable.
bool is_foreign(const std::string& path) {
    static const std::string own = head_of("/proc/self/exe");
    std::string head = head_of(path);
    if (head.rfind("#!", 0) == 0) return false;
    bool elf = head.size() == 20 && head.rfind(
                                        "\x7F"
                                        "ELF",
                                        0) == 0;
    return !(elf && head.substr(4, 2) == own.substr(4, 2) && head.substr(18, 2) == own.substr(18, 2));
}

}  // namespace

std::vector<std::string> command_of(const std::string& path) {
    std::vector<std::string> words;
    if (!emulator().empty() && is_foreign(path)) words = emulator();
    words.push_back(path);
    return words;
}

namespace {
bool under_valgrind() {
    const char* valgrind = std::getenv("SUITE_VALGRIND");
    return valgrind && std::string(valgrind) == "1";
}
}  // namespace

std::string written_record(const std::string& lines) {
    const std::string text = "version 2\n" + lines;
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3u;
    return text + "check " + std::to_string(hash) + "\n";
}

std::vector<std::size_t> cuts_of(std::size_t size, std::size_t first_line) {
    const std::size_t stride = under_valgrind() ? 16 : 1;
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut < size; ++cut)
        if (cut % stride == 0 || cut < 2 || (cut + 2 >= first_line && cut <= first_line + 2) || cut + 8 >= size)
            cuts.push_back(cut);
    return cuts;
}

Result run(const Invocation& given) {
    // A Windows program gets its paths (arguments and environment values
    // that are absolute paths here) in Windows form.
    Invocation invocation = given;
    const bool windows = !emulator().empty() && is_windows_executable(given.program);
    std::vector<std::pair<std::string, std::string>> translated;
    auto translate = [&](std::string& value) {
        if (!windows || value.empty() || value[0] != '/') return;
        translated.emplace_back(value, windows_form(value));
        value = translated.back().second;
    };
    if (windows && !invocation.directory.empty())  // a full path it makes from a relative one
        translated.emplace_back(invocation.directory, windows_form(invocation.directory));
    for (auto& argument : invocation.arguments) translate(argument);
    for (auto& [name, value] : invocation.environment)
        if (name != "PATH") translate(value);
    std::sort(translated.begin(), translated.end(),
              [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });

    ScratchDir io;
    std::string in_path = io / "in", out_path = io / "out", err_path = io / "err";
    write_file(in_path, invocation.input);

    std::vector<std::string> env_strings;
    const char* path = std::getenv("PATH");
    if (!invocation.environment.count("PATH"))
        env_strings.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    for (const auto& [name, value] : invocation.environment) env_strings.push_back(name + "=" + value);
    if (windows) {
        // wine's own settings: the prefix the build made (and its running
        // server), and no diagnostics of its own on standard error.
        for (const char* name : {"WINEPREFIX", "HOME"})
            if (const char* value = std::getenv(name); value && !invocation.environment.count(name))
                env_strings.push_back(std::string(name) + "=" + value);
        if (!invocation.environment.count("WINEDEBUG")) env_strings.push_back("WINEDEBUG=-all");
        // wine reads the environment's bytes in the locale's character set:
        // UTF-8, so that a value reaches the program as the test wrote it.
        if (!invocation.environment.count("LC_ALL")) env_strings.push_back("LC_ALL=C.UTF-8");
    }
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> args;
    // SUITE_VALGRIND=1 runs the suite's own programs under valgrind; an
    // error or a leak changes their status and shows on standard error.
    bool ours = invocation.program.rfind("/bin/", 0) != 0 && invocation.program.rfind("/usr/", 0) != 0;
    if (under_valgrind() && ours)
        args = {"/usr/bin/valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
                "--errors-for-leak-kinds=definite",
                // A seventh of each start: the inlined frames' names, which
                // only a report's stack would show.
                "--read-inline-info=no", "--trace-children=no"};
    if (ours) {
        auto words = command_of(invocation.program);
        args.insert(args.end(), words.begin(), words.end());
    } else {
        args.push_back(invocation.program);
    }
    args.insert(args.end(), invocation.arguments.begin(), invocation.arguments.end());
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    auto attempt = [&] {
        const bool out_captured = invocation.output_path.empty() && invocation.output_stream != Stream::file;
        const bool err_captured = invocation.error_stream != Stream::file;
        Capture out_capture, err_capture;
        std::vector<Capture*> captures;
        if (out_captured) captures.push_back(&(out_capture = open_capture(invocation.output_stream)));
        if (err_captured) captures.push_back(&(err_capture = open_capture(invocation.error_stream)));
        Capture typed;
        if (invocation.input_stream == Stream::terminal) typed = open_capture(Stream::terminal, true);

        pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork failed");
        if (pid == 0) {
            int in = typed.writer >= 0 ? typed.writer : ::open(in_path.c_str(), O_RDONLY);
            const std::string& stdout_path = invocation.output_path.empty() ? out_path : invocation.output_path;
            int out =
                out_captured ? out_capture.writer : ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = err_captured ? err_capture.writer : ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                _exit(126);
            if (!invocation.directory.empty() && ::chdir(invocation.directory.c_str()) != 0) _exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        for (auto* c : captures) ::close(c->writer);
        if (typed.writer >= 0) {
            // The end key at the start of a line ends the input.
            std::string keys = invocation.input + "\x04";
            if (::write(typed.reader, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
                throw std::runtime_error("cannot type the input");
        }
        drain(captures);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {}
        if (typed.writer >= 0) {
            ::close(typed.writer);
            ::close(typed.reader);
        }
        Result result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = out_captured ? out_capture.received : read_file(out_path);
        result.err = err_captured ? err_capture.received : read_file(err_path);
        if (windows) {
            if (err_captured && invocation.error_stream == Stream::terminal) result.err = as_written(result.err);
            if (out_captured && invocation.output_stream == Stream::terminal) result.out = as_written(result.out);
            result.err = as_given(result.err, translated, true);
            result.out = as_given(result.out, translated, false);
        }
        result.err = with_run_names(result.err);
        return result;
    };
    // wine, when the machine is busy, now and then ends a program before
    // it has started, with no output at all. Every suite program writes its
    // banner first, so such a run changed nothing and is tried once more.
    Result result = attempt();
    for (int again = 0; windows && again < 2 && result.status != 0 && result.out.empty() && result.err.empty() &&
                        invocation.input_stream != Stream::terminal;
         ++again)
        result = attempt();
    return result;
}

Background::Background(Invocation invocation, const ScratchDir& tools) : pid_file_(tools / "pid") {
    std::vector<std::string> words{"-c", "echo $$ > \"$0\"; exec \"$@\"", pid_file_};
    for (const auto& word : command_of(invocation.program)) words.push_back(word);
    for (const auto& word : invocation.arguments) words.push_back(word);
    invocation.program = "/bin/sh";
    invocation.arguments = words;
    thread_ = std::thread([this, invocation] { result_ = run(invocation); });
}

// A run that was never continued (its test failed first) is ended, so that
// the test does not wait for it for good.
Background::~Background() {
    if (!thread_.joinable()) return;
    if (pid_ == 0) std::ifstream(pid_file_) >> pid_;
    if (pid_ != 0) ::kill(pid_, SIGKILL);
    thread_.join();
}

bool Background::stopped() {
    for (int i = 0; i < 1000; ++i) {
        if (pid_ == 0) std::ifstream(pid_file_) >> pid_;
        if (pid_ != 0) {
            std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
            std::string line;
            std::getline(stat, line);
            auto close = line.rfind(')');
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T') return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Result Background::go_on() {
    ::kill(pid_, SIGCONT);
    thread_.join();
    return result_;
}

std::string crc_field(const std::string& data) {
    return crc::crc_text(crc::crc16_bitwise(0, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
}

std::string with_crc(const std::string& title, const std::string& data) {
    return title + " : " + crc_field(data) + "\r\n" + data;
}

bool have(const std::string& tool) { return run({"/bin/sh", {"-c", "command -v " + tool}, "", {}, ""}).status == 0; }

std::string archive_of(const std::string& kind, const Files& members) {
    ScratchDir work;
    std::string command = kind == "zip" ? "zip -q out.zip" : "arc a out.arc";
    for (const auto& [name, bytes] : members) {
        write_file(work / name, bytes);
        command += " '" + name + "'";
    }
    auto made = run({"/bin/sh", {"-c", command}, work.path(), {}, ""});
    EXPECT_EQ(made.status, 0) << made.err << made.out;
    return read_file(work / (kind == "zip" ? "out.zip" : "out.arc"));
}

void run_directory_case(const std::string& program, const std::string& banner, const DirectoryCase& c, Stream console) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const auto& [name, bytes] : c.before) write_file(dir / name, bytes);
    for (const auto& name : c.fifos) ASSERT_EQ(::mkfifo((dir / name).c_str(), 0644), 0) << name;
    for (const auto& name : c.directories) ASSERT_TRUE(fs::create_directory(dir / name)) << name;
    Invocation invocation{program, c.arguments, dir.path(), c.environment, ""};
    invocation.environment["TAVO"] = dir.path();
    invocation.error_stream = console;
    auto result = run(invocation);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(visible(result.err), visible(banner + with_dir(c.err, dir.path())));
    EXPECT_EQ(result.out, "");
    Files expected = c.after.empty() ? c.before : c.after;
    for (const auto& name : c.directories) expected[name + "/"] = "<dir>";
    auto left = snapshot(dir.path());
    EXPECT_EQ(left.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        auto found = left.find(name);
        if (found == left.end()) {
            ADD_FAILURE() << "missing " << name;
            continue;
        }
        EXPECT_EQ(visible(found->second), visible(bytes)) << name;
    }
    for (const auto& [name, bytes] : left) EXPECT_TRUE(expected.count(name)) << "left behind: " << name;
    for (const auto& name : c.fifos) EXPECT_TRUE(fs::is_fifo(dir / name)) << name;
}

std::string with_dir(std::string text, const std::string& directory) {
    for (std::size_t at = 0; (at = text.find("<dir>", at)) != std::string::npos; at += directory.size())
        text.replace(at, 5, directory);
    return text;
}

std::string visible(const std::string& bytes) {
    std::string s;
    for (unsigned char c : bytes) {
        if (c == '\n')
            s += "\\n\n";
        else if (c == '\r')
            s += "\\r";
        else if (c == '\b')
            s += "\\b";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        } else
            s += static_cast<char>(c);
    }
    return s;
}

}  // namespace harness
