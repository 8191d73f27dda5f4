// Runs the built programs in scratch directories and reads back every byte
// they leave behind.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The programs under test; the fault tests take their twins instead.
#ifndef KORVEN_BIN
#define KORVEN_BIN harness::program("korven")
#define TEBLON_BIN harness::program("teblon")
#define MIRASK_BIN harness::program("mirask")
#define VARDUS_BIN harness::program("vardus")
#define PKUNZIP_BIN harness::program("pkunzip")
#define PKUNPAK_BIN harness::program("pkunpak")
#endif

// Skips the rest of a test for the Windows programs, saying why.
#define SKIP_FOR_WINDOWS_PROGRAMS(why) \
    if (harness::windows_programs()) GTEST_SKIP() << "POSIX only: " << why

namespace harness {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Where a standard stream of the program goes: a file (as cron and systemd
// give it), a pipe, or a pseudo-terminal in raw mode (no byte translated), as
// on an operator's screen.
enum class Stream { file, pipe, terminal };

struct Invocation {
    std::string program;                             // path of the executable
    std::vector<std::string> arguments;              // after the program name
    std::string directory;                           // working directory
    std::map<std::string, std::string> environment;  // besides PATH
    std::string input;                               // standard input
    std::string output_path = {};                    // standard output into this file instead
    // Standard input on a terminal is typed: its lines, then the end key.
    Stream input_stream = Stream::file;
    Stream error_stream = Stream::file;
    Stream output_stream = Stream::file;  // output_path implies a file
};

// Runs the program; one of the suite's own goes through the emulator, when
// the build names one.
Result run(const Invocation& invocation);

// The suite's programs under test: those of this build, or of another one
// (another processor's, say) that the build names, run through an emulator.
// The path of the named program, e.g. "korven", or of its twin on the
// fault-injecting host layer, "fault/korven"; for the Windows programs
// also "hold_file", which holds a file open for a while (tests/e2e/hold_file.cpp).
const char* program(const std::string& name);
// Whether the programs under test are Windows programs (run under wine).
bool windows_programs();

// A program of the suite as its hints name it, to be typed as it stands:
// "pkunzip" on POSIX, the full path of pkunzip.exe in Windows form there.
std::string typed_program(const std::string& name);

// The consoles that a table of screen texts runs on: a pseudo-terminal and
// a pipe; for the Windows programs the pipe alone, since wine draws a
// pseudo-terminal's screen itself. shown_on gives the text expected there:
// the screen's own, or what a log gets of it.
std::vector<Stream> screen_and_log();
std::string shown_on(Stream console, const std::string& screen);
// What a log gets of a screen's text: every spinner glyph and every
// backspace goes, every other byte stays.
std::string as_logged(const std::string& screen);

// A record of korven's changes as korven writes it: its form's line, the
// lines given, then the check of every byte before it (the FNV-1a hash in
// decimal), worked out here on its own.
std::string written_record(const std::string& lines);

// The places at which a test that runs a program on a file cut short cuts
// it, from 0 up to but not including the size: every one; under valgrind,
// whose start costs a program's run many times over, every 16th and those
// where each kind of cut begins: the first two bytes, the two either side
// of the end of the first line (at `first_line`) and the last eight.
std::vector<std::size_t> cuts_of(std::size_t size, std::size_t first_line);

// The emulator's command line, empty when the programs run natively.
const std::vector<std::string>& emulator();
// The words that start the program: the emulator's, then the program's path.
std::vector<std::string> command_of(const std::string& path);

// A fresh directory, removed with everything in it at the end of the scope.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A run in the background, its process id known once it has started.
class Background {
public:
    // The tools directory keeps the file that the process id is passed in.
    Background(Invocation invocation, const ScratchDir& tools);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Whether the run stopped itself (FAULT_MODE=stop) within a few seconds.
    bool stopped();
    // Continues the stopped run and waits for its end.
    Result go_on();

private:
    std::string pid_file_;
    int pid_ = 0;
    std::thread thread_;
    Result result_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// Every regular file below the directory, by its path relative to it, with
// with_run_names' form of a run's own hidden names.
std::map<std::string, std::string> snapshot(const std::string& directory);

// The text with the suffix unique to a run, in each hidden name of an
// extract or a member being written, as "<run>": .unpack.tmp.<run>. The
// standard error of every run is given so.
std::string with_run_names(std::string text);

// The expected text with every "<dir>" replaced by the directory's path, for
// the details that name a file by its full path.
std::string with_dir(std::string text, const std::string& directory);

// Readable form of bytes for failure messages: control bytes escaped.
std::string visible(const std::string& bytes);

// A directory's files, by name, with their bytes.
using Files = std::map<std::string, std::string>;

// The two banner lines of each program, as it writes them. Inline, so that
// a test file's own constants may be made from them.
inline const std::string korven_banner =
    "\nKORVEN - Nodelist Generator ver. 3.1\nKORVEN MIRASK TEBLON VARDUS - the FidoNet nodelist suite\n";
inline const std::string mirask_banner =
    "\nMIRASK - Nodelist Network ver. 3.1\nKORVEN MIRASK TEBLON VARDUS - the FidoNet nodelist suite\n";
inline const std::string teblon_banner =
    "\nTEBLON - Nodelist Check ver. 3.1\nKORVEN MIRASK TEBLON VARDUS - the FidoNet nodelist suite\n";
inline const std::string vardus_banner =
    "\nVARDUS - Nodelist Listing ver. 3.1\nKORVEN MIRASK TEBLON VARDUS - the FidoNet nodelist suite\n";

// KORVEN's announcement for the week from nodelist.067 to nodelist.074.
inline const std::string announce_074 = "\nnodelist.067+nodediff.074=nodelist.074\n";

// KORVEN's refusal of a nodediff that is not whole: what is wrong with it,
// as the detail after its path says it.
inline std::string not_applied(const std::string& why, const std::string& nodediff = "nodediff.074") {
    return "\n" + nodediff + " not applied!\n  <dir>/" + nodediff + ": " + why +
           "\n  a nodediff still arriving is whole once it has come: run korven again then\n";
}
// What is wrong with a nodediff's line that is no command.
inline std::string no_command(int line, const std::string& text) {
    return "its line " + std::to_string(line) + ", \"" + text +
           "\", is no command: A, C or D and a count of 1 to 32767, with nothing between or after them";
}

// The CRC that the data gives, as a nodelist's first line names it: five
// digits.
std::string crc_field(const std::string& data);
// A nodelist whose first line, the title, " : " and the CRC of the data,
// names the CRC that the data (everything after the first line) gives.
std::string with_crc(const std::string& title, const std::string& data);

// Whether the host has the tool (zip, arc, ...) on PATH.
bool have(const std::string& tool);

// An archive made by the real archiver, "zip" or "arc", from the files,
// written in a directory of its own; its bytes.
std::string archive_of(const std::string& kind, const Files& members);

// One run of a program in a fresh nodelist directory that TAVO names.
struct DirectoryCase {
    const char* name;
    Files before;
    std::vector<std::string> arguments;
    int status;
    std::string err;                                      // after the banner; <dir> stands for the nodelist directory
    Files after;                                          // empty: the directory as it was before
    std::vector<std::string> fifos = {};                  // made before the run, and still there after it
    std::vector<std::string> directories = {};            // likewise
    std::map<std::string, std::string> environment = {};  // besides TAVO
};

// Runs the case and compares, byte for byte, its status, its standard error
// (the banner, then the case's text), an empty standard output and every
// file left in the directory; each difference is reported by itself.
void run_directory_case(const std::string& program, const std::string& banner, const DirectoryCase& c,
                        Stream console = Stream::file);

}  // namespace harness
