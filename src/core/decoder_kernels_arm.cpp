// The decoder's kernels on Arm64: NEON, which every Arm64 processor has, so
// there is nothing to ask at run time.
//
// The windows and shuffles are those of the x86 kernels
// (decoder_kernel_tables.h): TBL cuts the look-ups' indices from the bytes,
// and TBX, which keeps the byte that was there for an index past the table,
// puts the pairs found in place in one step. NEON has no byte mask to move
// to a register: a window's bits are added up from its bytes where a table
// is indexed by them or its ASCII and leads are told, and the checks of a
// whole vector take its lanes' least or greatest.
#include <arm_neon.h>

#include <cstdint>

#include "decoder_kernel_tables.h"
#include "decoder_kernels.h"

namespace taletab {

namespace {

using Byte = unsigned char;
using namespace kernel_tables;

// A bit for each byte of `mask` (each byte 00 or FF), the first byte's lowest.
inline unsigned bitsOf(uint8x16_t mask) {
    static const std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weighted = vandq_u8(mask, vld1q_u8(kWeights));
    return vaddv_u8(vget_low_u8(weighted)) | static_cast<unsigned>(vaddv_u8(vget_high_u8(weighted))) << 8;
}

// Writes the window's kept bytes (a bit each) at `out`, in order, and up to 16
// bytes after them; returns how many were kept.
inline unsigned packKept(uint8x16_t bytes, unsigned kept, char* out) {
    const unsigned low = kept & 0xFF, high = kept >> 8;
    auto* const at = reinterpret_cast<std::uint8_t*>(out);
    vst1_u8(at, vqtbl1_u8(bytes, vcreate_u8(kPack.low[low])));
    vst1_u8(at + kPack.count[low], vqtbl1_u8(bytes, vcreate_u8(kPack.high[high])));
    return kPack.count[low] + kPack.count[high];
}

inline uint8x16_t bytesAt(const Byte* at) { return vld1q_u8(at); }

// FF for each lead of three bytes (1110xxxx), 00 for any other byte.
inline uint8x16_t leadsOf(uint8x16_t bytes) {
    return vceqq_u8(vandq_u8(bytes, vdupq_n_u8(0xF0)), vdupq_n_u8(0xE0));
}

// A UTF-8 window as the look-ups need it.
struct Utf8Window {
    uint8x16_t bytes;
    unsigned leads;      // a bit for each lead of three
    uint32x4_t low, high;  // the indices of the leads of each half, a 32-bit lane each
};

// The indices of the leads (a bit each) among the first eight of `bytes`;
// a lane without a lead points at the table's entry past its end. Told by the
// shuffle, not by the index: a lead whose next bytes are NULs (E0 00 00) has
// index 0 too, and must fail its look-up.
inline uint32x4_t leadIndices(uint8x16_t bytes, unsigned leads) {
    const uint8x16_t shuffle = vld1q_u8(kUtf8.indices[leads]);
    const uint32x4_t index = vandq_u32(vreinterpretq_u32_u8(vqtbl1q_u8(bytes, shuffle)), vdupq_n_u32(kUtf8Index));
    // The lane's third shuffle byte is 0x80 where it has no lead.
    const uint32x4_t none = vtstq_u32(vreinterpretq_u32_u8(shuffle), vdupq_n_u32(0x800000));
    return vorrq_u32(index, vandq_u32(none, vdupq_n_u32(kUtf8Index + 1)));
}

// Reads the window at `in`, given `spill`, a bit for each of its first bytes
// that the last window's last character holds; false where its bytes beyond
// ASCII are not exactly those and the characters of three bytes that begin
// in it.
inline bool readUtf8Window(const Byte* in, unsigned spill, Utf8Window& window) {
    window.bytes = bytesAt(in);
    const unsigned beyondAscii = bitsOf(vcltzq_s8(vreinterpretq_s8_u8(window.bytes)));
    const unsigned leads = bitsOf(leadsOf(window.bytes));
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
inline bool writeUtf8Window(const Utf8Window& window, uint16x8_t found, unsigned& spill, char*& out) {
    if (vminvq_u16(found) == 0) return false;
    const unsigned low = window.leads & 0xFF, high = window.leads >> 8;
    const uint8x16_t pairs = vreinterpretq_u8_u16(found);
    const uint8x16_t place = vminq_u8(vld1q_u8(kUtf8.placeLow[low]), vld1q_u8(kUtf8.placeHigh[high]));
    const uint8x16_t placed = vqtbx1q_u8(window.bytes, pairs, place);
    // A lead in the window's last byte: its pair's second byte too, where the next window's first byte would go.
    const unsigned written = packKept(placed, ~(window.leads << 2 | spill) & 0xFFFF, out);
    out[written] = static_cast<char>(vgetq_lane_u8(vqtbl1q_u8(pairs, vdupq_n_u8(kUtf8.lastSecond[high])), 0));
    out += written + (high >> 7);
    spill = (window.leads << 1 | window.leads << 2) >> kWindow;
    return true;
}

// The pairs of a window's leads, for writeUtf8Window, a look-up each.
inline uint16x8_t lookUpUtf8(const Utf8Window& w, const std::uint16_t* pairs) {
    uint16x8_t found = vdupq_n_u16(0xFFFF);
    found = vsetq_lane_u16(pairs[vgetq_lane_u32(w.low, 0)], found, 0);
    found = vsetq_lane_u16(pairs[vgetq_lane_u32(w.low, 1)], found, 1);
    found = vsetq_lane_u16(pairs[vgetq_lane_u32(w.low, 2)], found, 2);
    found = vsetq_lane_u16(pairs[vgetq_lane_u32(w.high, 0)], found, 4);
    found = vsetq_lane_u16(pairs[vgetq_lane_u32(w.high, 1)], found, 5);
    found = vsetq_lane_u16(pairs[vgetq_lane_u32(w.high, 2)], found, 6);
    return found;
}

// The pairs of the four characters of three bytes at `at`, a look-up each.
inline uint16x4_t lookUpFour(const Byte* at, const std::uint16_t* pairs) {
    static const std::uint8_t kIndices[16] = {2, 1, 0, 0xFF, 5, 4, 3, 0xFF, 8, 7, 6, 0xFF, 11, 10, 9, 0xFF};
    const uint32x4_t indices =
        vandq_u32(vreinterpretq_u32_u8(vqtbl1q_u8(bytesAt(at), vld1q_u8(kIndices))), vdupq_n_u32(kUtf8Index));
    uint16x4_t found = vdup_n_u16(0);
    found = vset_lane_u16(pairs[vgetq_lane_u32(indices, 0)], found, 0);
    found = vset_lane_u16(pairs[vgetq_lane_u32(indices, 1)], found, 1);
    found = vset_lane_u16(pairs[vgetq_lane_u32(indices, 2)], found, 2);
    found = vset_lane_u16(pairs[vgetq_lane_u32(indices, 3)], found, 3);
    return found;
}

// Sixteen characters of three bytes in a row at `in`, the body of a run of
// kana and kanji, written as their pairs; false, with nothing written, where
// the 48 bytes are anything else or a pair is missing.
inline bool utf8Run(const Byte* in, char*& out, const std::uint16_t* pairs) {
    // A lead at every third byte of the 48 (FF) and a byte beyond ASCII at every other (80: the
    // look-ups check that they are continuations).
    static const std::uint8_t kShape[kRun] = {
        0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF,
        0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF, 0x80,
        0x80, 0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80, 0xFF, 0x80, 0x80};
    uint8x16_t same = vdupq_n_u8(0xFF);
    for (unsigned at = 0; at < kRun; at += kWindow) {
        const uint8x16_t bytes = bytesAt(in + at), shape = vld1q_u8(kShape + at);
        // A byte's shape: FF for a lead, 80 for any other byte beyond ASCII, 00 for ASCII.
        const uint8x16_t shapeOf = vorrq_u8(leadsOf(bytes), vandq_u8(bytes, vdupq_n_u8(0x80)));
        same = vandq_u8(same, vceqq_u8(shapeOf, shape));
    }
    if (vminvq_u8(same) == 0) return false;
    const uint16x8_t first = vcombine_u16(lookUpFour(in, pairs), lookUpFour(in + 12, pairs));
    const uint16x8_t second = vcombine_u16(lookUpFour(in + 24, pairs), lookUpFour(in + 36, pairs));
    if (vminvq_u16(vminq_u16(first, second)) == 0) return false;
    auto* const at = reinterpret_cast<std::uint8_t*>(out);
    vst1q_u8(at, vreinterpretq_u8_u16(first));
    vst1q_u8(at + 16, vreinterpretq_u8_u16(second));
    out += 32;
    return true;
}

const Byte* utf8Neon(const Byte* in, const Byte* end, char*& converted, const std::uint16_t* pairs) {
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
inline uint16x8_t loadUnits(const Byte* in) {
    const uint8x16_t bytes = vld1q_u8(in);
    return vreinterpretq_u16_u8(kBigEndian ? vrev16q_u8(bytes) : bytes);
}

template <bool kBigEndian>
const Byte* utf16Neon(const Byte* in, const Byte* end, char*& converted, const std::uint16_t* pairs) {
    char* out = converted;
    for (; end - in >= kKernelSlack; in += kWindow) {
        const uint16x8_t units = loadUnits<kBigEndian>(in);
        if (vmaxvq_u16(units) < 0x80) {
            vst1_u8(reinterpret_cast<std::uint8_t*>(out), vmovn_u16(units));
            out += kWindow / 2;
            continue;
        }
        uint16x8_t found = vdupq_n_u16(0);
        found = vsetq_lane_u16(pairs[vgetq_lane_u16(units, 0)], found, 0);
        found = vsetq_lane_u16(pairs[vgetq_lane_u16(units, 1)], found, 1);
        found = vsetq_lane_u16(pairs[vgetq_lane_u16(units, 2)], found, 2);
        found = vsetq_lane_u16(pairs[vgetq_lane_u16(units, 3)], found, 3);
        found = vsetq_lane_u16(pairs[vgetq_lane_u16(units, 4)], found, 4);
        found = vsetq_lane_u16(pairs[vgetq_lane_u16(units, 5)], found, 5);
        found = vsetq_lane_u16(pairs[vgetq_lane_u16(units, 6)], found, 6);
        found = vsetq_lane_u16(pairs[vgetq_lane_u16(units, 7)], found, 7);
        const uint16x8_t ascii = vcltq_u16(units, vdupq_n_u16(0x80));
        // A unit beyond ASCII without a pair: the window is the scalar loop's.
        if (vmaxvq_u16(vbicq_u16(vceqzq_u16(found), ascii)) != 0) break;
        // ASCII's one byte, each other unit's pair.
        const uint8x16_t placed = vreinterpretq_u8_u16(vbslq_u16(ascii, units, found));
        const unsigned asciiHighBytes = bitsOf(vreinterpretq_u8_u16(ascii)) & 0xAAAA;
        out += packKept(placed, ~asciiHighBytes & 0xFFFF, out);
    }
    converted = out;
    return in;
}

constexpr DecoderKernels kNeonKernels = {utf8Neon, utf16Neon<false>, utf16Neon<true>};

}  // namespace

DecoderPath bestDecoderPath() { return DecoderPath::kNeon; }

std::vector<DecoderPath> availableDecoderPaths() { return {DecoderPath::kScalar, DecoderPath::kNeon}; }

const DecoderKernels* decoderKernels(DecoderPath path) { return path == DecoderPath::kNeon ? &kNeonKernels : nullptr; }

}  // namespace taletab
