// The carry-less-multiply kernel: the data is folded sixty-four bytes a step
// into four 128-bit accumulators, which stay congruent to the data modulo the
// polynomial; the remainder of the folded value then goes through the table.
#include "common/crc/crc.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "platform/processor.h"
#include "common/crc/crc_fold.h"

namespace crc {
namespace {

// Each a register's low half, then its high half.
constexpr std::uint64_t fold_by_1[2] = {x_power_mod(128), x_power_mod(192)};  // one block further
constexpr std::uint64_t fold_by_4[2] = {x_power_mod(512), x_power_mod(576)};  // four blocks further

__attribute__((target("sse2"))) inline __m128i load_constants(const std::uint64_t (&halves)[2]) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves));
}

// Sixteen bytes as one 128-bit number, the first byte most significant.
__attribute__((target("ssse3"))) inline __m128i load_block(const unsigned char* p) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

}  // namespace

bool crc16_clmul_available() {
    return host::processor_has(host::Feature::pclmul) && host::processor_has(host::Feature::ssse3);
}

__attribute__((target("pclmul,ssse3"))) std::uint16_t crc16_clmul(std::uint16_t crc, const unsigned char* data,
                                                                  std::size_t size) {
    if (size < 64) return crc16_portable(crc, data, size);
    const __m128i by_1 = load_constants(fold_by_1), by_4 = load_constants(fold_by_4);
    // A running register is the same as its two bytes added into the first two.
    const std::uint64_t crc_on_top = static_cast<std::uint64_t>(crc) << 48;
    const __m128i start = _mm_set_epi64x(static_cast<long long>(crc_on_top), 0);
    __m128i x0 = _mm_xor_si128(load_block(data), start);
    __m128i x1 = load_block(data + 16), x2 = load_block(data + 32), x3 = load_block(data + 48);
    data += 64;
    size -= 64;
    while (size >= 64) {
        x0 = fold(x0, by_4, load_block(data));
        x1 = fold(x1, by_4, load_block(data + 16));
        x2 = fold(x2, by_4, load_block(data + 32));
        x3 = fold(x3, by_4, load_block(data + 48));
        data += 64;
        size -= 64;
    }
    __m128i x = fold(fold(fold(x0, by_1, x1), by_1, x2), by_1, x3);
    while (size >= 16) {
        x = fold(x, by_1, load_block(data));
        data += 16;
        size -= 16;
    }
    alignas(16) unsigned char folded[16];
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(x, reverse));
    return crc16_portable(crc16_portable(0, folded, 16), data, size);
}

}  // namespace crc

#endif
