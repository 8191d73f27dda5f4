// The nodelist directory and the composition of paths in it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace files {

struct WorkArea {
    // TAVO's value with the host's separator after it, or empty for the
    // current directory.
    std::string directory_prefix;
    // The nodelist's and the nodediff's names up to the day number, in lower
    // case: TAVO_LIST's and TAVO_DIFF's base names with a dot, or the
    // FidoNet ones.
    std::string list_stem{"nodelist."};
    std::string diff_stem{"nodediff."};
    // The host the run was handed: every file and directory call of the
    // run goes through it.
    host::Host* run_host = nullptr;
    host::Host& host() const { return *run_host; }
    host::Host& file_system() const { return *run_host; }
};

// Takes the run's host, the directory prefix from TAVO and the base names
// from TAVO_LIST and TAVO_DIFF; a base name that is none ends the run,
// before anything is read.
void init_work_area(WorkArea& area, host::Host& host);

// Why a value of TAVO_LIST or TAVO_DIFF is no base name of 8.3 files, or ""
// when it is one. The form of mirask's extracts' names (digits, _ and
// digits) is none either.
std::string why_no_base_name(std::string_view value);

// Repeats the attempt while it fails because another program holds the
// file open (on Windows a mailer, an editor or a virus scanner may hold a
// list so for a while), up to the host's patience, with a line that says
// so; returns the last attempt's outcome.
host::Status wait_while_held(host::Host& fs, std::string_view name, const std::function<host::Status()>& attempt);

// Opens a file of the directory for reading, waiting while another program
// holds it as wait_while_held does.
host::Result<host::FilePtr> open_when_free(host::Host& fs, const std::string& path, std::string_view name);

// The directory prefix followed by the bare file name.
std::string make_path(const WorkArea& area, std::string_view name);

// The path of the one entry that answers to the bare name, whatever its
// case; nothing when none does. When more than one does, ends the run with
// the message and a detail line naming them all: which one is meant is not
// for the suite to guess.
std::optional<std::string> find_path(const WorkArea& area, std::string_view name, std::string_view message);

// The path to open an input of that bare name by: find_path's, else
// make_path's.
std::string input_path(const WorkArea& area, std::string_view name, std::string_view message);

}  // namespace files
