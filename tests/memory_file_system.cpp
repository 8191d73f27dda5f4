/*
 * Keeps a file system as a map from normalised paths to shared nodes and answers the
 * host::FileSystem calls from it. Calls on paths and open files go through pass(), which counts
 * them and may answer with a planned fault or the crash; they change entries and bytes only after
 * it succeeds. The methods that set up or inspect a state bypass that gate. Open files share their
 * node with the map and refer back to the file system for pass() and change stamps, so they must
 * be gone before it is.
 */
#include "tests/memory_file_system.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

namespace tests {

using host::Call;
using host::FailureKind;
using host::FilePtr;
using host::Result;
using host::Status;

// One entry's state, shared by the map and the handles open on it. For a file, synced never
// exceeds data.size(): writes only append, and sync() moves it up to the end.
struct MemoryFileSystem::Node {
    Kind kind = Kind::file;
    std::string data;
    std::size_t synced = 0;  // the bytes of data that a crash keeps
    std::string target;      // a link's
    bool hidden = false, system = false, foreign = false, claimed_elsewhere = false;
    std::weak_ptr<int> claim;  // this process's claim, while its handle lives
    std::uint64_t id = 0, changed = 0;

    // A claim of this process lapses by itself once its token is released; claimed_elsewhere has
    // no handle behind it and stays set.
    bool claimed() const { return claimed_elsewhere || !claim.expired(); }
};

namespace {

// The path as a key: separators as '/', none at the end.
std::string key_of(std::string_view path) {
    std::string key(path);
    // "out\\" and "out/" both become "out". A lone "/" is kept, and "" stays empty and stands for
    // the current directory, which has no entry of its own.
    std::replace(key.begin(), key.end(), '\\', '/');
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// "a/b/c" gives "a/b", and a name without a separator gives "", which is where add_directory's
// recursion ends.
std::string parent_of(const std::string& key) {
    std::size_t slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// Trailing separators go first, so "in/sub/" gives "sub" and not an empty name. The result is a
// view into the argument and lives no longer than its characters.
std::string_view bare_name(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Status failure(std::string reason, FailureKind kind = FailureKind::other) {
    return Status::failure(kind, std::move(reason));
}

// The current directory is not in the map, so lock_directory needs a node made here for its handle
// to refer to.
std::shared_ptr<MemoryFileSystem::Node> root_node() {
    auto root = std::make_shared<MemoryFileSystem::Node>();
    root->kind = MemoryFileSystem::Kind::directory;
    return root;
}

const char* const no_entry = "No such file or directory";
const char* const not_regular = "not a regular file";

}  // namespace

// An open file, a claim or a lock handle. It keeps its node when the name
// goes, as a POSIX descriptor does.
class MemoryFileSystem::OpenFile : public host::File {
public:
    // A hold handle can neither read nor write; it exists to carry the token of a claim or a lock.
    enum class Use { read, write, hold };

    OpenFile(MemoryFileSystem& fs, std::shared_ptr<Node> node, std::string path, Use use,
             std::shared_ptr<int> token = nullptr)
        : fs_(fs), node_(std::move(node)), path_(std::move(path)), use_(use), token_(std::move(token)) {}

    const Node* node() const { return node_.get(); }

    // The position moves only when read_at succeeds, so a read that failed can be repeated from
    // the same place.
    Result<std::size_t> read(void* buffer, std::size_t size) override {
        Result<std::size_t> got = read_at(buffer, size, position_);
        if (got) position_ += *got;
        return got;
    }

    Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) override {
        // Misuse of the handle is answered before the gate, so it neither counts as a call nor
        // uses up a planned fault.
        if (closed_ || use_ != Use::read) return failure("Bad file descriptor");
        if (Status s = fs_.pass(Call::read, path_); !s) return s;
        // This also keeps the subtraction below from wrapping. With 10 bytes of data, offset 8 and
        // size 4 give 2 bytes, while offset 10 or more gives 0.
        if (offset >= node_->data.size()) return std::size_t{0};
        std::size_t n = std::min<std::size_t>(size, node_->data.size() - offset);
        std::memcpy(buffer, node_->data.data() + offset, n);
        return n;
    }

    Status write_all(const void* buffer, std::size_t size) override {
        if (closed_ || use_ != Use::write) return failure("Bad file descriptor");
        if (Status s = fs_.pass(Call::write, path_); !s) return s;
        // The bytes go to the end, whatever the position, and synced stays behind: until sync()
        // they are what after_crash() drops.
        node_->data.append(static_cast<const char*>(buffer), size);
        node_->changed = fs_.next_change();
        return {};
    }

    Status sync() override {
        if (closed_) return failure("Bad file descriptor");
        // When the sync fails, synced keeps its old value, so the unsynced bytes are still lost in
        // a crash.
        if (Status s = fs_.pass(Call::fsync, path_); !s) return s;
        node_->synced = node_->data.size();
        return {};
    }

    // Closed either way, the claim or the lock let go with it; a second
    // close does nothing.
    Status close() override {
        if (closed_) return {};
        closed_ = true;
        token_.reset();
        // The gate comes last, so a fault planned for close reports a failure on a handle that has
        // already let go. A repeated close returns earlier and is not counted.
        return fs_.pass(Call::close, path_);
    }

    Status rewind() override {
        if (Status s = fs_.pass(Call::seek, path_); !s) return s;
        position_ = 0;
        return {};
    }
    Result<std::uint64_t> size() const override {
        if (Status s = fs_.pass(Call::stat, path_); !s) return s;
        return std::uint64_t{node_->data.size()};
    }
    Result<host::FileStamp> stamp() const override {
        if (Status s = fs_.pass(Call::stat, path_); !s) return s;
        // The id stays with the node through a rename, while a file created anew under the same
        // name gets another; changed moves with each successful write.
        return host::FileStamp{1, node_->id, node_->data.size(), node_->changed};
    }
    Result<bool> owned_by_this_user() const override {
        if (Status s = fs_.pass(Call::stat, path_); !s) return s;
        return !node_->foreign;
    }
    Result<bool> is_terminal() const override {
        if (Status s = fs_.pass(Call::stat, path_); !s) return s;
        return false;
    }

private:
    MemoryFileSystem& fs_;
    std::shared_ptr<Node> node_;
    // The name given at opening, kept even after a rename: faults planned for the new name do not
    // strike calls on this handle.
    std::string path_;
    Use use_;
    // Owns what the node's claim or the lock table only watches through a weak_ptr. Destroying the
    // handle without close() releases it too, with no close counted.
    std::shared_ptr<int> token_;
    std::uint64_t position_ = 0;
    bool closed_ = false;
};

// The nodes are copied, not shared, so that writes in one file system do not show in the other.
// The counters carry on from the original's values, which keeps new ids and stamps distinct from
// those copied.
MemoryFileSystem::MemoryFileSystem(const MemoryFileSystem& other)
    : host::FileSystem(), locks_elsewhere_(other.locks_elsewhere_), changes_(other.changes_), ids_(other.ids_) {
    for (const auto& [key, node] : other.entries_) {
        auto copy = std::make_shared<Node>(*node);
        // The copied weak_ptr would still see the original's live handle and make the file look
        // claimed here. claimed_elsewhere is kept, since it belongs to another process.
        copy->claim.reset();
        entries_.emplace(key, std::move(copy));
    }
    if (other.standard_input_) standard_input_ = std::make_shared<Node>(*other.standard_input_);
}

MemoryFileSystem::~MemoryFileSystem() = default;

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::make_node(int kind) {
    auto node = std::make_shared<Node>();
    node->kind = static_cast<Kind>(kind);
    // Counted up before use, so ids start at 1 and no two nodes made here by one file system share
    // one.
    node->id = ++ids_;
    node->changed = next_change();
    return node;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::find(const std::string& path) const {
    auto it = entries_.find(key_of(path));
    return it == entries_.end() ? nullptr : it->second;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::follow(const std::string& path) const {
    std::shared_ptr<Node> node = find(path);
    // A target is looked up as a whole path, not relative to the link's directory. The hop limit
    // ends a cycle such as a to b to a: after 40 hops a link is still in hand, and the result is
    // null, as for a dangling link.
    for (int hops = 0; node && node->kind == Kind::link && hops < 40; ++hops) node = find(node->target);
    return node && node->kind == Kind::link ? nullptr : node;
}

bool MemoryFileSystem::parent_exists(const std::string& path) const {
    std::string parent = parent_of(key_of(path));
    if (parent.empty()) return true;
    std::shared_ptr<Node> node = follow(parent);
    return node && node->kind == Kind::directory;
}

void MemoryFileSystem::add_directory(const std::string& path) {
    std::string key = key_of(path);
    // An entry already there is left alone, whatever its kind. Otherwise parents come first:
    // "a/b/c" makes "a", then "a/b", then itself.
    if (key.empty() || entries_.count(key)) return;
    add_directory(parent_of(key));
    entries_[key] = make_node(static_cast<int>(Kind::directory));
}

void MemoryFileSystem::add_file(const std::string& path, std::string_view bytes) {
    std::string key = key_of(path);
    add_directory(parent_of(key));
    auto node = make_node(static_cast<int>(Kind::file));
    node->data = bytes;
    node->synced = node->data.size();
    // A file already at the path is replaced by the new node, not rewritten; handles open on the
    // old one keep its bytes.
    entries_[key] = std::move(node);
}

void MemoryFileSystem::add_special(const std::string& path) {
    std::string key = key_of(path);
    add_directory(parent_of(key));
    entries_[key] = make_node(static_cast<int>(Kind::special));
}

void MemoryFileSystem::add_link(const std::string& path, const std::string& target) {
    std::string key = key_of(path);
    add_directory(parent_of(key));
    auto node = make_node(static_cast<int>(Kind::link));
    node->target = target;
    entries_[key] = std::move(node);
}

// These four need an entry already at the path, since find's result is used unchecked. They mark a
// link itself, not its target.
void MemoryFileSystem::mark_hidden(const std::string& path) { find(path)->hidden = true; }
void MemoryFileSystem::mark_system(const std::string& path) { find(path)->system = true; }
void MemoryFileSystem::mark_foreign(const std::string& path) { find(path)->foreign = true; }
void MemoryFileSystem::claim_elsewhere(const std::string& path) { find(path)->claimed_elsewhere = true; }
void MemoryFileSystem::lock_elsewhere(const std::string& dir_prefix) { locks_elsewhere_[key_of(dir_prefix)] = true; }

void MemoryFileSystem::set_standard_input(std::string_view bytes) {
    // A fresh node, so handles opened earlier keep reading the old bytes. It is outside entries_,
    // so after_crash() does not cut it to its synced length.
    standard_input_ = std::make_shared<Node>();
    standard_input_->data = bytes;
}

std::string MemoryFileSystem::standard_output_bytes() const {
    return standard_output_ ? standard_output_->data : std::string();
}

std::optional<std::string> MemoryFileSystem::contents(const std::string& path) const {
    std::shared_ptr<Node> node = follow(path);
    if (!node || node->kind != Kind::file) return std::nullopt;
    return node->data;
}

std::optional<MemoryFileSystem::Kind> MemoryFileSystem::kind_of(const std::string& path) const {
    std::shared_ptr<Node> node = find(path);
    if (!node) return std::nullopt;
    return node->kind;
}

std::map<std::string, std::string> MemoryFileSystem::directory(const std::string& dir_prefix) const {
    std::map<std::string, std::string> listing;
    const std::string dir = key_of(dir_prefix);
    for (const auto& [key, node] : entries_) {
        // Only direct children pass: "a/b/c" has the parent "a/b" and is not listed for "a". An
        // unknown directory gives an empty listing.
        if (parent_of(key) != dir || key == dir) continue;
        std::string& entry = listing[std::string(bare_name(key))];
        switch (node->kind) {
        case Kind::file: entry = node->data; break;
        case Kind::directory: entry = "<directory>"; break;
        case Kind::special: entry = "<special>"; break;
        case Kind::link: entry = "<link to " + node->target + ">"; break;
        }
    }
    return listing;
}

void MemoryFileSystem::fail(Call call, long at, std::vector<std::string> names, FailureKind kind, std::string reason) {
    // The plan starts with nothing seen, so its count runs from now: at 1 means the next matching
    // call, however many have passed already.
    Plan plan;
    plan.fault = {call, at, std::move(names), kind, std::move(reason)};
    plans_.push_back(std::move(plan));
}

void MemoryFileSystem::crash_at(long at, std::optional<Call> only, bool throws) {
    crash_only_ = only;
    // Turns a count from now into an absolute one. After 12 calls, crash_at(3) stores 15 and the
    // 15th call crashes; with a kind given, that kind's own counter is used.
    crash_at_ = at + (only ? kind_calls_[static_cast<int>(*only)] : calls_);
    crash_throws_ = throws;
}

MemoryFileSystem MemoryFileSystem::after_crash() const {
    MemoryFileSystem next(*this);
    // A file with 10 bytes synced and 4 more written comes back with 10; one created but never
    // synced is still there, with none. The copy has no crash or plans, so it can be used at once.
    for (auto& [key, node] : next.entries_)
        if (node->kind == Kind::file) node->data.resize(node->synced);
    return next;
}

long MemoryFileSystem::calls_of(Call call) const { return kind_calls_[static_cast<int>(call)]; }

Status MemoryFileSystem::pass(Call call, std::string_view path, std::string_view other) {
    if (crashed_) return failure("the file system crashed");
    const int kind = static_cast<int>(call);
    // Counted before the crash test, so the call that crashes is included in calls(), while those
    // after it are not.
    ++calls_;
    ++kind_calls_[kind];
    if (crash_at_ > 0 && (crash_only_ ? *crash_only_ == call && kind_calls_[kind] == crash_at_ : calls_ == crash_at_)) {
        // Set before throwing, so that calls made by cleanup during the unwinding fail at the top
        // of this function. Throwing while another exception unwinds could end the program, hence
        // the test below.
        crashed_ = true;
        if (crash_throws_ && std::uncaught_exceptions() == 0) throw Crashed{};
        return failure("the file system crashed");
    }
    for (Plan& plan : plans_) {
        const Fault& f = plan.fault;
        if (f.call != call) continue;
        if (!f.names.empty() && std::none_of(f.names.begin(), f.names.end(), [&](const std::string& name) {
                return name == bare_name(path) || (!other.empty() && name == bare_name(other));
            }))
            continue;
        // Only calls that match in kind and name get here: with at 2 and the name "a", opening "b"
        // in between does not count. Past its number a plan never strikes again, unless at is 0.
        ++plan.seen;
        if (f.at != 0 && plan.seen != f.at) continue;
        if (!f.reason.empty()) return failure(f.reason, f.kind);
        return failure(call == Call::write ? "No space left on device" : "Input/output error", f.kind);
    }
    return {};
}

Result<FilePtr> MemoryFileSystem::open_for_reading(const std::string& path) {
    if (Status s = pass(Call::open, path); !s) return s;
    std::shared_ptr<Node> node = follow(path);
    if (!node) return failure(no_entry);
    if (node->kind == Kind::directory) return failure("Is a directory");
    if (node->kind != Kind::file) return failure(not_regular);
    return FilePtr(std::make_unique<OpenFile>(*this, node, path, OpenFile::Use::read));
}

Result<FilePtr> MemoryFileSystem::open_own_file(const std::string& path) {
    std::shared_ptr<Node> node = find(path);
    if (node && node->kind == Kind::link) {
        // Passed here because this branch does not reach open_for_reading, which passes the gate
        // itself; either way one open is counted.
        if (Status s = pass(Call::open, path); !s) return s;
        return failure(not_regular);
    }
    return open_for_reading(path);
}

Result<FilePtr> MemoryFileSystem::create_exclusive(const std::string& path) {
    if (Status s = pass(Call::open, path); !s) return s;
    // A link at the path counts as existing even when it dangles, as with an exclusive create on
    // POSIX.
    if (find(path)) return failure("File exists");
    if (!parent_exists(path)) return failure(no_entry);
    std::shared_ptr<Node> node = make_node(static_cast<int>(Kind::file));
    entries_[key_of(path)] = node;
    return FilePtr(std::make_unique<OpenFile>(*this, node, path, OpenFile::Use::write));
}

Result<FilePtr> MemoryFileSystem::claim_file(const std::string& path, const host::File& created) {
    if (Status s = pass(Call::open, path); !s) return s;
    std::shared_ptr<Node> node = find(path);
    const auto* made = dynamic_cast<const OpenFile*>(&created);
    if (!node) return failure(no_entry);
    // The name must still lead to the very node that the caller created. If it was removed and
    // made again in between, the nodes differ and the claim is refused.
    if (!made || made->node() != node.get() || node->claimed()) return failure("File exists");
    auto token = std::make_shared<int>(0);
    node->claim = token;
    return FilePtr(std::make_unique<OpenFile>(*this, node, path, OpenFile::Use::hold, token));
}

Result<FilePtr> MemoryFileSystem::standard_input() {
    if (Status s = pass(Call::open, ""); !s) return s;
    // Unset standard input reads as empty. Each handle has its own position, so a second opening
    // starts again from the first byte.
    if (!standard_input_) standard_input_ = std::make_shared<Node>();
    return FilePtr(std::make_unique<OpenFile>(*this, standard_input_, "", OpenFile::Use::read));
}

Result<FilePtr> MemoryFileSystem::standard_output() {
    if (Status s = pass(Call::open, ""); !s) return s;
    if (!standard_output_) standard_output_ = std::make_shared<Node>();
    return FilePtr(std::make_unique<OpenFile>(*this, standard_output_, "", OpenFile::Use::write));
}

Status MemoryFileSystem::remove_file(const std::string& path) {
    if (Status s = pass(Call::unlink, path); !s) return s;
    std::shared_ptr<Node> node = find(path);
    if (!node) return failure(no_entry);
    if (node->kind == Kind::directory) return failure("Is a directory");
    // Removes the name alone, and for a link the link and not its target. A claim does not prevent
    // it here, unlike in remove_abandoned.
    entries_.erase(key_of(path));
    return {};
}

Status MemoryFileSystem::remove_abandoned(const std::string& path) {
    if (Status s = pass(Call::unlink, path); !s) return s;
    std::shared_ptr<Node> node = find(path);
    if (!node) return failure(no_entry);
    if (node->kind == Kind::link) return failure("Too many levels of symbolic links");
    if (node->kind != Kind::file) return failure(not_regular);
    if (node->claimed()) return failure("Resource temporarily unavailable");
    entries_.erase(key_of(path));
    return {};
}

Status MemoryFileSystem::rename_file(const std::string& from, const std::string& to) {
    if (Status s = pass(Call::rename, from, to); !s) return s;
    std::shared_ptr<Node> node = find(from);
    if (!node) return failure(no_entry);
    if (!parent_exists(to)) return failure(no_entry);
    const std::string from_key = key_of(from), to_key = key_of(to);
    // Without this, the erase below would delete the entry just stored under the same key.
    if (from_key == to_key) return {};
    std::shared_ptr<Node> there = find(to);
    if (there && there->kind == Kind::directory && node->kind != Kind::directory) return failure("Is a directory");
    if (there && there->kind != Kind::directory && node->kind == Kind::directory) return failure("Not a directory");
    // Takes the place of any entry at the new name. The node moves with its synced length, so a
    // file renamed before its sync loses the unsynced bytes under the new name after a crash.
    entries_[to_key] = node;
    entries_.erase(from_key);
    return {};
}

Status MemoryFileSystem::sync_directory(const std::string& dir_prefix) {
    if (Status s = pass(Call::fsync, dir_prefix); !s) return s;
    return holds_directory(dir_prefix) ? Status() : failure(no_entry);
}

Status MemoryFileSystem::list_directory(const std::string& dir_prefix,
                                        const std::function<void(std::string_view, bool)>& visit) {
    if (Status s = pass(Call::list, dir_prefix); !s) return s;
    if (!holds_directory(dir_prefix)) return failure(find(dir_prefix) ? "Not a directory" : no_entry);
    // Taken first: the visitor may change the directory.
    std::vector<std::pair<std::string, bool>> seen;
    const std::string dir = key_of(dir_prefix);
    for (const auto& [key, node] : entries_) {
        if (parent_of(key) != dir || key == dir) continue;
        // A link to a regular file is reported as regular; a dangling link or one to a directory
        // is not.
        std::shared_ptr<Node> target = follow(key);
        seen.emplace_back(std::string(bare_name(key)), target && target->kind == Kind::file);
    }
    for (const auto& [name, regular] : seen) visit(name, regular);
    return {};
}

bool MemoryFileSystem::holds_directory(const std::string& path) const {
    if (key_of(path).empty()) return true;
    std::shared_ptr<Node> node = follow(path);
    return node && node->kind == Kind::directory;
}

Result<bool> MemoryFileSystem::is_directory(const std::string& path) {
    if (Status s = pass(Call::stat, path); !s) return s;
    // A missing path is a successful answer of false; only the gate gives a failure.
    return holds_directory(path);
}

Result<bool> MemoryFileSystem::is_hidden_or_system(const std::string& path) {
    if (Status s = pass(Call::stat, path); !s) return s;
    std::shared_ptr<Node> node = follow(path);
    return node && (node->hidden || node->system);
}

host::LockResult MemoryFileSystem::lock_directory(const std::string& dir_prefix, FilePtr& handle) {
    if (!pass(Call::open, dir_prefix)) return host::LockResult::unavailable;
    const std::string key = key_of(dir_prefix);
    std::shared_ptr<Node> node = key.empty() ? root_node() : follow(key);
    if (!node || node->kind != Kind::directory) return host::LockResult::unavailable;
    // A key seen for the first time gets an empty weak_ptr, which counts as expired and so as
    // free. A second lock is busy until the first handle is closed or destroyed.
    if (locks_elsewhere_.count(key) || !locks_[key].expired()) return host::LockResult::busy;
    auto token = std::make_shared<int>(0);
    // The table only watches the token. Once this function returns, the handle is its sole owner,
    // so letting go of the handle frees the directory.
    locks_[key] = token;
    handle = std::make_unique<OpenFile>(*this, node, dir_prefix, OpenFile::Use::hold, token);
    return host::LockResult::held;
}

}  // namespace tests
