// The one interface between the suite and the operating system. Everything
// that differs between hosts (separators, the console, starting programs)
// sits behind it: what a run does to its host through the Host object that
// the program's main routine makes and hands to the run, and the host's
// fixed rules (its separator, its quoting) as functions. One implementation
// file per host provides both.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace host {

// How starting the unpacker through a command interpreter went: see
// Host::run_through_interpreter.
enum class InterpreterRun { ran, not_started, unsafe };
struct InterpreterEnd {
    InterpreterRun run = InterpreterRun::not_started;
    int status = 0;
};

// The host as a run meets it: its files and directories (the FileSystem it
// is), its environment, its console, the programs it starts, the time it
// waits, and the numbers it draws for temporary names. The run reaches the
// host only through the one it was handed, so that a test can hand it one
// in memory, and a test build one that fails where a plan says.
class Host : public FileSystem {
public:
    // The value of an environment variable, or nothing when it is unset.
    virtual std::optional<std::string> environment(const char* name) = 0;

    // Writes text to the console (standard error) at once, unbuffered. A
    // console that cannot be written (a pipe whose reader has gone) loses it.
    virtual void console_write(std::string_view text) = 0;
    // Whether the console (standard error) is a terminal rather than a file,
    // a pipe or a journal.
    virtual bool console_is_terminal() = 0;
    // Whether CP437 text for a terminal is to be written as UTF-8: on POSIX
    // when the locale's character set is UTF-8 (else the terminal is taken
    // to show CP437 itself); on Windows always, since a console standard
    // output shows the UTF-8 it is written, whatever its own code page.
    virtual bool terminal_takes_utf8() = 0;

    // Looks a program up as a user would start it, never in the current
    // directory: first beside the running executable, then in the absolute
    // directories of PATH (an empty, "." or other relative entry is passed
    // by). On Windows beside the running executable alone.
    virtual std::optional<std::string> find_program(std::string_view name) = 0;
    // Where find_program looks, for a message: "beside <program> (<folder>)",
    // program being the running program's name as its messages call it, and
    // what else the host searches.
    virtual std::string program_lookup_places(std::string_view program) = 0;
    // Starts a program with the given arguments (argument 0 included), with
    // this process's environment, and waits for it to end. Returns its exit
    // status (128 and the signal's number for one a signal ended), nothing
    // when it could not be started.
    virtual std::optional<int> run_and_wait(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Has the command interpreter run the unpacker and waits for it to end.
    // program is the unpacker found (nothing when none was) and words are
    // its arguments. The interpreter gets "/c" and a command line of the
    // program's full path and every word, each quoted, so that no character
    // of a path can make it run anything else; a word that holds a
    // character the interpreter would read all the same is not run at all
    // (unsafe). Nothing is started when no program was found: the
    // interpreter's own lookup would search where the run happens to be.
    // When it ran, status is the interpreter's exit status, which is the
    // program's.
    virtual InterpreterEnd run_through_interpreter(const std::string& interpreter,
                                                   const std::optional<std::string>& program,
                                                   const std::vector<std::string>& words) = 0;

    // The time now, on a clock that only goes forwards, and a wait.
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;

    // A number that no other process is likely to draw, from the system's
    // own generator (getrandom, BCryptGenRandom); where that fails, from the
    // clock.
    virtual std::uint64_t random_number() = 0;
};

// The host's own: the operating system the program runs on.
Host& real_host();

// A host that passes every call on to another, for one that changes a few
// of them (a test's, or a test build's that fails the planned calls). base
// outlives it.
class HostWrapper : public Host {
public:
    explicit HostWrapper(Host& base) : base_(base) {}

    Result<FilePtr> open_for_reading(const std::string& path) override { return base_.open_for_reading(path); }
    Result<FilePtr> create_exclusive(const std::string& path) override { return base_.create_exclusive(path); }
    Result<FilePtr> claim_file(const std::string& path, const File& created) override {
        return base_.claim_file(path, created);
    }
    Result<FilePtr> standard_input() override { return base_.standard_input(); }
    Result<FilePtr> standard_output() override { return base_.standard_output(); }
    Status remove_file(const std::string& path) override { return base_.remove_file(path); }
    Status remove_own_file(const std::string& path) override { return base_.remove_own_file(path); }
    Status remove_abandoned(const std::string& path) override { return base_.remove_abandoned(path); }
    Status rename_file(const std::string& from, const std::string& to) override { return base_.rename_file(from, to); }
    Status sync_directory(const std::string& dir_prefix) override { return base_.sync_directory(dir_prefix); }
    Status list_directory(const std::string& dir_prefix,
                          const std::function<void(std::string_view name, bool is_regular_file)>& visit) override {
        return base_.list_directory(dir_prefix, visit);
    }
    Result<bool> is_directory(const std::string& path) override { return base_.is_directory(path); }
    Result<Owner> owner_of(const std::string& path) override { return base_.owner_of(path); }
    Owner this_user() override { return base_.this_user(); }
    Result<bool> is_hidden_or_system(const std::string& path) override { return base_.is_hidden_or_system(path); }
    LockResult lock_directory(const std::string& dir_prefix, std::string_view lock_name, FilePtr& handle) override {
        return base_.lock_directory(dir_prefix, lock_name, handle);
    }
    Result<FilePtr> create_lock_file(const std::string& path) override { return base_.create_lock_file(path); }
    Result<bool> remove_unheld(const std::string& path) override { return base_.remove_unheld(path); }
    std::chrono::milliseconds held_file_patience() override { return base_.held_file_patience(); }

    std::optional<std::string> environment(const char* name) override { return base_.environment(name); }
    void console_write(std::string_view text) override { base_.console_write(text); }
    bool console_is_terminal() override { return base_.console_is_terminal(); }
    bool terminal_takes_utf8() override { return base_.terminal_takes_utf8(); }
    std::optional<std::string> find_program(std::string_view name) override { return base_.find_program(name); }
    std::string program_lookup_places(std::string_view program) override {
        return base_.program_lookup_places(program);
    }
    std::optional<int> run_and_wait(const std::string& program, const std::vector<std::string>& arguments) override {
        return base_.run_and_wait(program, arguments);
    }
    InterpreterEnd run_through_interpreter(const std::string& interpreter, const std::optional<std::string>& program,
                                           const std::vector<std::string>& words) override {
        return base_.run_through_interpreter(interpreter, program, words);
    }
    std::chrono::steady_clock::time_point now() override { return base_.now(); }
    void sleep_for(std::chrono::milliseconds duration) override { base_.sleep_for(duration); }
    std::uint64_t random_number() override { return base_.random_number(); }

private:
    Host& base_;
};

// The host a program's run is handed, made by the program's main routine:
// the host's own, or in a test build the host's own with the planned
// faults (see fault_file_system.h). Defined where the build chooses between
// the two (fault_none.cpp, fault_injecting.cpp).
std::unique_ptr<Host> make_run_host();

// The path as an absolute one, for messages: a relative path (the empty one
// included) is taken from the current directory.
std::string full_path(const std::string& path);

// The word as it is typed into the host's command interpreter (cmd.exe on
// Windows, a POSIX shell elsewhere) to stand for itself: quoted where it
// holds a blank or a character the interpreter would read.
std::string command_word(std::string_view word);

// Whether the path names its file wherever the run is: from the root on
// POSIX; on Windows from a drive's root (C:\...) or a share (\\server\...).
bool is_absolute_path(std::string_view path);

// The character that closes a directory prefix on this host.
char directory_separator();

// The name of this machine, and this process's number on it: what a lock
// file names its holder by.
std::string machine_name();
long process_id();

// Gives each standard stream (input, output, the console) that the process
// was started without the null device, so that no file the run opens takes
// its place and gets what is meant for the console. Call it before anything
// else is opened. False when the null device cannot be opened.
bool open_missing_standard_streams();

// Lets a write to a pipe whose reader has gone (korven 2>&1 | head) fail
// like any other write rather than end the process between two changes of
// a run: on POSIX SIGPIPE is ignored, and the programs the run starts get
// it back as it was. Nothing to do on Windows, where such a write fails.
void keep_running_when_pipes_close();

// The text with its line ends as the host's console messages end theirs:
// LF on POSIX, CR LF on Windows.
std::string with_line_ends(std::string_view text);

// How the operator opens the program's manual page: "man korven" on POSIX;
// on Windows the HTML page in the man folder beside the program, a path
// that opens it typed into cmd.
std::string manual_page_reference(std::string_view name);

// The program's arguments (argument 0 included) in UTF-8, whatever form the
// host hands them to main in.
std::vector<std::string> program_arguments(int argc, char** argv);

// The first character of the word that the host's command interpreter
// would read as its own even inside quotes (an expansion, a quote, a line
// end), or nothing when the quoted word reaches the program as it stands.
std::optional<char> interpreter_character(std::string_view word);

// The program of the suite as the operator types it into the host's command
// interpreter: its name on POSIX, where it is installed along PATH; its
// full path, quoted where it must be, on Windows, whose PATH does not hold
// the suite's folder.
std::string program_as_typed(std::string_view name);

// The command that sets the environment variable to the value for the
// commands that follow, typed into the host's command interpreter.
std::string setting_command(std::string_view name, std::string_view value);

}  // namespace host
