// The one interface between the suite and the operating system. Everything
// that differs between hosts (separators, directory search, case of file
// names, raw file I/O, the console, starting programs) sits behind it; one
// implementation file per host provides it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The system's reason, as text in the host's words ("Permission denied",
// "No space left on device"), for the last call of this interface that
// failed. Calls that succeed leave it as it was.
std::string last_failure_reason();

// The kind of that reason, where an operator's remedy is the same on every
// host: a permission the user lacks, or a full disk; on Windows also a file
// that another program holds open, and a file marked read-only.
enum class FailureKind { other, denied, full, held, read_only };
FailureKind last_failure_kind();

// How long a file that another program holds open is waited for before its
// removal counts as failed: about a minute, as long as a mailer or an editor
// keeps a list open. Only Windows refuses to remove such a file.
std::chrono::milliseconds held_file_patience();

// The path as an absolute one, for messages: a relative path (the empty one
// included) is taken from the current directory.
std::string full_path(const std::string& path);

// The word as it is typed into the host's command interpreter (cmd.exe on
// Windows, a POSIX shell elsewhere) to stand for itself: quoted where it
// holds a blank or a character the interpreter would read.
std::string command_word(std::string_view word);

// The character that closes a directory prefix on this host.
char directory_separator();

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> environment(const char* name);

// Calls visit once for every entry of the directory named by dir_prefix
// ("" is the current directory), "." and ".." excepted, in no set order:
// its bare name as the file system holds it, and whether it is a regular
// file (a link counts as what it leads to). The DOS name rules are the
// caller's. Returns false when the directory cannot be read, also when
// that fails after some entries were visited.
bool list_directory(const std::string& dir_prefix,
                    const std::function<void(std::string_view name, bool is_regular_file)>& visit);

// Whether the file is one that a DOS search among plain files passes over:
// marked hidden or system (attrib +h, +s). Never so on POSIX, which has no
// such marks.
bool is_hidden_or_system(const std::string& path);

// Removes the file at the path; false when it could not be removed.
bool remove_file(const std::string& path);
// Gives the file at from the path to, replacing a file there in one step, so
// that the path names either the old file or the new one at every moment.
// False when it could not be renamed.
bool rename_file(const std::string& from, const std::string& to);

// Makes a completed rename in the directory durable. Returns false on failure.
bool sync_directory(const std::string& dir_prefix);

// A raw, unbuffered file handle. Reads and writes move bytes untranslated;
// buffering and text-mode conversion are the caller's.
class File {
public:
    // A file descriptor on POSIX, a HANDLE on Windows; -1 is none on both.
    using Native = std::intptr_t;

    File() = default;
    // An owned handle is closed with the File; a borrowed one (a standard
    // stream) stays open for the process's own exit path.
    explicit File(Native handle, bool owned = true) : handle_(handle), owned_(owned) {}
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const { return handle_ != -1; }

    // Returns the number of bytes read, 0 at end of file, -1 on error.
    long read(void* buffer, std::size_t size);
    // The same at an offset from the file's start, leaving alone where
    // read() goes on.
    long read_at(void* buffer, std::size_t size, std::uint64_t offset);
    // Writes all bytes; false on any failure (a full disk included).
    bool write_all(const void* buffer, std::size_t size);
    // Forces written data to stable storage.
    bool sync();
    // Closes the handle; false when the close reports an error.
    bool close();
    bool rewind();
    // The file's size now, or 0 when the host cannot tell.
    std::uint64_t size() const;
    // Where read() goes on, from the file's start; 0 when the host cannot tell.
    std::uint64_t position() const;
    Native handle() const { return handle_; }

private:
    Native handle_ = -1;
    bool owned_ = true;
};

// Hands the file's bytes from offset to its end to visit, window by window;
// visit returns false to stop early. The file's position stays where it
// was. Returns false when the bytes could not be read: a read error, or the
// file shrinking while it is read.
bool read_to_end(File& file, std::uint64_t offset,
                 const std::function<bool(const unsigned char* data, std::size_t size)>& visit);

// Opens an existing regular file for reading. Never waits on what is not a
// regular file (a FIFO, a device): such a path, a directory, and a path
// that cannot be opened all give nothing.
std::optional<File> open_for_reading(const std::string& path);

// The same for a file of the program's own, never through a link: a link
// at the path gives nothing, whatever it leads to.
std::optional<File> open_own_file(const std::string& path);

// What tells one state of a file from another: the file itself (its device
// and number) and its size and time of last change.
struct FileStamp {
    std::uint64_t device = 0, id = 0, size = 0, changed = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> stamp_of(const File& file);

// Whether the file belongs to the user this program runs as. Where the host
// keeps no such owner, every file is the user's.
bool owned_by_this_user(const File& file);

// Creates a new file for writing, exclusively: nothing when anything at all
// (a file, a link, a directory) holds the path already, or when it cannot be
// created. A link at the path is never followed.
std::optional<File> create_exclusive(const std::string& path);

// Claims the file that created (its handle) has just made at the path for
// this process, until the claim is dropped or the process ends, however it
// ends, also after created is closed: remove_abandoned leaves a claimed file
// alone, and the file can still be renamed. Nothing when it cannot be
// claimed, as when another process took it for abandoned meanwhile; the
// caller then makes another.
std::optional<File> claim_file(const std::string& path, const File& created);

// Removes the regular file at the path when no process claims it: the
// temporary file of a run that ended before it was put in place. False when
// it was left, or could not be removed.
bool remove_abandoned(const std::string& path);

// Whether the path names a directory.
bool is_directory(const std::string& path);

// Holds the directory for this process alone until the handle is dropped or
// the process ends, however it ends. On POSIX the programs it starts hold it
// as well, until the last of them ends. Busy when another process holds it;
// unavailable (with no handle) when the directory cannot be opened to be held.
enum class LockResult { held, busy, unavailable };
LockResult lock_directory(const std::string& dir_prefix, std::optional<File>& handle);

// Gives each standard stream (input, output, the console) that the process
// was started without the null device, so that no file the run opens takes
// its place and gets what is meant for the console. Call it before anything
// else is opened. False when the null device cannot be opened.
bool open_missing_standard_streams();

File standard_input();
File standard_output();

// Whether the file is a terminal (a console) rather than a file, a pipe or a
// device.
bool is_terminal(const File& file);

// Whether CP437 text for a terminal is to be written as UTF-8: the locale's
// character set is UTF-8. False where the host shows CP437 on its terminal
// itself.
bool terminal_takes_utf8();

// The text with its line ends as the host's console messages end theirs:
// LF on POSIX, CR LF on Windows.
std::string with_line_ends(std::string_view text);

// How the operator opens the program's manual page: "man korven" on POSIX;
// on Windows the HTML page in the man folder beside the program, a path
// that opens it typed into cmd.
std::string manual_page_reference(std::string_view name);

// Writes text to the console (standard error) at once, unbuffered.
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
enum class InterpreterRun { ran, not_started, unsafe };
InterpreterRun run_through_interpreter(const std::string& interpreter, const std::optional<std::string>& program,
                                       const std::vector<std::string>& words);

// Starts a program with the given arguments (argument 0 included), with this
// process's environment, and waits for it to end. Returns false when it could
// not be started.
bool run_and_wait(const std::string& program, const std::vector<std::string>& arguments);

// Looks a program up as a user would start it, never in the current
// directory: first beside the running executable, then in the absolute
// directories of PATH (an empty, "." or other relative entry is passed by).
// On Windows beside the running executable alone.
std::optional<std::string> find_program(std::string_view name);

// Where find_program looks, for a message: "beside korven (<folder>)" and
// what else the host searches.
std::string program_lookup_places();

// The program of the suite as the operator types it into the host's command
// interpreter: its name on POSIX, where it is installed along PATH; its
// full path, quoted where it must be, on Windows, whose PATH does not hold
// the suite's folder.
std::string program_as_typed(std::string_view name);

// The command that sets the environment variable to the value for the
// commands that follow, typed into the host's command interpreter.
std::string setting_command(std::string_view name, std::string_view value);

}  // namespace host
