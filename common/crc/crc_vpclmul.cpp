// The carry-less-multiply kernel on 256-bit registers: each holds two 128-bit
// blocks, and eight of them fold 256 bytes a step. The folded registers then
// fold into one block, which the 128-bit kernel's tail finishes.
#include "common/crc/crc.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include "platform/processor.h"
#include "common/crc/crc_fold.h"

namespace crc {
namespace {

constexpr int lanes = 8;                  // 256-bit accumulators
constexpr std::size_t step = lanes * 32;  // bytes folded a step

// What moves a 128-bit block n bits further: its low half times x^n, its
// high half times x^(n+64), in each half of the register.
struct Distance {
    std::uint64_t halves[4];
};
constexpr Distance distance(unsigned bits) {
    return {{x_power_mod(bits), x_power_mod(bits + 64), x_power_mod(bits), x_power_mod(bits + 64)}};
}
constexpr Distance by_step = distance(8 * step), by_register = distance(256);

__attribute__((target("avx2"))) inline __m256i load_distance(const Distance& d) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d.halves));
}

// Two sixteen-byte blocks, each as one 128-bit number, its first byte most
// significant.
__attribute__((target("avx2"))) inline __m256i load_blocks(const unsigned char* p) {
    const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
                                            0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), reverse);
}

__attribute__((target("vpclmulqdq,avx2"))) inline __m256i fold(__m256i x, __m256i k, __m256i next) {
    return _mm256_xor_si256(
        _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x11), _mm256_clmulepi64_epi128(x, k, 0x00)), next);
}

}  // namespace

bool crc16_vpclmul_available() {
    return host::processor_has(host::Feature::vpclmulqdq) && host::processor_has(host::Feature::avx2) &&
           crc16_clmul_available();
}

__attribute__((target("vpclmulqdq,pclmul,avx2"))) std::uint16_t crc16_vpclmul(std::uint16_t crc,
                                                                              const unsigned char* data,
                                                                              std::size_t size) {
    if (size < 2 * step) return crc16_clmul(crc, data, size);
    const __m256i step_on = load_distance(by_step), register_on = load_distance(by_register);
    // A running register is the same as its two bytes added into the first two.
    const std::uint64_t crc_on_top = static_cast<std::uint64_t>(crc) << 48;
    const __m256i start = _mm256_set_epi64x(0, 0, static_cast<long long>(crc_on_top), 0);
    __m256i x[lanes];
    for (int i = 0; i < lanes; ++i) x[i] = load_blocks(data + 32 * i);
    x[0] = _mm256_xor_si256(x[0], start);
    data += step;
    size -= step;
    while (size >= step) {
        for (int i = 0; i < lanes; ++i) x[i] = fold(x[i], step_on, load_blocks(data + 32 * i));
        data += step;
        size -= step;
    }
    __m256i folded = x[0];
    for (int i = 1; i < lanes; ++i) folded = fold(folded, register_on, x[i]);
    // The two blocks that are left, the first as many bytes before the data
    // that follows; the 128-bit kernel folds the rest in after them.
    alignas(32) unsigned char blocks[32];
    const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
                                            0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    _mm256_store_si256(reinterpret_cast<__m256i*>(blocks), _mm256_shuffle_epi8(folded, reverse));
    return crc16_clmul(crc16_portable(0, blocks, 32), data, size);
}

}  // namespace crc

#endif
