// The carry-less-multiply kernel on 512-bit registers: each holds four
// 128-bit blocks, and eight of them fold 512 bytes a step. The folded
// registers then fold into one, whose four blocks go before the rest of the
// data into the 256-bit kernel.
#include "teblon/crc.h"

#if defined(TEBLON_CRC_VPCLMUL512)

#include <immintrin.h>

#include "platform/processor.h"
#include "teblon/crc_fold.h"

namespace teblon {
namespace {

constexpr int lanes = 8;                  // 512-bit accumulators
constexpr std::size_t step = lanes * 64;  // bytes folded a step

// Moves a 128-bit block n bits further: its high half times x^(n+64), its
// low half times x^n, in each quarter of the register.
__attribute__((target("avx512f"))) inline __m512i distance(unsigned bits) {
    const auto high = static_cast<long long>(x_power_mod(bits + 64)), low = static_cast<long long>(x_power_mod(bits));
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// Four sixteen-byte blocks, each as one 128-bit number, its first byte most
// significant.
__attribute__((target("avx512f,avx512bw"))) inline __m512i load_blocks(const unsigned char* p) {
    const __m512i reverse = _mm512_set4_epi32(0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F);
    return _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
}

__attribute__((target("vpclmulqdq,avx512f"))) inline __m512i fold(__m512i x, __m512i k, __m512i next) {
    // The three-way exclusive or of both products and the next blocks.
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x11), _mm512_clmulepi64_epi128(x, k, 0x00), next,
                                     0x96);
}

}  // namespace

bool crc16_vpclmul512_available() {
    return host::processor_has(host::Feature::avx512f) && host::processor_has(host::Feature::avx512bw) &&
           host::processor_has(host::Feature::vpclmulqdq) && crc16_vpclmul_available();
}

__attribute__((target("vpclmulqdq,pclmul,avx512f,avx512bw,avx2"))) std::uint16_t crc16_vpclmul512(
    std::uint16_t crc, const unsigned char* data, std::size_t size) {
    if (size < 2 * step) return crc16_vpclmul(crc, data, size);
    static const __m512i by_step = distance(8 * step), by_register = distance(512);
    // A running register is the same as its two bytes added into the first two.
    const std::uint64_t crc_on_top = static_cast<std::uint64_t>(crc) << 48;
    const __m512i start = _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<long long>(crc_on_top), 0);
    __m512i x[lanes];
    for (int i = 0; i < lanes; ++i) x[i] = load_blocks(data + 64 * i);
    x[0] = _mm512_xor_si512(x[0], start);
    data += step;
    size -= step;
    while (size >= step) {
        for (int i = 0; i < lanes; ++i) x[i] = fold(x[i], by_step, load_blocks(data + 64 * i));
        data += step;
        size -= step;
    }
    __m512i folded = x[0];
    for (int i = 1; i < lanes; ++i) folded = fold(folded, by_register, x[i]);
    // The four blocks that are left, as many bytes before the data that
    // follows; the other kernels fold the rest in after them.
    unsigned char blocks[64];
    const __m512i reverse = _mm512_set4_epi32(0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F);
    _mm512_storeu_si512(blocks, _mm512_shuffle_epi8(folded, reverse));
    return crc16_vpclmul(crc16_portable(0, blocks, 64), data, size);
}

}  // namespace teblon

#endif
