// The one interface between the suite and the operating system. Everything
// that differs between hosts (separators, the console, starting programs)
// sits behind it, the file and directory calls behind the FileSystem of
// file_system.h; one implementation file per host provides both.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace host {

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

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> environment(const char* name);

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

// Whether CP437 text for a terminal is to be written as UTF-8: on POSIX when
// the locale's character set is UTF-8 (else the terminal is taken to show
// CP437 itself); on Windows always, since a console standard output shows
// the UTF-8 it is written, whatever its own code page.
bool terminal_takes_utf8();

// The text with its line ends as the host's console messages end theirs:
// LF on POSIX, CR LF on Windows.
std::string with_line_ends(std::string_view text);

// How the operator opens the program's manual page: "man korven" on POSIX;
// on Windows the HTML page in the man folder beside the program, a path
// that opens it typed into cmd.
std::string manual_page_reference(std::string_view name);

// Writes text to the console (standard error) at once, unbuffered. A
// console that cannot be written (a pipe whose reader has gone) loses it.
void console_write(std::string_view text);

// Whether the console (standard error) is a terminal rather than a file, a
// pipe or a journal.
bool console_is_terminal();

// The program's arguments (argument 0 included) in UTF-8, whatever form the
// host hands them to main in.
std::vector<std::string> program_arguments(int argc, char** argv);

// The first character of the word that the host's command interpreter
// would read as its own even inside quotes (an expansion, a quote, a line
// end), or nothing when the quoted word reaches the program as it stands.
std::optional<char> interpreter_character(std::string_view word);

// Has the command interpreter run the unpacker and waits for it to end.
// program is the unpacker found (nothing when none was) and words are its
// arguments. The interpreter gets "/c" and a command line of the program's
// full path and every word, each quoted, so that no character of a path can
// make it run anything else; a word that holds a character the interpreter
// would read all the same is not run at all (unsafe). Nothing is started
// when no program was found: the interpreter's own lookup would search
// where the run happens to be.
// When it ran, status is the interpreter's exit status, which is the
// program's.
enum class InterpreterRun { ran, not_started, unsafe };
struct InterpreterEnd {
    InterpreterRun run = InterpreterRun::not_started;
    int status = 0;
};
InterpreterEnd run_through_interpreter(const std::string& interpreter, const std::optional<std::string>& program,
                                       const std::vector<std::string>& words);

// Starts a program with the given arguments (argument 0 included), with this
// process's environment, and waits for it to end. Returns its exit status
// (128 and the signal's number for one a signal ended), nothing when it
// could not be started.
std::optional<int> run_and_wait(const std::string& program, const std::vector<std::string>& arguments);

// Looks a program up as a user would start it, never in the current
// directory: first beside the running executable, then in the absolute
// directories of PATH (an empty, "." or other relative entry is passed by).
// On Windows beside the running executable alone.
std::optional<std::string> find_program(std::string_view name);

// Where find_program looks, for a message: "beside <program> (<folder>)",
// program being the running program's name as its messages call it, and
// what else the host searches.
std::string program_lookup_places(std::string_view program);

// The program of the suite as the operator types it into the host's command
// interpreter: its name on POSIX, where it is installed along PATH; its
// full path, quoted where it must be, on Windows, whose PATH does not hold
// the suite's folder.
std::string program_as_typed(std::string_view name);

// The command that sets the environment variable to the value for the
// commands that follow, typed into the host's command interpreter.
std::string setting_command(std::string_view name, std::string_view value);

}  // namespace host
