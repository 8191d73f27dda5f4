// Throughput of the CRC kernels and of the text reader's line splitting.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/text/text_stream.h"
#include "common/crc/crc.h"

namespace {

std::vector<unsigned char> data_of(std::size_t size) {
    std::vector<unsigned char> data(size);
    // The shifted term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256
    // is 2. The data is still the same on every run.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 131 + (i >> 7));
    return data;
}

// The buffer is filled before the loop, so only the kernel's work is timed. Each pass starts from
// register 0 and hands its result to DoNotOptimize, or the call could be dropped as unused.
void crc_kernel(benchmark::State& state, std::uint16_t (*kernel)(std::uint16_t, const unsigned char*, std::size_t)) {
    auto data = data_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kernel(0, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The definition and each kernel that this processor runs.
const bool crc_kernels_registered = [] {
    benchmark::RegisterBenchmark("crc16/bitwise", crc_kernel, crc::crc16_bitwise)->Arg(1 << 20);
    for (const auto& k : crc::crc16_kernels())
        if (k.available())
            benchmark::RegisterBenchmark(("crc16/" + std::string(k.name)).c_str(), crc_kernel, k.crc16)->Arg(1 << 20);
    // The value only initialises a namespace-scope constant, which makes the registrations run
    // before main starts the benchmarks.
    return true;
}();

// A nodelist-like text served from memory, again and again.
class Repeat : public text::ByteSource {
public:
    explicit Repeat(const std::string& text) : text_(text) {}
    long read(void* buffer, std::size_t size) override {
        if (at_ == text_.size()) return 0;
        std::size_t n = std::min(size, text_.size() - at_);
        std::memcpy(buffer, text_.data() + at_, n);
        at_ += n;
        return static_cast<long>(n);
    }
    void rewind() { at_ = 0; }

private:
    // Held by reference, so the text must outlive the source.
    const std::string& text_;
    std::size_t at_ = 0;
};

void line_splitting(benchmark::State& state) {
    std::string text;
    // Whole lines are appended, so the text reaches 8 MiB and ends with a complete CR LF.
    while (text.size() < (8u << 20))
        text += ",123,Some_Node_Name_BBS,Some_Place,Sysop_Name,1-555-123-4567,33600,CM,XA,IBN\r\n";
    Repeat source(text);
    std::size_t lines = 0;
    for (auto _ : state) {
        // Without the rewind, each pass after the first would find the source at its end and count
        // no lines.
        source.rewind();
        text::TextReader reader(source);
        text::Line line;
        while (reader.read_line(line)) ++lines;
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(line_splitting)->Name("text_reader/lines");

}  // namespace

BENCHMARK_MAIN();
