#include "vardus/lister.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/program_texts.h"
#include "common/cp437.h"
#include "common/read_ahead.h"
#include "vardus/listing.h"

namespace vardus {

namespace {

const frame::ProgramTexts& texts = frame::vardus_texts;

void write_row(Lister& run, std::string_view row) { run.writer.write_line({row, true}); }

// Whether the line's first field is exactly the keyword.
bool has_keyword(std::string_view line, std::string_view keyword) {
    return line.starts_with(keyword) && (line.size() == keyword.size() || line[keyword.size()] == ',');
}

// False once the output has failed.
bool list_line(Lister& run, const ScannedLine& line) {
    const std::string_view text = line.text;
    if (!text.empty() && text[0] == ',') {
        // Straight into the output's buffer, with room for what the row's
        // last vector store runs past it.
        static_assert(node_line_slack <= frame::TextWriter::claim_slack);
        format_node_line(run.writer.claim(node_line_size), run.net, text, line.commas_low, line.commas_high);
        return !run.writer.failed();
    }
    const bool host = has_keyword(text, "Host");
    if (host || has_keyword(text, "Region")) {
        std::string_view number = split_keyword_line(text).number;
        run.current_net = number.substr(0, std::min(number.size(), net_width));
        run.net = row_net(run.current_net);
    }
    if (host) print_net_separator(run);
    return !run.writer.failed();
}

[[noreturn]] void fail_not_read(const std::string& reason = host::last_failure_reason()) {
    frame::fail("\nstandard input not read!\n", {"standard input: " + reason});
}
[[noreturn]] void fail_not_written() {
    frame::fail("\nstandard output not written!\n", {"standard output: " + host::last_failure_reason()});
}

// The net after the lines of text, which began with the given one: that of
// its last Host or Region line. Looked for from the end, where it is near.
RowNet net_after(std::string_view text, const RowNet& net) {
    std::size_t end = text.size();  // of the line looked at, its line end excluded
    if (end > 0 && text[end - 1] == '\n') --end;
    for (;;) {
        const std::size_t lf = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        const std::size_t start = lf == std::string_view::npos ? 0 : lf + 1;
        if (end - start > 0 && (text[start] == 'H' || text[start] == 'R')) {
            std::string_view line = text.substr(start, end - start);
            if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
            line = line.substr(0, std::min(line.size(), frame::line_capacity));
            if (has_keyword(line, "Host") || has_keyword(line, "Region")) {
                std::string_view number = split_keyword_line(line).number;
                return row_net(number.substr(0, std::min(number.size(), net_width)));
            }
        }
        if (lf == std::string_view::npos) return net;
        end = lf;
    }
}

// A large file is listed in chunks of whole lines by threads beside the
// one that reads it: formatting the rows is most of the work, and the rows
// of one chunk depend on nothing before it but the net, which the reading
// thread finds from the chunk's end. The reading thread writes the chunks'
// rows in their order; the copying of the input out of the cache it leaves
// to the read-ahead's threads, and takes the chunks where they were read.
class ChunkLister {
public:
    ChunkLister(Lister& run, unsigned workers);
    ~ChunkLister();
    ChunkLister(const ChunkLister&) = delete;
    ChunkLister& operator=(const ChunkLister&) = delete;

    void list_input();

private:
    // A chunk is a block of the input with the unread end of the one
    // before in front of it, at most a line's first 1024 bytes and an LF.
    static constexpr std::size_t block_size = frame::BlockSource::block_size;
    static constexpr std::size_t carry_capacity = frame::line_capacity + 2;
    static constexpr std::size_t chunk_capacity = carry_capacity + block_size;
    static_assert(carry_capacity <= frame::BlockSource::room_before && scan_padding <= frame::BlockSource::room_after);
    // Rows of a chunk beyond this are listed by the reading thread.
    static constexpr std::size_t rows_capacity = 2 * block_size;
    static constexpr std::size_t slots = 10;

    struct Slot {
        frame::BlockSource::Block block;  // lent, until the chunk is written
        char* text = nullptr;             // in the block's room and the block
        std::unique_ptr<char[]> rows{new char[rows_capacity]};
        std::size_t size = 0;    // the chunk's whole lines
        std::size_t filled = 0;  // and the start of the next chunk after them
        RowNet net;              // at the start; once listed, where listing stopped
        std::size_t rows_size = 0;
        std::size_t listed_to = 0;  // the chunk's size once every line is listed
        bool busy = false;          // handed out and not yet written
        unsigned number = 0;        // of the chunk, counted from 0
        std::atomic<unsigned> listed{0};
    };
    struct Marks {
        std::vector<std::uint64_t> line_ends = std::vector<std::uint64_t>(marks_for(chunk_capacity + scan_padding));
        std::vector<std::uint64_t> commas = std::vector<std::uint64_t>(marks_for(chunk_capacity + scan_padding));
        TextMarks marks() { return {line_ends.data(), commas.data()}; }
    };

    void list_chunks();
    // Lists the slot's chunk from where it stopped into its rows, as far
    // as they have room.
    void list_slot(Slot& slot, Marks& marks);
    // Reads the next chunk into the slot after what the one before left.
    bool read_chunk(Slot& slot, const Slot* before);
    void write_slot(Slot& slot);
    void take_chunk(Slot& slot, Marks& marks);
    enum class Wake { one, all };
    // Wakes the threads asleep on changed, after the change they wait for.
    void wake(std::condition_variable& changed, Wake whom);

    Lister& run_;
    // Two threads copy the input out of the cache at once; the blocks the
    // slots hold, and as many again read ahead.
    frame::ReadAheadSource input_{
        run_.input_source, host::last_failure_reason, {2, static_cast<int>(2 * slots), run_.input.position()}};
    Slot slots_[slots];
    Marks marks_;  // the reading thread's
    bool at_end_ = false;
    bool passing_over_ = false;  // the rest of a line longer than 1023 characters
    // Chunks handed out and chunks taken, taken in their order; stopping
    // is counted as one more handed out.
    std::atomic<unsigned> handed_out_{0}, taken_{0};
    std::atomic<bool> stopping_{false};
    // Where the threads sleep that wait for a chunk to list, and the
    // reading thread that waits for one to be listed. A mutex and condition
    // variables rather than the atomics' own wait: that one lost a wake-up
    // with the C++ library of the Windows build.
    std::mutex sleep_;
    std::condition_variable handed_out_changed_, listed_changed_;
    std::vector<std::thread> workers_;
};

ChunkLister::ChunkLister(Lister& run, unsigned workers) : run_(run) {
    // Short of threads, the reading thread lists the chunks no worker takes.
    try {
        for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { list_chunks(); });
    } catch (const std::system_error&) {}
}

ChunkLister::~ChunkLister() {
    stopping_ = true;
    handed_out_.fetch_add(1);
    wake(handed_out_changed_, Wake::all);
    for (auto& w : workers_) w.join();
}

namespace {

// Waits until done() holds, which changes only before a wake() of changed:
// a short spin first, for a chunk is soon ready and a sleeping thread slow
// to wake, then asleep. The spin lasts about as long as a chunk takes to
// list: longer ones kept the idle threads busy without a sooner end of the
// run, and on four cores took the time from those with work.
template <class Done>
void wait_until(std::mutex& sleep, std::condition_variable& changed, Done done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) return;
        std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(sleep);
    changed.wait(lock, done);
}

}  // namespace

void ChunkLister::wake(std::condition_variable& changed, Wake whom) {
    // Taking the mutex orders the change before the sleep of a thread that
    // has just found it missing.
    { std::lock_guard<std::mutex> lock(sleep_); }
    if (whom == Wake::all)
        changed.notify_all();
    else
        changed.notify_one();
}

void ChunkLister::list_chunks() {
    Marks marks;
    for (;;) {
        unsigned next = taken_.load();
        wait_until(sleep_, handed_out_changed_, [&] { return handed_out_.load() > (next = taken_.load()); });
        if (stopping_) return;
        if (taken_.compare_exchange_weak(next, next + 1)) take_chunk(slots_[next % slots], marks);
    }
}

void ChunkLister::take_chunk(Slot& slot, Marks& marks) {
    list_slot(slot, marks);
    slot.listed = 1;
    wake(listed_changed_, Wake::one);
}

void ChunkLister::list_slot(Slot& slot, Marks& marks) {
    const std::string& separator = run_.separator;
    char* rows = slot.rows.get();
    std::size_t size = 0;
    RowNet net = slot.net;
    slot.listed_to = take_text(slot.text, slot.listed_to, slot.size, marks.marks(), [&](const ScannedLine& line) {
        static_assert(node_line_slack <= rows_capacity);
        if (size + node_line_size + node_line_slack > rows_capacity) return false;
        const std::string_view text = line.text;
        if (!text.empty() && text[0] == ',') {
            format_node_line(rows + size, net, text, line.commas_low, line.commas_high);
            size += node_line_size;
            return true;
        }
        const bool is_host = has_keyword(text, "Host");
        if (is_host || has_keyword(text, "Region")) {
            std::string_view number = split_keyword_line(text).number;
            net = row_net(number.substr(0, std::min(number.size(), net_width)));
        }
        if (is_host) {
            std::memcpy(rows + size, separator.data(), row_width);
            rows[size + row_width] = '\r';
            rows[size + row_width + 1] = '\n';
            size += node_line_size;
        }
        return true;
    });
    slot.net = net;
    slot.rows_size = size;
}

bool ChunkLister::read_chunk(Slot& slot, const Slot* before) {
    // A line whose end is still to come: in the chunk before, or in a block
    // read here that held nothing more.
    const char* carry = before ? before->text + before->size : nullptr;
    std::size_t carried = before ? before->filled - before->size : 0;
    frame::BlockSource::Block carrier{};
    auto let_carrier_go = [&] {
        if (carrier.data) input_.give_back(carrier);
        carrier = {};
    };
    while (!at_end_) {
        const frame::BlockSource::Block block = input_.take_block();
        if (block.failed) fail_not_read(input_.failure_reason());
        at_end_ = block.last;
        // Past 1023 characters a line's end changes nothing of its first
        // ones: of a longer line only its first 1024 bytes and an LF go on.
        const bool cut = carried > frame::line_capacity + 1;
        if (cut) passing_over_ = true;
        char* start = block.data;
        char* const end = block.data + block.size;
        if (passing_over_) {
            auto* lf = static_cast<char*>(std::memchr(start, '\n', block.size));
            start = lf ? lf + 1 : end;
            passing_over_ = !lf;
            if (!lf && !cut) {
                input_.give_back(block);  // all of it the rest of a long line
                continue;
            }
        }
        char* text = start - (cut ? carry_capacity : carried);
        if (cut) {
            std::memcpy(text, carry, frame::line_capacity + 1);
            text[frame::line_capacity + 1] = '\n';
        } else if (carried > 0) {
            std::memcpy(text, carry, carried);
        }
        let_carrier_go();
        std::size_t filled = static_cast<std::size_t>(end - text);
        std::size_t size = filled;
        if (!at_end_) {
            if (std::size_t lf = std::string_view(text, filled).rfind('\n'); lf != std::string_view::npos) {
                size = lf + 1;
            } else if (filled > frame::line_capacity) {
                // A line's first 1024 bytes and an LF give its first 1023
                // characters, whether or not a CR stands at the last of them.
                text[frame::line_capacity + 1] = '\n';
                filled = size = carry_capacity;
                passing_over_ = true;
            } else {
                // The start of a line, and no more: it goes on in front of
                // the next block.
                carry = text;
                carried = filled;
                carrier = block;
                continue;
            }
        }
        slot.block = block;
        slot.text = text;
        slot.size = size;
        slot.filled = filled;
        slot.listed_to = 0;
        return size > 0;
    }
    let_carrier_go();
    return false;
}

void ChunkLister::write_slot(Slot& slot) {
    // A chunk no thread has taken yet this one lists itself.
    if (unsigned next = slot.number; taken_.compare_exchange_strong(next, next + 1)) take_chunk(slot, marks_);
    wait_until(sleep_, listed_changed_, [&] { return slot.listed.load() != 0; });
    for (;;) {
        if (slot.rows_size > 0 && !run_.listing_sink.write_all(slot.rows.get(), slot.rows_size)) fail_not_written();
        if (slot.listed_to == slot.size) break;
        list_slot(slot, marks_);  // rows that did not fit
    }
    input_.give_back(slot.block);
    slot.busy = false;
    slot.listed = 0;
}

void ChunkLister::list_input() {
    if (!run_.writer.flush()) fail_not_written();
    RowNet net = run_.net;
    const Slot* before = nullptr;
    std::size_t next = 0;
    unsigned number = 0;
    for (;; next = (next + 1) % slots) {
        Slot& slot = slots_[next];
        if (slot.busy) write_slot(slot);
        if (!read_chunk(slot, before)) break;
        slot.net = net;
        net = net_after(std::string_view(slot.text, slot.size), net);
        slot.busy = true;
        slot.number = number++;
        handed_out_.fetch_add(1);
        wake(handed_out_changed_, Wake::one);
        before = &slot;
    }
    // The chunks still out, the oldest first.
    for (std::size_t i = 1; i < slots; ++i)
        if (Slot& slot = slots_[(next + i) % slots]; slot.busy) write_slot(slot);
    run_.net = net;
}

}  // namespace

bool Utf8Sink::write_all(const void* buffer, std::size_t size) {
    converted_.clear();
    frame::append_utf8_of_cp437(converted_, std::string_view(static_cast<const char*>(buffer), size));
    return to_.write_all(converted_.data(), converted_.size());
}

const frame::ProgramTexts& program_texts() { return texts; }

void check_arguments(int argc, char** argv) {
    frame::answer_help_or_version(texts, argc, argv);
    if (argc != 2 || std::string_view(argv[1]) != "ok") frame::show_usage(texts, true);
}

void point_to_standard_input(const Lister& run) {
    if (host::is_terminal(run.input))
        frame::say(frame::detail_lines({"VARDUS reads the nodelist from standard input: vardus ok < nodelist.074"}));
}

void print_list_header(Lister& run) {
    write_row(run, top_border());
    write_row(run, title_row());
    write_row(run, header_rule());
    run.separator = separator_row();
}

void print_net_separator(Lister& run) { write_row(run, run.separator); }

void print_list_footer(Lister& run) {
    write_row(run, footer_rule());
    write_row(run, credit_row());
    write_row(run, bottom_border());
}

void list_nodes(Lister& run) {
    // Threads pay for themselves only over a list of some size, and only a
    // regular file, whose reads never wait, tells its size.
    // The count of cores costs a file read of its own: only asked for then.
    if (run.input.size() >= frame::worth_reading_ahead) {
        if (const unsigned cores = std::thread::hardware_concurrency(); cores > 1) {
            std::optional<ChunkLister> lister;
            try {
                lister.emplace(run, std::min(cores - 1, 8u));
            } catch (const std::system_error&) {}  // no thread to read ahead: one thread lists it all
            if (lister) {
                lister->list_input();
                return;
            }
        }
    }
    if (!run.reader.scan([&run](const ScannedLine& line) { return list_line(run, line); })) fail_not_read();
}

void finish_listing(Lister& run) {
    // A file system may report a lost write only when the file is closed.
    if (!run.writer.flush() || !run.output.close())
        frame::fail("\nstandard output not written!\n", {"standard output: " + host::last_failure_reason()});
}

}  // namespace vardus
