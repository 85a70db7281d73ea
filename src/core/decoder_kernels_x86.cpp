// The decoder's kernels on x86: SSE4.1 (with SSSE3's shuffle), chosen at run
// time. The kernels carry the instruction set on their own functions, so
// the rest of the program stays baseline x86-64 and runs on any.
//
// UTF-8 goes 48 bytes at a step in the body of a run of kana and kanji
// (sixteen characters of three bytes, in a row), and 16 elsewhere: a window
// whose bytes beyond ASCII are exactly the characters of three bytes that
// begin in it, and those the last window's characters hold. A look-up in
// the table then checks each character whole, since only the entries of
// valid characters are ever filled. The look-ups' indices are cut from the
// bytes by shuffles chosen by where the leads are, and the pairs found are
// put in place of each character's first two bytes and the third dropped,
// so that no branch depends on where a run ends.
//
// No AVX2 kernel: with its gathers for the look-ups the decoder took 1.2
// (UTF-8) and 1.5 (UTF-16) times as long as with these on an AMD EPYC of
// family 26, and the same kernels in AVX2's encoding took the same time.
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "decoder_kernel_tables.h"
#include "decoder_kernels.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define TALETAB_TARGET(isa)
#define TALETAB_INLINE __forceinline
#elif defined(__wasm__)
// The browser's SIMD module, built with -msimd128 -msse4.1: Emscripten turns
// the intrinsics into WebAssembly's, and the page chose the module for an
// engine that has them (see web/page.js).
#define TALETAB_TARGET(isa)
#define TALETAB_INLINE inline __attribute__((always_inline))
#else
#define TALETAB_TARGET(isa) __attribute__((target(isa)))
#define TALETAB_INLINE inline __attribute__((always_inline))
#endif

namespace taletab {

namespace {

using Byte = unsigned char;
using namespace kernel_tables;

// Writes the window's kept bytes (a bit each) at `out`, in order, and up to 16
// bytes after them; returns how many were kept.
TALETAB_TARGET("ssse3") TALETAB_INLINE unsigned packKept(__m128i bytes, unsigned kept, char* out) {
    const unsigned low = kept & 0xFF, high = kept >> 8;
    const __m128i lowShuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kPack.low[low]));
    const __m128i highShuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kPack.high[high]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, lowShuffle));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + kPack.count[low]), _mm_shuffle_epi8(bytes, highShuffle));
    return kPack.count[low] + kPack.count[high];
}

TALETAB_TARGET("sse4.1") TALETAB_INLINE __m128i bytesAt(const Byte* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

TALETAB_TARGET("sse4.1") TALETAB_INLINE unsigned leadsOf(__m128i bytes) {
    const __m128i highNibbles = _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xF0)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(highNibbles, _mm_set1_epi8(static_cast<char>(0xE0)))));
}

// A UTF-8 window as the look-ups need it.
struct Utf8Window {
    __m128i bytes;
    unsigned leads;             // a bit for each lead of three
    __m128i low, high;          // the indices of the leads of each half, a 32-bit lane each
};

// The indices of the leads (a bit each) among the first eight of `bytes`;
// a lane without a lead points at the table's entry past its end. Told by the
// shuffle, not by the index: a lead whose next bytes are NULs (E0 00 00) has
// index 0 too, and must fail its look-up.
TALETAB_TARGET("sse4.1") TALETAB_INLINE __m128i leadIndices(__m128i bytes, unsigned leads) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kUtf8.indices[leads]));
    const __m128i index = _mm_and_si128(_mm_shuffle_epi8(bytes, shuffle), _mm_set1_epi32(kUtf8Index));
    const __m128i noLead = _mm_set1_epi32(0x800000);  // the lane's third shuffle byte, 0x80 where it has no lead
    const __m128i none = _mm_cmpeq_epi32(_mm_and_si128(shuffle, noLead), noLead);
    return _mm_or_si128(index, _mm_and_si128(none, _mm_set1_epi32(kUtf8Index + 1)));
}

// Reads the window at `in`, given `spill`, a bit for each of its first bytes
// that the last window's last character holds; false where its bytes beyond
// ASCII are not exactly those and the characters of three bytes that begin
// in it.
TALETAB_TARGET("sse4.1") TALETAB_INLINE bool readUtf8Window(const Byte* in, unsigned spill, Utf8Window& window) {
    window.bytes = bytesAt(in);
    const auto beyondAscii = static_cast<unsigned>(_mm_movemask_epi8(window.bytes));
    const unsigned leads = leadsOf(window.bytes);
    // Leads too close together fail their look-ups: the first holds a byte that is no continuation.
    const unsigned held = leads << 1 | leads << 2 | spill;  // the bytes after each lead
    if (beyondAscii != ((leads | held) & 0xFFFF)) return false;
    window.leads = leads;
    window.low = leadIndices(window.bytes, leads & 0xFF);
    window.high = leadIndices(bytesAt(in + 8), leads >> 8);
    return true;
}

// Writes the window with its pairs `found` (the pairs of the first half's
// leads in 16-bit lanes 0 to 2, of the second half's in lanes 4 to 6, the
// other lanes not 0): each character's pair in place of its first two bytes,
// less its third, and sets `spill` for the next window; false, with nothing
// taken, where a pair is missing.
TALETAB_TARGET("sse4.1")
TALETAB_INLINE bool writeUtf8Window(const Utf8Window& window, __m128i found, unsigned& spill, char*& out) {
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(found, _mm_setzero_si128())) != 0) return false;
    const unsigned low = window.leads & 0xFF, high = window.leads >> 8;
    const __m128i place = _mm_min_epu8(_mm_load_si128(reinterpret_cast<const __m128i*>(kUtf8.placeLow[low])),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(kUtf8.placeHigh[high])));
    const __m128i placed = _mm_blendv_epi8(_mm_shuffle_epi8(found, place), window.bytes, place);
    // A lead in the window's last byte: its pair's second byte too, where the next window's first byte would go.
    const unsigned written = packKept(placed, ~(window.leads << 2 | spill) & 0xFFFF, out);
    const __m128i lastSecond = _mm_shuffle_epi8(found, _mm_cvtsi32_si128(kUtf8.lastSecond[high]));
    out[written] = static_cast<char>(_mm_cvtsi128_si32(lastSecond));
    out += written + (high >> 7);
    spill = (window.leads << 1 | window.leads << 2) >> kWindow;
    return true;
}

// The pairs of the four indices, in 16-bit lanes kFirst to kFirst + 3 of `found`.
template <int kFirst>
TALETAB_TARGET("sse4.1") TALETAB_INLINE void lookUpFour(__m128i& found, __m128i indices, const std::uint16_t* pairs) {
    found = _mm_insert_epi16(found, pairs[static_cast<std::uint32_t>(_mm_cvtsi128_si32(indices))], kFirst);
    found = _mm_insert_epi16(found, pairs[static_cast<std::uint32_t>(_mm_extract_epi32(indices, 1))], kFirst + 1);
    found = _mm_insert_epi16(found, pairs[static_cast<std::uint32_t>(_mm_extract_epi32(indices, 2))], kFirst + 2);
    found = _mm_insert_epi16(found, pairs[static_cast<std::uint32_t>(_mm_extract_epi32(indices, 3))], kFirst + 3);
}

// The pairs of a window's leads, for writeUtf8Window, a look-up each.
TALETAB_TARGET("sse4.1") TALETAB_INLINE __m128i lookUpUtf8(const Utf8Window& w, const std::uint16_t* pairs) {
    __m128i found = _mm_set1_epi16(-1);
    found = _mm_insert_epi16(found, pairs[static_cast<std::uint32_t>(_mm_cvtsi128_si32(w.low))], 0);
    found = _mm_insert_epi16(found, pairs[static_cast<std::uint32_t>(_mm_extract_epi32(w.low, 1))], 1);
    found = _mm_insert_epi16(found, pairs[static_cast<std::uint32_t>(_mm_extract_epi32(w.low, 2))], 2);
    found = _mm_insert_epi16(found, pairs[static_cast<std::uint32_t>(_mm_cvtsi128_si32(w.high))], 4);
    found = _mm_insert_epi16(found, pairs[static_cast<std::uint32_t>(_mm_extract_epi32(w.high, 1))], 5);
    found = _mm_insert_epi16(found, pairs[static_cast<std::uint32_t>(_mm_extract_epi32(w.high, 2))], 6);
    return found;
}

// The indices of the four characters of three bytes at `at`, a 32-bit lane each.
TALETAB_TARGET("sse4.1") TALETAB_INLINE __m128i fourIndices(const Byte* at) {
    const __m128i indices = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    return _mm_and_si128(_mm_shuffle_epi8(bytesAt(at), indices), _mm_set1_epi32(kUtf8Index));
}

// Sixteen characters of three bytes in a row at `in`, the body of a run of
// kana and kanji, written as their pairs; false, with nothing written, where
// the 48 bytes are anything else or a pair is missing.
TALETAB_TARGET("sse4.1") TALETAB_INLINE bool utf8Run(const Byte* in, char*& out, const std::uint16_t* pairs) {
    const __m128i first = bytesAt(in), second = bytesAt(in + 16), third = bytesAt(in + 32);
    // Every byte beyond ASCII and a lead at every third (the look-ups check the others).
    if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(first, second), third)) != 0xFFFF ||
        leadsOf(first) != 0x9249 || leadsOf(second) != 0x4924 || leadsOf(third) != 0x2492) {
        return false;
    }
    __m128i found[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    lookUpFour<0>(found[0], fourIndices(in), pairs);
    lookUpFour<4>(found[0], fourIndices(in + 12), pairs);
    lookUpFour<0>(found[1], fourIndices(in + 24), pairs);
    lookUpFour<4>(found[1], fourIndices(in + 36), pairs);
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(found[0], zero), _mm_cmpeq_epi16(found[1], zero))) != 0) {
        return false;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), found[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), found[1]);
    out += 32;
    return true;
}

TALETAB_TARGET("sse4.1")
const Byte* utf8Sse41(const Byte* in, const Byte* end, char*& converted, const std::uint16_t* pairs) {
    char* out = converted;
    unsigned spill = 0;
    for (Utf8Window window; end - in >= kKernelSlack;) {
        const Byte* const next = in + spillBytes(spill);  // where the next character begins
        if (utf8Run(next, out, pairs)) {
            in = next + kRun;
            spill = 0;
            continue;
        }
        if (!readUtf8Window(in, spill, window) || !writeUtf8Window(window, lookUpUtf8(window, pairs), spill, out)) {
            break;
        }
        in += kWindow;
    }
    converted = out;
    return in + spillBytes(spill);
}

// UTF-16: eight code units a window, each ASCII (one byte) or one whose pair
// the table has (two bytes); anything else leaves the window to the scalar loop.
template <bool kBigEndian>
TALETAB_TARGET("ssse3") TALETAB_INLINE __m128i loadUnits(const Byte* in) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    return kBigEndian ? _mm_shuffle_epi8(units, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14))
                      : units;
}

TALETAB_TARGET("sse4.1") TALETAB_INLINE __m128i asciiUnits(__m128i units) {
    return _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
}

// Writes the units as Shift-JIS, `found` holding the pair of each unit beyond
// ASCII; false, with nothing taken, where one of those has none.
TALETAB_TARGET("sse4.1")
TALETAB_INLINE bool writeUnits(__m128i units, __m128i ascii, __m128i found, char*& out) {
    if (_mm_movemask_epi8(_mm_andnot_si128(ascii, _mm_cmpeq_epi16(found, _mm_setzero_si128()))) != 0) return false;
    const auto asciiBytes = static_cast<unsigned>(_mm_movemask_epi8(ascii));
    out += packKept(_mm_blendv_epi8(found, units, ascii), ~(asciiBytes & 0xAAAA) & 0xFFFF, out);
    return true;
}

template <int kLane>
TALETAB_TARGET("sse4.1") TALETAB_INLINE __m128i withPair(__m128i found, __m128i units, const std::uint16_t* pairs) {
    return _mm_insert_epi16(found, pairs[_mm_extract_epi16(units, kLane)], kLane);
}

template <bool kBigEndian>
TALETAB_TARGET("sse4.1")
const Byte* utf16Sse41(const Byte* in, const Byte* end, char*& converted, const std::uint16_t* pairs) {
    char* out = converted;
    for (; end - in >= kKernelSlack; in += kWindow) {
        const __m128i units = loadUnits<kBigEndian>(in);
        const __m128i ascii = asciiUnits(units);
        if (_mm_movemask_epi8(ascii) == 0xFFFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
            out += kWindow / 2;
            continue;
        }
        __m128i found = _mm_setzero_si128();
        found = withPair<0>(found, units, pairs);
        found = withPair<1>(found, units, pairs);
        found = withPair<2>(found, units, pairs);
        found = withPair<3>(found, units, pairs);
        found = withPair<4>(found, units, pairs);
        found = withPair<5>(found, units, pairs);
        found = withPair<6>(found, units, pairs);
        found = withPair<7>(found, units, pairs);
        if (!writeUnits(units, ascii, found, out)) break;
    }
    converted = out;
    return in;
}

constexpr DecoderKernels kSse41Kernels = {utf8Sse41, utf16Sse41<false>, utf16Sse41<true>};

// Whether the processor has SSSE3 and SSE4.1 (every x86-64 of the last fifteen years or so).
bool processorHasSse41() {
#if defined(__wasm__)
    return true;
#elif defined(_MSC_VER) && !defined(__clang__)
    int info[4];
    __cpuid(info, 1);
    return (info[2] & (1 << 9)) && (info[2] & (1 << 19));
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
#endif
}

bool hasSse41() {
    static const bool has = processorHasSse41();
    return has;
}

}  // namespace

#ifdef __wasm__
constexpr DecoderPath kVectorPath = DecoderPath::kWasmSimd;
#else
constexpr DecoderPath kVectorPath = DecoderPath::kSse41;
#endif

DecoderPath bestDecoderPath() { return hasSse41() ? kVectorPath : DecoderPath::kScalar; }

std::vector<DecoderPath> availableDecoderPaths() {
    if (hasSse41()) return {DecoderPath::kScalar, kVectorPath};
    return {DecoderPath::kScalar};
}

const DecoderKernels* decoderKernels(DecoderPath path) { return path == kVectorPath ? &kSse41Kernels : nullptr; }

}  // namespace taletab
