#include "common/frame/frame.h"

#include "common/frame/program_texts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "platform/host.h"

namespace frame {

namespace {

// Computes at build time the hash that seal_at_run_time computes again from memory. Constants and
// order of the two must stay in step, or no title matches and show_banner ends the run.
constexpr std::uint32_t seal_of(std::string_view a, std::string_view b) {
    std::uint32_t h = 2166136261u;
    for (char c : a) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    for (char c : b) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Reads the text as it lies in the running program, so that an edited binary
// no longer matches the seal computed when it was built.
std::uint32_t seal_at_run_time(std::string_view a, std::string_view b) {
    std::uint32_t h = 2166136261u;
    for (std::string_view s : {a, b}) {
        // Reading through volatile keeps the compiler from working the loop out at build time,
        // which would compare one constant with another.
        const volatile char* p = s.data();
        for (std::size_t i = 0; i < s.size(); ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
    }
    return h;
}

struct KnownTitle {
    std::string_view title;
    std::uint32_t seal;
};

#define SEALED(t) \
    KnownTitle { t, seal_of(t, credit_line) }
// A program whose title is missing here cannot get past show_banner. The credit line is part of
// each seal, so a change to it in the source needs no change to this table.
constexpr KnownTitle known_titles[] = {
    SEALED(korven_texts.title),
    SEALED(mirask_texts.title),
    SEALED(teblon_texts.title),
    SEALED(vardus_texts.title),
};
#undef SEALED

// Matches the seal against the whole table, not against the calling program's own entry.
bool banner_is_intact(std::string_view title) {
    std::uint32_t seal = seal_at_run_time(title, credit_line);
    for (const auto& known : known_titles)
        if (known.seal == seal) return true;
    return false;
}

// DOS text mode for the one message that goes to standard output.
void write_standard_output_text(host::Host& host, std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    // The run fails either way: a usage text lost is not reported again.
    if (auto output = host.standard_output()) (*output)->write_all(out.data(), out.size());
}

}  // namespace

// Throws instead of exiting, so the destructors on the way out still run, PendingFile's removal of
// its hidden file among them. run_program writes the message afterwards.
void fail(std::string message, int status) { throw Fatal{std::move(message), status}; }

void fail(std::string message, Details details, int status) {
    throw Fatal{std::move(message), status, std::move(details)};
}

void fail_if(host::Host& host, const host::Status& status, const std::string& message, const std::string& path) {
    if (!status) fail(message, reason_details(host, path, status));
}

std::string detail_lines(const Details& details) {
    std::string text;
    for (const auto& line : details) text += "  " + line + "\n";
    return text;
}

std::string directory_prefix_of(std::string_view tavo, char separator) {
    std::string prefix(tavo);
    if (!prefix.empty() && prefix.back() != separator) prefix += separator;
    return prefix;
}

std::string path_and_reason(const std::string& path, const host::Status& failure) {
    // A good status can arrive here, as files::not_a_file passes on the status of its open
    // whatever came of it; the text then claims no reason.
    return shown_path(path) + ": " + (failure.ok() ? std::string("reason not known") : failure.reason());
}

namespace {

// What is wrong with a value of TAVO that names no directory, where it is
// a common slip: quotes that a command interpreter kept as part of the
// value (set TAVO="C:\x" in cmd), or a blank at its end (set TAVO=C:\x &&
// korven keeps the one before &&). Only for the directory itself.
std::optional<std::string> tavo_hint(host::Host& host, const std::string& path) {
    const std::string value = host.environment("TAVO").value_or("");
    if (path.empty() || path != directory_prefix_of(value, host::directory_separator())) return std::nullopt;
    std::string name = value.substr(0, value.find_last_not_of(" \t") + 1);
    const bool blank = name.size() != value.size();
    const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
    if (quoted) name = name.substr(1, name.size() - 2);
    if (!blank && !quoted) return std::nullopt;
    return "TAVO's value " +
           std::string(quoted && blank ? "is in quotes and ends in a blank, which count"
                       : quoted        ? "is in quotes, which count"
                                       : "ends in a blank, which counts") +
           " as part of the name: " + host::setting_command("TAVO", name);
}

// Who the file at the path belongs to and who may remove it, where it is
// another user's: from a sticky directory only its owner, the directory's
// and root; from any other, whoever may write the directory, though the
// suite leaves another user's file alone. Nothing where the host keeps no
// owners or cannot tell.
std::optional<std::string> another_users_line(host::FileSystem& fs, const std::string& path, bool sticky_only) {
    if (path.empty()) return std::nullopt;
    auto owner = fs.owner_of(path);
    if (!owner || *owner == fs.this_user()) return std::nullopt;
    auto directory = fs.owner_of(path.substr(0, path.rfind(host::directory_separator()) + 1));
    if (!directory) return std::nullopt;
    const std::string belongs = "it belongs to the user " + shown(owner->name);
    if (!directory->sticky) {
        if (sticky_only) return std::nullopt;
        return belongs +
               ": the suite removes no other user's file; that user may remove it, or any user who may "
               "write the directory";
    }
    // The superuser may always; as owner or directory owner it is named once.
    const host::Owner root{0, "root"};
    std::vector<std::string> who;
    if (!(*owner == root)) who.emplace_back("that user");
    if (!(*directory == *owner) && !(*directory == root))
        who.push_back(shown(directory->name) + " (the directory's owner)");
    who.emplace_back("root");
    std::string names = who[0];
    for (std::size_t i = 1; i < who.size(); ++i) names += (i + 1 == who.size() ? " or " : ", ") + who[i];
    return belongs + ", and in this directory only " + names + " may remove it";
}

}  // namespace

Details with_hint(host::FileSystem& fs, Details details, const host::Status& failure, const std::string& path) {
    switch (failure.ok() ? host::FailureKind::other : failure.kind()) {
    case host::FailureKind::denied:
        details.push_back(
            "the user that runs it lacks the permission: the nodelist directory and its files "
            "must belong to that user or be open to it");
        break;
    case host::FailureKind::read_only_file_system:
        details.push_back(
            "the file system is read-only there: the nodelist directory must lie where the run may write "
            "(mounted for writing; for a sandboxed service, one it names as writable)");
        break;
    case host::FailureKind::not_permitted:
        // EPERM, not EACCES: no change of the permissions helps. Another
        // user's file in a sticky directory is the common case.
        if (auto owners = another_users_line(fs, path, true)) {
            details.push_back(*owners);
            break;
        }
        details.push_back((path.empty()
                               ? std::string("the system does not permit it: the file may be marked immutable or "
                                             "append-only (lsattr shows it, and root clears it with chattr -i -a)")
                               : "the system does not permit it: the file may be marked immutable or append-only "
                                 "(lsattr " +
                                     host::command_word(host::full_path(path)) +
                                     " shows it, and root clears it with chattr -i -a)") +
                          ", or be another user's in a directory where only its owner may remove it");
        break;
    case host::FailureKind::full: details.push_back("the disk is full: make room there and run it again"); break;
    case host::FailureKind::held:
        details.push_back("another program holds it open (a mailer, an editor, a virus scanner): close it there");
        break;
    case host::FailureKind::read_only:
        details.push_back(path.empty() ? "it is marked read-only: clear the mark (attrib -r) and run it again"
                                       : "it is marked read-only: clear the mark with attrib -r " +
                                             host::command_word(host::full_path(path)) + " and run it again");
        break;
    case host::FailureKind::another_users:
        if (auto owners = another_users_line(fs, path, false)) details.push_back(*owners);
        break;
    case host::FailureKind::link:
    case host::FailureKind::no_locks:
    case host::FailureKind::other: break;
    }
    return details;
}

Details reason_details(host::Host& host, const std::string& path, const host::Status& failure) {
    Details details = with_hint(host, {path_and_reason(path, failure)}, failure, path);
    if (auto hint = tavo_hint(host, path)) details.push_back(*hint);
    return details;
}

namespace {

void append_hex(std::string& text, unsigned char c) {
    // Room for the backslash, the x, two digits and the closing zero: byte 0x1B becomes \x1B.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    text += hex;
}

}  // namespace

std::string printable(std::string_view bytes) {
    // Drops one line end at most. "a\r\n" and "a\n" both give a, while a carriage return without a
    // newline after it stays and is shown as \x0D.
    if (!bytes.empty() && bytes.back() == '\n') {
        bytes.remove_suffix(1);
        if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    }
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F)
            text += static_cast<char>(c);
        else
            append_hex(text, c);
    }
    return text;
}

// Unlike printable, leaves bytes from 0x80 up alone so that UTF-8 names stay readable, except for
// the control characters U+0080 to U+009F, encoded as C2 80 to C2 9F. So C3 A9 passes unchanged,
// and C2 9B becomes \xC2\x9B.
std::string shown(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // Zero at the end of the name, so a final C2 byte forms no pair and nothing is read past
        // the end.
        auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            append_hex(text, c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            append_hex(text, c);
            append_hex(text, next);
            // The second byte is already written; without the skip it would appear twice.
            ++i;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

std::string shown_path(const std::string& path) { return shown(host::full_path(path)); }

bool console_is_screen(host::Host& host) { return host.console_is_terminal(); }

void say(host::Host& host, std::string_view text) {
    // The programs' own texts hold no control byte but their line ends and
    // the progress glyphs' backspaces: any other one came from outside
    // through a name not yet shown, and is shown now.
    auto own = [](char c) { return c == '\n' || c == '\b' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F); };
    bool as_it_is = std::all_of(text.begin(), text.end(), own);
    if (as_it_is && (console_is_screen(host) || text.find('\b') == std::string_view::npos)) {
        host.console_write(text);
        return;
    }
    std::string written;
    for (char c : text) {
        if (c == '\b' && !console_is_screen(host)) continue;
        if (own(c))
            written += c;
        else
            append_hex(written, static_cast<unsigned char>(c));
    }
    host.console_write(written);
}

void show_banner(host::Host& host, const ProgramTexts& texts) {
    if (!banner_is_intact(texts.title)) fail("\nbanner altered!\n");
    say(host, "\n" + std::string(texts.title));
    say(host, "\n" + std::string(credit_line) + "\n");
}

void show_usage(host::Host& host, const ProgramTexts& texts, bool to_standard_output, const char* wrong_word) {
    std::string text = "\n" + std::string(texts.usage_line) + "\n" + std::string(directory_line) + "\n";
    // Quoted, so that an empty word or one with blanks shows as it was given.
    if (wrong_word) text += detail_lines({"\"" + shown(wrong_word) + "\" not understood"});
    if (to_standard_output)
        write_standard_output_text(host, text);
    else
        say(host, text);
    throw Exit{1};
}

std::string help_text(const ProgramTexts& texts) {
    std::vector<HelpLine> lines(texts.help.begin(), texts.help.end());
    lines.push_back({"--help", "show this text"});
    lines.push_back({"--version", "show the title and credit lines"});
    std::size_t width = 0;
    for (const auto& line : lines) width = std::max(width, line.item.size());
    std::string text = std::string(texts.usage_line) + "\n";
    // Pads to two blanks past the longest item: if that is --version with 9 characters, --help
    // with 6 gets 9 + 2 - 6 = 5. The width covers the two lines added above, so the unsigned
    // subtraction cannot wrap.
    for (const auto& line : lines)
        text += "  " + std::string(line.item) + std::string(width + 2 - line.item.size(), ' ') +
                std::string(line.meaning) + "\n";
    return text + "The manual page tells more: " + host::manual_page_reference(texts.manual) + "\n";
}

void answer_help_or_version(host::Host& host, const ProgramTexts& texts, int argc, char** argv) {
    if (argc != 2) return;
    std::string_view argument = argv[1];
    std::string text;
    if (argument == "--help")
        text = help_text(texts);
    else if (argument == "--version")
        text = std::string(texts.title) + "\n" + std::string(credit_line) + "\n";
    else
        return;
    // Its lines end as the console messages' do on this host.
    text = host::with_line_ends(text);
    auto out = host.standard_output();
    host::Status written = out ? (*out)->write_all(text.data(), text.size()) : out.status();
    if (written) written = (*out)->close();
    if (!written) fail("\nstandard output not written!\n", {"standard output: " + written.reason()});
    throw Exit{0};
}

// The program's arguments go to its main routine in UTF-8 (see
// host::program_arguments).
int run_program(host::Host& host, MainRoutine main_routine, int argc, char** argv) {
    // Without them, nothing of the run can be trusted to land where it is meant.
    if (!host::open_missing_standard_streams()) return 1;
    // A console whose reader has gone loses what is said to it, and the run
    // goes on to its own end: its status is what the run did.
    host::keep_running_when_pipes_close();
    return run_routine(host, main_routine, host::program_arguments(argc, argv));
}

int run_routine(host::Host& host, MainRoutine main_routine, std::vector<std::string> arguments) {
    std::vector<char*> pointers;
    for (auto& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    try {
        return main_routine(host, static_cast<int>(arguments.size()), pointers.data());
    } catch (const Fatal& fatal) {
        say(host, fatal.message + detail_lines(fatal.details));
        return fatal.status;
    } catch (const Exit& end) {
        return end.status;
    } catch (const std::bad_alloc&) {
        say(host, "\nnot enough memory!\n");
        return 1;
    } catch (...) {
        // Caught so that the run's clean-up still runs on the way out.
        say(host, "\nunexpected failure!\n");
        return 1;
    }
}

// This one and not_opened begin without the line break that the other three start with, so a
// caller that wants a fresh line has to put it in front.
std::string not_found(std::string_view name) { return std::string(name) + " not found!\n"; }
std::string not_opened(std::string_view name) { return std::string(name) + " not opened!\n"; }
std::string not_read(std::string_view name) { return "\n" + std::string(name) + " not read!\n"; }
std::string not_written(std::string_view name) { return "\n" + std::string(name) + " not written!\n"; }
std::string not_deleted(std::string_view name) { return "\n" + std::string(name) + " not deleted!\n"; }

}  // namespace frame
