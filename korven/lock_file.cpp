/*
 * Holds a directory by a file whose exclusive creation is the lock and whose content names the
 * holder. The constructor loops: it creates the file, or reads who holds it, and then either ends
 * the run or deletes a leftover and tries again. Release goes through let_go, which reports a
 * failure, or else through the destructor, which stays silent. A non-null held_ marks the file as
 * this run's own to delete.
 */
#include "korven/lock_file.h"

#include <cstdlib>

#include "common/files/change_record.h"
#include "common/frame/frame.h"
#include "platform/host.h"

namespace korven {

namespace {

const std::string in_use = "\nnodelist directory in use!\n";

// Who holds the lock file, as it names its holder: the machine on one line,
// the process on the next.
struct Holder {
    bool named = false;
    std::string machine;
    long process = 0;
};

// Must stay in step with holder_of, which accepts just this form: machine, newline, digits,
// newline.
std::string content_of_this_run() { return host::machine_name() + "\n" + std::to_string(host::process_id()) + "\n"; }

// Leaves named false unless the whole content fits, so a half-written file never yields a process
// number. For "box\n4127\n" the first newline is at 3 and the size is 9, so the number is the 9 -
// 3 - 2 = 4 characters from position 4: "4127".
Holder holder_of(std::string_view content) {
    Holder holder;
    const std::size_t end = content.find('\n');
    if (end == std::string_view::npos || end == 0 || content.size() < end + 2 || content.back() != '\n') return holder;
    holder.machine = std::string(content.substr(0, end));
    const std::string number(content.substr(end + 1, content.size() - end - 2));
    // At most 18 digits are taken, which keeps the value within a 64-bit long.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 18)
        return holder;
    holder.process = std::atol(number.c_str());
    holder.named = true;
    return holder;
}

// What a lock file holds, up to a size no holder's name reaches.
host::Result<std::string> read_lock_file(host::Host& fs, const std::string& path) {
    auto file = fs.open_for_reading(path);
    if (!file) return file.status();
    std::string content;
    char buffer[512];
    for (;;) {
        auto n = (*file)->read(buffer, sizeof buffer);
        if (!n) return n.status();
        // The size is tested before appending, so the content can pass 4096 by up to one buffer
        // before reading stops.
        if (*n == 0 || content.size() > 4096) break;
        content.append(buffer, *n);
    }
    (*file)->close();  // read-only: nothing can be lost
    return content;
}

[[noreturn]] void fail_not_locked(host::Host& fs, const std::string& path, const host::Status& failure) {
    frame::fail("\nnodelist directory not locked!\n",
                frame::with_hint(fs,
                                 {frame::path_and_reason(path, failure),
                                  "its file system keeps no locks (NFS without its lock daemon, say): korven holds the "
                                  "directory by this file instead, and never works in it unlocked"},
                                 failure));
}

}  // namespace

LockFile::LockFile(const files::WorkArea& area)
    : fs_(area.file_system()), path_(files::make_path(area, lock_file_name)) {
    const std::string shown = frame::shown_path(path_);
    const std::string delete_it = "once no korven runs there, delete " + shown;
    // A lock file that goes between the attempt and the look at it is tried
    // again, a few times.
    for (int attempt = 1;; ++attempt) {
        // Creation itself decides between two runs starting together: there is no separate look
        // beforehand that both could pass.
        auto made = fs_.create_lock_file(path_);
        if (made) {
            held_ = std::move(*made);
            const std::string content = content_of_this_run();
            host::Status written = held_->write_all(content.data(), content.size());
            // Synced so that the holder's name is written out before the run relies on the lock.
            if (written) written = held_->sync();
            if (!written) {
                // Deleted by hand, since the destructor does not run for an object whose
                // constructor throws.
                fs_.remove_file(path_);
                fail_not_locked(fs_, path_, written);
            }
            return;
        }
        // Tells a lock held by someone from a file that could not be created at all. If the
        // directory cannot be searched either, the run ends as in use.
        const auto lies_there = [&] {
            return frame::value_or_fail(fs_, files::has_entry(fs_, area.directory_prefix, lock_file_name), in_use,
                                        area.directory_prefix);
        };
        if (!lies_there()) {
            if (attempt < 3) continue;
            fail_not_locked(fs_, path_, made.status());
        }
        auto content = read_lock_file(fs_, path_);
        // The holder may have deleted its file between the look and the read, which is no reason
        // to give up before the third attempt.
        if (!content && !lies_there() && attempt < 3) continue;
        if (!content) frame::fail(in_use, {frame::path_and_reason(path_, content.status()), std::string(in_use_hint)});
        const Holder holder = holder_of(*content);
        if (!holder.named)
            frame::fail(in_use, {shown + ": names no holder, as a run cut short while it took the lock leaves it",
                                 std::string(in_use_hint), delete_it});
        const std::string taken_by =
            shown + ": taken by process " + std::to_string(holder.process) + " on " + frame::shown(holder.machine);
        // Compared before any deletion, because a process number means something only on its own
        // machine.
        if (holder.machine != host::machine_name())
            frame::fail(in_use, {taken_by + ", another machine", std::string(in_use_hint),
                                 "whether that run has ended cannot be seen from here: " + delete_it});
        // The process number serves the messages alone; whether the file goes is decided by
        // whether it is still held open. A false result means it is, and the run ends. After a
        // deletion the loop goes round to create the file anew, in competition with any other run.
        auto removed = fs_.remove_unheld(path_);
        if (!removed)
            frame::fail(in_use, {taken_by, frame::path_and_reason(path_, removed.status()), std::string(in_use_hint),
                                 delete_it});
        if (!*removed) frame::fail(in_use, {taken_by, std::string(in_use_hint)});
        frame::say(fs_, "  " + std::string(lock_file_name) + " deleted: the lock of process " +
                            std::to_string(holder.process) + ", which has ended\n");
    }
}

LockFile::~LockFile() {
    // held_ is empty after let_go, so a lock file that another run has created since is not
    // deleted here.
    if (held_) fs_.remove_file(path_);
}

void LockFile::let_go() {
    const host::Status removed = fs_.remove_file(path_);
    held_->close();  // nothing was written since its sync
    // Reset before the failure is raised, so that the destructor does not try the deletion a
    // second time.
    held_.reset();
    if (!removed)
        frame::fail(frame::not_deleted(lock_file_name),
                    frame::with_hint(fs_,
                                     {frame::path_and_reason(path_, removed),
                                      "the next run of korven on this machine deletes it first; a run on another "
                                      "machine finds the directory in use until it is deleted"},
                                     removed));
}

}  // namespace korven
