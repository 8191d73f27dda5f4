// Throughput of the CRC kernels and of the text reader's line splitting.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/text_stream.h"
#include "teblon/crc.h"

namespace {

std::vector<unsigned char> data_of(std::size_t size) {
    std::vector<unsigned char> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>(i * 131 + (i >> 7));
    return data;
}

template <std::uint16_t (*Kernel)(std::uint16_t, const unsigned char*, std::size_t)>
void crc_kernel(benchmark::State& state) {
    auto data = data_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Kernel(0, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(crc_kernel<teblon::crc16_bitwise>)->Name("crc16/bitwise")->Arg(1 << 20);
BENCHMARK(crc_kernel<teblon::crc16_portable>)->Name("crc16/slice_by_16")->Arg(1 << 20);
#if defined(__x86_64__) || defined(__i386__)
BENCHMARK(crc_kernel<teblon::crc16_clmul>)->Name("crc16/clmul")->Arg(1 << 20);
#endif
#if defined(__aarch64__) && !defined(__AARCH64EB__)
BENCHMARK(crc_kernel<teblon::crc16_pmull>)->Name("crc16/pmull")->Arg(1 << 20);
#endif

// A nodelist-like text served from memory, again and again.
class Repeat : public frame::ByteSource {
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
    const std::string& text_;
    std::size_t at_ = 0;
};

void line_splitting(benchmark::State& state) {
    std::string text;
    while (text.size() < (8u << 20)) text += ",123,Some_Node_Name_BBS,Some_Place,Sysop_Name,1-555-123-4567,33600,CM,XA,IBN\r\n";
    Repeat source(text);
    std::size_t lines = 0;
    for (auto _ : state) {
        source.rewind();
        frame::TextReader reader(source);
        frame::Line line;
        while (reader.read_line(line)) ++lines;
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(line_splitting)->Name("text_reader/lines");

}  // namespace

BENCHMARK_MAIN();
