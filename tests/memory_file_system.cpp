/*
 * Keeps a whole file system in memory behind the host interface, so that tests can make calls
 * fail, crash it at a chosen call and look at what is left. Names lead to shared nodes in two
 * maps: entries_ is what the running program sees, durable_ is what a crash leaves, and unsynced_
 * holds in order the name changes between them. File and directory calls go through pass, which
 * counts them and may fail them or crash, before they touch a node. Name changes then go through
 * change, and reach durable_ by sync_directory or, under Windows rules, by a rename. after_crash
 * builds from this a separate file system to start again on.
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

// The maps, the queued changes and the open handles share one node by pointer, so a rename leaves
// the contents and their synced length alone, and a removed file lives on while a handle holds it.
struct MemoryFileSystem::Node {
    Kind kind = Kind::file;
    std::string data;
    std::size_t synced = 0;  // the bytes of data that a crash keeps
    std::string target;      // a link's
    bool hidden = false, system = false, foreign = false, claimed_elsewhere = false;
    std::weak_ptr<int> claim;      // this process's claim, while its handle lives
    int readers = 0, handles = 0;  // this process's open handles: for reading, of every use
    std::uint64_t id = 0, changed = 0;

    // A claim of this process ends by itself when the last owner of its token goes;
    // claimed_elsewhere has no handle behind it and stays set.
    bool claimed() const { return claimed_elsewhere || !claim.expired(); }
};

namespace {

// The path as a key: separators as '/', none at the end.
std::string key_of(std::string_view path) {
    std::string key(path);
    // Both separators must give one key: "a\b\" and "a/b" are both "a/b". A lone "/" keeps its
    // slash.
    std::replace(key.begin(), key.end(), '\\', '/');
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

std::string parent_of(const std::string& key) {
    // Both "name" and "/name" have the empty parent, which has no entry of its own and is taken
    // elsewhere as a directory that exists.
    std::size_t slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// Takes raw paths as well as keys, so it knows both separators; a directory prefix such as "work/"
// gives "work", which lets a planned fault name a directory too.
std::string_view bare_name(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Status failure(std::string reason, FailureKind kind = FailureKind::other) {
    return Status::failure(kind, std::move(reason));
}

std::shared_ptr<MemoryFileSystem::Node> root_node() {
    // The empty key has no entry, so a lock on it gets a fresh node here, just to give the handle
    // something to count on.
    auto root = std::make_shared<MemoryFileSystem::Node>();
    root->kind = MemoryFileSystem::Kind::directory;
    return root;
}

const char* const no_entry = "No such file or directory";
const char* const not_regular = "not a regular file";

// Folds ASCII letters only; other bytes must match exactly.
char folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_letters(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return folded(x) == folded(y); });
}

// The failures a call meets, each in the words and of the kind of the host
// whose rules the file system keeps.
enum Error { missing, path_missing, exists, a_directory, not_directory, not_a_file, link_loop, held, held_over };

}  // namespace

// Gives the sets of unsynced changes a crash may keep, in the form after_crash takes. Up to the
// limit it is every subset, 2 to the power n of them; above it, only the n + 1 prefixes, so that
// the number of runs stays bearable. With nothing unsynced there is one empty choice.
std::vector<std::vector<bool>> crash_choices(long unsynced, long every_choice_up_to) {
    const auto n = static_cast<std::size_t>(unsynced);
    std::vector<std::vector<bool>> choices;
    if (unsynced <= every_choice_up_to) {
        // Bit i of the counter says whether change i is kept: for n = 2 the choices are none, the
        // first, the second, both. The limit must stay below the width of unsigned long, or the
        // shift is undefined.
        for (unsigned long bits = 0; bits < (1ul << n); ++bits) {
            std::vector<bool>& kept = choices.emplace_back(n);
            for (std::size_t i = 0; i < n; ++i) kept[i] = (bits >> i) & 1;
        }
        return choices;
    }
    // For n = 3 the prefixes keep 0, 1, 2 and 3 changes, oldest first.
    for (std::size_t k = 0; k <= n; ++k) {
        std::vector<bool>& kept = choices.emplace_back(n);
        for (std::size_t i = 0; i < k; ++i) kept[i] = true;
    }
    return choices;
}

// The argument is one of the Error values above. Callers that tell failures apart do so by kind,
// and the kinds held and denied come from here under Windows rules only; the POSIX answers all
// have the kind other.
Status MemoryFileSystem::error(int which) const {
    if (windows()) {
        switch (which) {
        case missing: return failure("The system cannot find the file specified");
        case path_missing: return failure("The system cannot find the path specified");
        case exists: return failure("The file exists");
        case a_directory:
        case held_over: return failure("Access is denied", FailureKind::denied);
        case not_directory: return failure("The filename, directory name, or volume label syntax is incorrect");
        case held:
            return failure("The process cannot access the file because it is being used by another process",
                           FailureKind::held);
        default: return failure(not_regular);
        }
    }
    // POSIX has the same words for a missing file and a missing directory on the way to it.
    // held_over needs no case here, since rename_file asks for it under Windows rules only.
    switch (which) {
    case missing:
    case path_missing: return failure(no_entry);
    case exists: return failure("File exists");
    case a_directory: return failure("Is a directory");
    case not_directory: return failure("Not a directory");
    case link_loop: return failure("Too many levels of symbolic links");
    case held: return failure("Resource temporarily unavailable");
    default: return failure(not_regular);
    }
}

// An open file, a claim or a lock handle. It keeps its node when the name
// goes, as a POSIX descriptor does.
class MemoryFileSystem::OpenFile : public host::File {
public:
    // A hold handle can neither read nor write; it exists to keep the token of a claim or a lock
    // alive.
    enum class Use { read, write, hold };

    OpenFile(MemoryFileSystem& fs, std::shared_ptr<Node> node, std::string path, Use use,
             std::shared_ptr<int> token = nullptr)
        : fs_(fs), node_(std::move(node)), path_(std::move(path)), use_(use), token_(std::move(token)) {
        count(1);
    }
    // A copy would be counted off the node twice, once by each destructor, without ever being
    // counted on.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() override {
        // A handle dropped without close makes no close call, so it meets no planned fault and
        // does not move the call counts. The token goes with the members, which ends a claim or a
        // lock here too.
        if (!closed_) count(-1);
    }

    const Node* node() const { return node_.get(); }

    Result<std::size_t> read(void* buffer, std::size_t size) override {
        Result<std::size_t> got = read_at(buffer, size, position_);
        // The position moves only by what was read, so a failed read can be tried again at the
        // same place.
        if (got) position_ += *got;
        return got;
    }

    Result<std::size_t> read_at(void* buffer, std::size_t size, std::uint64_t offset) override {
        // A wrong use is refused before pass, so it is not counted as a call.
        if (closed_ || use_ != Use::read) return failure("Bad file descriptor");
        if (Status s = fs_.pass(Call::read, path_); !s) return s;
        // At or past the end the answer is zero bytes, not a failure. The test also keeps the
        // subtraction below from wrapping: with 10 bytes, offset 8 and size 5, n is 2.
        if (offset >= node_->data.size()) return std::size_t{0};
        std::size_t n = std::min<std::size_t>(size, node_->data.size() - offset);
        std::memcpy(buffer, node_->data.data() + offset, n);
        return n;
    }

    Status write_all(const void* buffer, std::size_t size) override {
        if (closed_ || use_ != Use::write) return failure("Bad file descriptor");
        if (Status s = fs_.pass(Call::write, path_); !s) return s;
        // Writing always appends, so there is no write position. synced is left alone: until sync
        // the new bytes are lost in a crash. When pass fails, nothing at all is written, not even
        // a part.
        node_->data.append(static_cast<const char*>(buffer), size);
        node_->changed = fs_.next_change();
        return {};
    }

    Status sync() override {
        if (closed_) return failure("Bad file descriptor");
        if (Status s = fs_.pass(Call::fsync, path_); !s) return s;
        // One length is enough to tell what is on disk because data only grows at its end. This
        // saves the bytes and not the name: a newly created file also needs sync_directory, or a
        // crash takes its entry away.
        node_->synced = node_->data.size();
        return {};
    }

    // Closed either way, the claim or the lock let go with it; a second
    // close does nothing.
    Status close() override {
        if (closed_) return {};
        // All of this comes before pass, which may fail or throw Crashed; the handle is then
        // already counted off, and the destructor does not count it a second time.
        closed_ = true;
        count(-1);
        token_.reset();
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
        // A rename moves the same node and so keeps the stamp, while writing to the file gives it
        // a new one.
        return host::FileStamp{1, node_->id, node_->data.size(), node_->changed, node_->changed};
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
    // handles minus readers is therefore the number of handles that write or hold, which
    // open_for_reading uses to see whether a file is busy.
    void count(int by) {
        node_->handles += by;
        if (use_ == Use::read) node_->readers += by;
    }

    MemoryFileSystem& fs_;
    std::shared_ptr<Node> node_;
    std::string path_;
    Use use_;
    std::shared_ptr<int> token_;
    std::uint64_t position_ = 0;
    bool closed_ = false;
};

std::optional<std::string> MemoryFileSystem::environment(const char* name) {
    auto it = environment_.find(name);
    if (it == environment_.end()) return std::nullopt;
    return it->second;
}

std::uint64_t MemoryFileSystem::random_number() {
    // A counter over every file system of the test program, spread over
    // all bits as a generator's numbers are.
    static std::uint64_t drawn = 0;
    // The steps can each be undone, so different counter values give different numbers and names
    // drawn from them do not collide between file systems. The sequence is the same in each run of
    // the program, which keeps failures repeatable.
    std::uint64_t z = ++drawn * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

MemoryFileSystem::MemoryFileSystem(const MemoryFileSystem& other)
    : host::Host(),
      host_(other.host_),
      locks_elsewhere_(other.locks_elsewhere_),
      locks_kept_(other.locks_kept_),
      changes_made_(other.changes_made_),
      changes_(other.changes_),
      ids_(other.ids_),
      environment_(other.environment_) {
    // One copy of each node, however many names and changes hold it.
    std::map<const Node*, NodePtr> copies;
    // A node reached through entries_, durable_ and a queued change must stay one node in the
    // copy, or bytes synced through one would be missing in the others. A null node marks a
    // removal and stays null.
    auto copy_of = [&](const NodePtr& node) -> NodePtr {
        if (!node) return nullptr;
        NodePtr& copy = copies[node.get()];
        if (!copy) {
            copy = std::make_shared<Node>(*node);
            // The open handles belong to the other file system and will never count themselves off
            // this copy, so it starts with no claim and no handles. A claim held elsewhere is
            // kept.
            copy->claim.reset();
            copy->readers = copy->handles = 0;
        }
        return copy;
    };
    for (const auto& [key, node] : other.entries_) entries_.emplace(key, copy_of(node));
    for (const auto& [key, node] : other.durable_) durable_.emplace(key, copy_of(node));
    for (const Change& change : other.unsynced_) {
        Change copy;
        // The number is taken over, so lost_before picks the same changes in the copy. Planned
        // faults, a planned crash, programs, standard output and this process's locks are not
        // taken over by this constructor.
        copy.number = change.number;
        for (const auto& [key, node] : change.paths) copy.paths.emplace_back(key, copy_of(node));
        unsynced_.push_back(std::move(copy));
    }
    if (other.standard_input_) standard_input_ = std::make_shared<Node>(*other.standard_input_);
}

MemoryFileSystem::~MemoryFileSystem() = default;

MemoryFileSystem::NodePtr MemoryFileSystem::make_node(int kind) {
    auto node = std::make_shared<Node>();
    node->kind = static_cast<Kind>(kind);
    // The node is not reachable yet: the caller names it with put, which is durable at once, or
    // with change, which is not.
    node->id = ++ids_;
    node->changed = next_change();
    return node;
}

bool MemoryFileSystem::same_key(const std::string& a, const std::string& b) const {
    return windows() ? same_letters(a, b) : a == b;
}

// Returns the spelling under which the entry is stored, which the maps need for erase and at.
// Under Windows rules "DIR/A.TXT" finds "dir/a.txt"; an exact match is tried first and saves the
// scan.
std::optional<std::string> MemoryFileSystem::stored_key(const std::string& path) const {
    const std::string key = key_of(path);
    if (entries_.count(key)) return key;
    if (windows())
        for (const auto& [stored, node] : entries_)
            if (same_letters(stored, key)) return stored;
    return std::nullopt;
}

// Gives the entry itself, a link included; follow is the one that goes on to the target.
MemoryFileSystem::NodePtr MemoryFileSystem::find(const std::string& path) const {
    std::optional<std::string> key = stored_key(path);
    return key ? entries_.at(*key) : nullptr;
}

MemoryFileSystem::NodePtr MemoryFileSystem::follow(const std::string& path) const {
    NodePtr node = find(path);
    // The limit of 40 hops ends a loop of links. Such a loop and a link to nothing both give null,
    // the same as a missing name.
    for (int hops = 0; node && node->kind == Kind::link && hops < 40; ++hops) node = find(node->target);
    return node && node->kind == Kind::link ? nullptr : node;
}

bool MemoryFileSystem::parent_exists(const std::string& path) const {
    std::string parent = parent_of(key_of(path));
    if (parent.empty()) return true;
    NodePtr node = follow(parent);
    return node && node->kind == Kind::directory;
}

void MemoryFileSystem::put(const std::string& path, NodePtr node) {
    // Another spelling of the same name must go first, or under Windows rules two entries would
    // answer to it.
    if (std::optional<std::string> there = stored_key(path)) {
        entries_.erase(*there);
        durable_.erase(*there);
    }
    entries_[key_of(path)] = node;
    // Files set up by a test count as on disk from the start: they enter both maps and leave no
    // change for a crash to undo.
    durable_[key_of(path)] = std::move(node);
}

// Changes what the program sees at once and queues the change for the disk. The paths of one
// Change are kept or lost together, so a crash never leaves half of a rename.
void MemoryFileSystem::change(Change made) {
    made.number = ++changes_made_;
    for (const auto& [key, node] : made.paths) {
        if (node)
            entries_[key] = node;
        else
            entries_.erase(key);
    }
    unsynced_.push_back(std::move(made));
}

void MemoryFileSystem::make_durable(std::size_t index) {
    // The change stays in unsynced_; the caller removes it. Changes to one name have to be made
    // durable oldest first, since the last one wins.
    for (const auto& [key, node] : unsynced_[index].paths) {
        if (node)
            durable_[key] = node;
        else
            durable_.erase(key);
    }
}

void MemoryFileSystem::add_directory(const std::string& path) {
    std::string key = key_of(path);
    if (key.empty() || stored_key(key)) return;
    // The parents come first: "a/b/c" makes "a", "a/b" and "a/b/c". The recursion ends at the
    // empty key or at a name already there.
    add_directory(parent_of(key));
    put(key, make_node(static_cast<int>(Kind::directory)));
}

void MemoryFileSystem::add_file(const std::string& path, std::string_view bytes) {
    std::string key = key_of(path);
    add_directory(parent_of(key));
    auto node = make_node(static_cast<int>(Kind::file));
    node->data = bytes;
    // The bytes count as synced, so a crash leaves the file whole.
    node->synced = node->data.size();
    put(key, std::move(node));
}

void MemoryFileSystem::add_special(const std::string& path) {
    std::string key = key_of(path);
    add_directory(parent_of(key));
    put(key, make_node(static_cast<int>(Kind::special)));
}

void MemoryFileSystem::add_link(const std::string& path, const std::string& target) {
    std::string key = key_of(path);
    add_directory(parent_of(key));
    auto node = make_node(static_cast<int>(Kind::link));
    // The target is kept as given and need not exist.
    node->target = target;
    put(key, std::move(node));
}

// For this and the next three calls the path must already be there, since the node is used
// directly. They mark a link itself, not its target.
void MemoryFileSystem::mark_hidden(const std::string& path) { find(path)->hidden = true; }
void MemoryFileSystem::mark_system(const std::string& path) { find(path)->system = true; }
void MemoryFileSystem::mark_foreign(const std::string& path) { find(path)->foreign = true; }
void MemoryFileSystem::claim_elsewhere(const std::string& path) { find(path)->claimed_elsewhere = true; }
// Spell the prefix as the directory was added: lock_directory looks here under the stored
// spelling.
void MemoryFileSystem::lock_elsewhere(const std::string& dir_prefix) { locks_elsewhere_[key_of(dir_prefix)] = true; }

void MemoryFileSystem::set_standard_input(std::string_view bytes) {
    // A new node, so a handle opened earlier goes on reading the old bytes.
    standard_input_ = std::make_shared<Node>();
    standard_input_->data = bytes;
}

std::string MemoryFileSystem::standard_output_bytes() const {
    return standard_output_ ? standard_output_->data : std::string();
}

std::optional<std::string> MemoryFileSystem::contents(const std::string& path) const {
    // Reads without pass, as do kind_of and directory, so a test can look around without moving
    // the call counts or meeting a fault. An empty file gives an empty string, anything that is
    // not a file gives nullopt.
    NodePtr node = follow(path);
    if (!node || node->kind != Kind::file) return std::nullopt;
    return node->data;
}

std::optional<MemoryFileSystem::Kind> MemoryFileSystem::kind_of(const std::string& path) const {
    // Links are not followed, so a link is reported as a link.
    NodePtr node = find(path);
    if (!node) return std::nullopt;
    return node->kind;
}

std::map<std::string, std::string> MemoryFileSystem::directory(const std::string& dir_prefix) const {
    std::map<std::string, std::string> listing;
    const std::string dir = key_of(dir_prefix);
    for (const auto& [key, node] : entries_) {
        // Takes direct children only; a deeper file shows through its directory's entry.
        if (!same_key(parent_of(key), dir) || same_key(key, dir)) continue;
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

// Plans a failure for the call number at among those that match in kind and name, or for all of
// them when at is 0. No names means any path; an empty reason lets pass choose the words.
void MemoryFileSystem::fail(Call call, long at, std::vector<std::string> names, FailureKind kind, std::string reason) {
    Plan plan;
    plan.fault = {call, at, std::move(names), kind, std::move(reason)};
    plans_.push_back(std::move(plan));
}

void MemoryFileSystem::crash_at(long at, std::optional<Call> only, bool throws) {
    crash_only_ = only;
    // The count starts from now: after 10 calls, at = 3 means the 13th. With a kind given, the
    // calls of that kind are counted instead.
    crash_at_ = at + (only ? kind_calls_[static_cast<int>(*only)] : calls_);
    crash_throws_ = throws;
}

MemoryFileSystem MemoryFileSystem::after_crash() const { return after_crash(0); }

// Keeps the oldest changes up to the number given; a number above the count keeps them all.
MemoryFileSystem MemoryFileSystem::after_crash(long kept) const {
    std::vector<bool> first(unsynced_.size(), false);
    for (long i = 0; i < kept && i < static_cast<long>(first.size()); ++i) first[static_cast<std::size_t>(i)] = true;
    return after_crash(first);
}

// Works on a copy, so one crashed file system can be tried with many choices. A kept list shorter
// than the changes loses the rest.
MemoryFileSystem MemoryFileSystem::after_crash(const std::vector<bool>& kept) const {
    MemoryFileSystem next(*this);
    for (std::size_t i = 0; i < next.unsynced_.size(); ++i)
        if (i < kept.size() && kept[i]) next.make_durable(i);
    next.unsynced_.clear();
    // The names start again from disk. Files are then cut to their synced bytes: 100 written and
    // 40 synced leave 40, and a new file whose name was kept but whose bytes were never synced is
    // empty.
    next.entries_ = next.durable_;
    for (auto& [key, node] : next.entries_)
        if (node->kind == Kind::file) node->data.resize(node->synced);
    return next;
}

std::vector<bool> MemoryFileSystem::lost_before(long made) const {
    std::vector<bool> kept;
    // Loses the changes numbered up to made and keeps the later ones, as a disk that writes out of
    // order may. With changes 3, 4 and 5 unsynced and made = 4, only 5 is kept.
    for (const Change& change : unsynced_) kept.push_back(change.number > made);
    return kept;
}

long MemoryFileSystem::calls_of(Call call) const { return kind_calls_[static_cast<int>(call)]; }

Status MemoryFileSystem::pass(Call call, std::string_view path, std::string_view other) {
    // After the crash nothing works any more, and these calls are not counted.
    if (crashed_) return failure("the file system crashed");
    const int kind = static_cast<int>(call);
    ++calls_;
    ++kind_calls_[kind];
    // The counters already include this call, so they compare directly with crash_at_; zero means
    // that no crash is planned.
    if (crash_at_ > 0 && (crash_only_ ? *crash_only_ == call && kind_calls_[kind] == crash_at_ : calls_ == crash_at_)) {
        crashed_ = true;
        // During unwinding a handle may be closed from a destructor, and an exception escaping
        // there would end the program. The crash is then reported as a plain failure.
        if (crash_throws_ && std::uncaught_exceptions() == 0) throw Crashed{};
        return failure("the file system crashed");
    }
    for (Plan& plan : plans_) {
        const Fault& f = plan.fault;
        if (f.call != call) continue;
        // Only the last part of a path is compared. A rename matches by either of its names.
        if (!f.names.empty() && std::none_of(f.names.begin(), f.names.end(), [&](const std::string& name) {
                return name == bare_name(path) || (!other.empty() && name == bare_name(other));
            }))
            continue;
        ++plan.seen;
        // The first plan that fires ends the loop, so later plans do not count this call.
        if (f.at != 0 && plan.seen != f.at) continue;
        if (!f.reason.empty()) return failure(f.reason, f.kind);
        return failure(call == Call::write ? "No space left on device" : "Input/output error", f.kind);
    }
    return {};
}

Result<FilePtr> MemoryFileSystem::open_for_reading(const std::string& path) {
    if (Status s = pass(Call::open, path); !s) return s;
    // A link is refused even if its target is a readable file, so follow below has no link left to
    // go through.
    if (NodePtr at = find(path); at && at->kind == Kind::link) return host::link_failure();
    NodePtr node = follow(path);
    if (!node) return error(parent_exists(path) ? missing : path_missing);
    if (node->kind == Kind::directory) return error(a_directory);
    if (node->kind != Kind::file) return error(not_a_file);
    // Windows shares a file being written (or claimed) with no reader.
    if (windows() && node->handles > node->readers) return error(held);
    return FilePtr(std::make_unique<OpenFile>(*this, node, path, OpenFile::Use::read));
}

Result<FilePtr> MemoryFileSystem::create_exclusive(const std::string& path) {
    if (Status s = pass(Call::open, path); !s) return s;
    // Uses find, so a link counts as existing even if it leads nowhere, as with O_EXCL.
    if (find(path)) return error(exists);
    if (!parent_exists(path)) return error(path_missing);
    NodePtr node = make_node(static_cast<int>(Kind::file));
    // The name is seen at once but is lost in a crash until its directory is synced.
    change({{{key_of(path), node}}});
    return FilePtr(std::make_unique<OpenFile>(*this, node, path, OpenFile::Use::write));
}

Result<FilePtr> MemoryFileSystem::claim_file(const std::string& path, const host::File& created) {
    if (Status s = pass(Call::open, path); !s) return s;
    NodePtr node = find(path);
    const auto* made = dynamic_cast<const OpenFile*>(&created);
    if (!node) return error(missing);
    // The name must still lead to the very file the given handle created. If it was replaced in
    // between, or is claimed already, the claim fails.
    if (!made || made->node() != node.get() || node->claimed()) return failure("File exists");
    auto token = std::make_shared<int>(0);
    // The node holds the token weakly and the handle owns it, so closing or dropping the handle
    // frees the claim.
    node->claim = token;
    return FilePtr(std::make_unique<OpenFile>(*this, node, path, OpenFile::Use::hold, token));
}

Result<FilePtr> MemoryFileSystem::standard_input() {
    if (Status s = pass(Call::open, ""); !s) return s;
    // Without bytes set, standard input is empty. Each handle reads from the start with its own
    // position.
    if (!standard_input_) standard_input_ = std::make_shared<Node>();
    return FilePtr(std::make_unique<OpenFile>(*this, standard_input_, "", OpenFile::Use::read));
}

Result<FilePtr> MemoryFileSystem::standard_output() {
    if (Status s = pass(Call::open, ""); !s) return s;
    // All handles append to one node, which standard_output_bytes reads.
    if (!standard_output_) standard_output_ = std::make_shared<Node>();
    return FilePtr(std::make_unique<OpenFile>(*this, standard_output_, "", OpenFile::Use::write));
}

Status MemoryFileSystem::remove_file(const std::string& path) {
    if (Status s = pass(Call::unlink, path); !s) return s;
    NodePtr node = find(path);
    if (!node) return error(parent_exists(path) ? missing : path_missing);
    if (node->kind == Kind::directory) return error(a_directory);
    // Windows opens a file for reading without leave to delete it.
    if (windows() && node->readers > 0) return error(held);
    // Handles still open under POSIX rules keep the node and can go on using it. The stored
    // spelling is needed because the path may differ from it in case.
    change({{{*stored_key(path), nullptr}}});
    return {};
}

Status MemoryFileSystem::remove_own_file(const std::string& path) {
    if (NodePtr node = find(path); node && node->foreign && !windows()) {
        // This branch makes its own unlink call because it never reaches remove_file, which makes
        // one itself; either way one call is counted.
        if (Status s = pass(Call::unlink, path); !s) return s;
        return failure("another user's file", FailureKind::another_users);
    }
    return remove_file(path);
}

Status MemoryFileSystem::remove_abandoned(const std::string& path) {
    if (Status s = pass(Call::unlink, path); !s) return s;
    NodePtr node = find(path);
    if (!node) return error(missing);
    if (node->foreign && !windows()) return failure("another user's file", FailureKind::another_users);
    // A link is never followed to its target here. The words are those POSIX gives when a file is
    // opened with O_NOFOLLOW.
    if (node->kind == Kind::link) return error(windows() ? not_a_file : link_loop);
    if (node->kind != Kind::file) return error(not_a_file);
    // POSIX: the claim's lock. Windows: a handle that shares nothing, which
    // every open handle refuses, its writer's and its claim's among them.
    if (windows() ? node->handles > 0 || node->claimed_elsewhere : node->claimed()) return error(held);
    change({{{*stored_key(path), nullptr}}});
    return {};
}

Status MemoryFileSystem::rename_file(const std::string& from, const std::string& to) {
    if (Status s = pass(Call::rename, from, to); !s) return s;
    NodePtr node = find(from);
    if (!node) return error(parent_exists(from) ? missing : path_missing);
    if (!parent_exists(to)) return error(path_missing);
    // The source keeps its stored spelling, the target takes the one given. Under Windows rules
    // "a.txt" to "A.TXT" is therefore a real change and passes the test for equal keys.
    const std::string from_key = *stored_key(from), to_key = key_of(to);
    if (from_key == to_key) return {};
    if (windows() && node->readers > 0) return error(held);
    Change made{{{to_key, node}, {from_key, nullptr}}};
    // On Windows a name of another case is the file itself, which takes the
    // case given, or another file, which is replaced by it.
    std::optional<std::string> there_key = stored_key(to);
    NodePtr there = there_key ? entries_.at(*there_key) : nullptr;
    // there is node itself when only the case changes; the checks on replacing another file do not
    // apply then.
    if (there && there != node) {
        if (there->kind == Kind::directory && node->kind != Kind::directory) return error(a_directory);
        if (there->kind != Kind::directory && node->kind == Kind::directory) return error(not_directory);
        if (windows() && there->readers > 0) return error(held_over);
    }
    // Renaming "a.txt" to "B.TXT" over a stored "b.txt" must also remove "b.txt", or both
    // spellings would remain. With the same spelling, the new entry simply replaces the old one.
    if (there_key && *there_key != to_key && *there_key != from_key) made.paths.emplace_back(*there_key, nullptr);
    change(std::move(made));
    // Written through: on disk at once, with every change before it.
    if (windows()) {
        for (std::size_t i = 0; i < unsynced_.size(); ++i) make_durable(i);
        unsynced_.clear();
    }
    return {};
}

Status MemoryFileSystem::sync_directory(const std::string& dir_prefix) {
    if (Status s = pass(Call::fsync, dir_prefix); !s) return s;
    // As the host: its renames were on disk when they returned.
    if (windows()) return {};
    if (!holds_directory(dir_prefix)) return error(missing);
    const std::string dir = key_of(dir_prefix);
    std::vector<Change> left;
    for (std::size_t i = 0; i < unsynced_.size(); ++i) {
        const auto& paths = unsynced_[i].paths;
        // A rename between two directories becomes durable as a whole when either of them is
        // synced. The remaining changes keep their order.
        if (std::any_of(paths.begin(), paths.end(), [&](const auto& p) { return same_key(parent_of(p.first), dir); }))
            make_durable(i);
        else
            left.push_back(std::move(unsynced_[i]));
    }
    unsynced_ = std::move(left);
    return {};
}

Status MemoryFileSystem::list_directory(const std::string& dir_prefix,
                                        const std::function<void(std::string_view, bool)>& visit) {
    if (Status s = pass(Call::list, dir_prefix); !s) return s;
    if (!holds_directory(dir_prefix)) return error(find(dir_prefix) ? not_directory : path_missing);
    // Taken first: the visitor may change the directory.
    std::vector<std::pair<std::string, bool>> seen;
    const std::string dir = key_of(dir_prefix);
    for (const auto& [key, node] : entries_) {
        if (!same_key(parent_of(key), dir) || same_key(key, dir)) continue;
        // A link to a file is reported as regular; a link to a directory or to nothing is not.
        NodePtr target = follow(key);
        seen.emplace_back(std::string(bare_name(key)), target && target->kind == Kind::file);
    }
    for (const auto& [name, regular] : seen) visit(name, regular);
    return {};
}

bool MemoryFileSystem::holds_directory(const std::string& path) const {
    // The empty path is a directory without an entry. No pass here, so other methods can ask
    // without counting a call.
    if (key_of(path).empty()) return true;
    NodePtr node = follow(path);
    return node && node->kind == Kind::directory;
}

Result<bool> MemoryFileSystem::is_directory(const std::string& path) {
    if (Status s = pass(Call::stat, path); !s) return s;
    return holds_directory(path);
}

Result<host::Owner> MemoryFileSystem::owner_of(const std::string& path) {
    if (Status s = pass(Call::stat, path); !s) return s;
    if (windows()) return host::Owner{};
    if (key_of(path).empty()) return this_user();
    // A link's own owner is given, not that of its target.
    NodePtr node = find(path);
    if (!node) return error(missing);
    return node->foreign ? host::Owner{1, "another"} : this_user();
}

host::Owner MemoryFileSystem::this_user() { return windows() ? host::Owner{} : host::Owner{0, "operator"}; }

Result<bool> MemoryFileSystem::is_hidden_or_system(const std::string& path) {
    if (Status s = pass(Call::stat, path); !s) return s;
    NodePtr node = follow(path);
    // A missing name is not hidden rather than a failure, and a link answers for its target.
    return node && (node->hidden || node->system);
}

host::LockResult MemoryFileSystem::lock_directory(const std::string& dir_prefix, std::string_view, FilePtr& handle) {
    // Locking counts as an open call, so planned faults reach it; a fault of the kind no_locks
    // stands for a file system without locks.
    if (Status s = pass(Call::open, dir_prefix); !s)
        return s.kind() == FailureKind::no_locks ? host::LockResult::no_locks : host::LockResult::unavailable;
    if (!locks_kept_) return host::LockResult::no_locks;
    std::string key = key_of(dir_prefix);
    NodePtr node = key.empty() ? root_node() : follow(key);
    if (!node || node->kind != Kind::directory) return host::LockResult::unavailable;
    // Two spellings of one directory must meet in one lock, so the stored one is the key.
    if (!key.empty()) key = *stored_key(key);
    // A lock whose handle is gone has expired and is free again, as is a key never locked before.
    // handle is set only when the answer is held.
    if (locks_elsewhere_.count(key) || !locks_[key].expired()) return host::LockResult::busy;
    auto token = std::make_shared<int>(0);
    locks_[key] = token;
    handle = std::make_unique<OpenFile>(*this, node, dir_prefix, OpenFile::Use::hold, token);
    return host::LockResult::held;
}

Result<FilePtr> MemoryFileSystem::create_lock_file(const std::string& path) { return create_exclusive(path); }

Result<bool> MemoryFileSystem::remove_unheld(const std::string& path) {
    if (Status s = pass(Call::unlink, path); !s) return s;
    NodePtr node = find(path);
    if (!node) return error(parent_exists(path) ? missing : path_missing);
    if (node->kind != Kind::file) return error(node->kind == Kind::directory ? a_directory : not_a_file);
    // A file in use gives false, which is not a failure. Under both sets of rules any open handle
    // counts, a claim's included.
    if (node->handles > 0 || node->claimed_elsewhere) return false;
    change({{{*stored_key(path), nullptr}}});
    return true;
}

std::optional<std::string> MemoryFileSystem::find_program(std::string_view name) {
    if (!programs_.count(std::string(name))) return std::nullopt;
    // The prefix marks a path made here; run_and_wait takes it off again to find the program.
    return "/bin/" + std::string(name);
}

std::optional<int> MemoryFileSystem::run_and_wait(const std::string& program,
                                                  const std::vector<std::string>& arguments) {
    const std::string bin = "/bin/";
    if (program.rfind(bin, 0) != 0) return std::nullopt;
    auto found = programs_.find(program.substr(bin.size()));
    if (found == programs_.end()) return std::nullopt;
    // The program is a function called on this same file system, so its calls count too and can
    // meet planned faults or the crash. nullopt above means that nothing was run.
    return found->second(*this, arguments);
}

}  // namespace tests
