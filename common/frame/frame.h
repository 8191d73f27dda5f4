// What every program of the suite shares from start to end: the banner, the
// usage text, the console and the one way a run ends early.
#pragma once

#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace frame {

// One line of the help text: an option or argument and what it does.
struct HelpLine {
    std::string_view item;
    std::string_view meaning;
};

// The texts that set one program apart from the others.
struct ProgramTexts {
    std::string_view title;               // first banner line
    std::string_view usage_line;          // first usage line
    std::span<const HelpLine> help = {};  // the program's own options and arguments
    std::string_view manual = {};         // the name of its manual page
};

inline constexpr std::string_view credit_line = "KORVEN MIRASK TEBLON VARDUS - the FidoNet nodelist suite";
inline constexpr std::string_view directory_line = "SET TAVO=<path_of_files>";

// Lines of detail that follow a failure message and say where and why: the
// full path concerned with the system's reason, and a hint where the cause is
// common. Each is held without its indent and line end.
using Details = std::vector<std::string>;

// Ends the run: the message and its details go to the console and the
// process exits with the status. Thrown by any step; caught once by
// run_program.
struct Fatal {
    std::string message;
    int status = 1;
    Details details = {};
};

// Ends the run with the status once all it has to say is said: the answer
// to --help or --version, the usage text. No failure, and nothing to take
// back. Caught once by run_program.
struct Exit {
    int status = 0;
};

[[noreturn]] void fail(std::string message, int status = 1);
[[noreturn]] void fail(std::string message, Details details, int status = 1);

// Where a call below the steps failed, ends the run with the step's message
// and the reason_details of the path concerned; a success passes.
void fail_if(host::Host& host, const host::Status& status, const std::string& message, const std::string& path);

// The value a call found, or the run ends as fail_if ends it.
template <class T>
T value_or_fail(host::Host& host, host::Result<T> result, const std::string& message, const std::string& path);

// The details as written: each line two blanks, its text and a line end, so
// that a script that looks for the message still finds it on its own line.
std::string detail_lines(const Details& details);

// "<full path>: <reason>", the reason being the system's for the call that
// failed.
std::string path_and_reason(const std::string& path, const host::Status& failure);

// The remedy for the failure's reason where it is a common one (a
// permission, a full disk, a file held open or marked read-only): appended
// to the details, which are returned. The path, where given, is the file
// concerned, for a remedy that is a command; fs tells whose it is.
Details with_hint(host::FileSystem& fs, Details details, const host::Status& failure, const std::string& path = {});

// path_and_reason and its hint, the details of a file not read or written;
// for the nodelist directory itself, also a slip in TAVO's value.
Details reason_details(host::Host& host, const std::string& path, const host::Status& failure);

// Bytes of a file as a detail line shows them: printable ASCII as it is, a
// line end (LF or CR LF) left out, every other byte as \xNN. A CR before
// the line end's own is shown, so that a line that ends in CR CR LF looks
// like no other.
std::string printable(std::string_view bytes);

// A name or path from outside (a member's name, a directory entry, TAVO)
// as the console shows it: every control byte (below blank, DEL, and the
// C1 controls in their UTF-8 form) as \xNN, so that no name can start a
// line of its own, move the cursor or retitle a terminal; every other byte,
// CP437 and UTF-8 text included, as it is.
std::string shown(std::string_view name);

// The directory prefix from a value of TAVO (unset and empty alike), or of
// another directory's path: the path with the host's separator after it,
// or empty for the current directory.
std::string directory_prefix_of(std::string_view tavo, char separator);

// The path as an absolute one (host::full_path) in its shown form.
std::string shown_path(const std::string& path);

// Writes a message to the host's console at once. On a log (a file, a
// pipe, a journal) its backspaces are left out; every other byte stays.
void say(host::Host& host, std::string_view text);

// Whether the console is a screen, where the progress glyphs replace one
// another, rather than a log that would only collect them.
bool console_is_screen(host::Host& host);

void show_banner(host::Host& host, const ProgramTexts& texts);

// Writes the usage text and ends the run with status 1. The text goes to the
// console unless to_standard_output is set. A word of the command line that
// was not understood, where given, follows on a detail line.
[[noreturn]] void show_usage(host::Host& host, const ProgramTexts& texts, bool to_standard_output = false,
                             const char* wrong_word = nullptr);

// Answers a command line of "--help" or "--version" alone, on standard output,
// and ends the run with status 0; any other command line passes on to the
// program's own check.
void answer_help_or_version(host::Host& host, const ProgramTexts& texts, int argc, char** argv);

// The help text: the usage line, a line per option or argument, the manual.
std::string help_text(const ProgramTexts& texts);

// Runs a program's main routine on the host that the program's main made
// for the run (host::make_run_host) and turns a Fatal into its message and
// status, an Exit into its status.
using MainRoutine = int (*)(host::Host& host, int argc, char** argv);
int run_program(host::Host& host, MainRoutine main_routine, int argc, char** argv);
// The same without the process's own setting up, on the arguments given
// (argument 0 included): a program that a test runs in process.
int run_routine(host::Host& host, MainRoutine main_routine, std::vector<std::string> arguments);

// The bare-name messages every program uses.
std::string not_found(std::string_view name);    // "%s not found!\n"
std::string not_opened(std::string_view name);   // "%s not opened!\n"
std::string not_read(std::string_view name);     // "\n%s not read!\n"
std::string not_written(std::string_view name);  // "\n%s not written!\n"
std::string not_deleted(std::string_view name);  // "\n%s not deleted!\n"

template <class T>
T value_or_fail(host::Host& host, host::Result<T> result, const std::string& message, const std::string& path) {
    fail_if(host, result.status(), message, path);
    return std::move(*result);
}

}  // namespace frame
