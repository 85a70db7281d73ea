// The decoder's vector kernels: they convert UTF-8 and UTF-16 to Shift-JIS
// 16 or 48 bytes at a step where the processor has the instructions (SSE4.1
// on x86, chosen at run time; NEON on Arm64, which every such processor has;
// the x86 kernels again in WebAssembly's SIMD, in the browser page's second
// module). The decoder's scalar loop is always built and
// stays the reference: a kernel only takes on windows it can convert whole,
// and gives the same bytes as the scalar loop on them.
//
// A kernel converts from `in` window by window while each window holds only
// ASCII and characters whose Shift-JIS pair the decoder's table already has
// (a UTF-8 window only ASCII and characters of three bytes), and returns
// where it stopped: at a window it cannot take, or fewer than
// kKernelSlack bytes before `end`. It writes from `out`, moving it on, and
// may write up to kKernelSlack bytes beyond what it hands back (never more
// than it reads). The table is the decoder's (see script_decoder.cpp): a
// UTF-8 kernel's indexed by a character's three bytes less E0 00 00, a
// UTF-16 kernel's by the code unit, 0 for a character without a pair yet, and
// with one entry more at its end that is not 0 (a look-up with nothing to
// look up goes there).
//
// Built with TALETAB_SCALAR_DECODER (the portable-scanner preset), or for a
// processor without a kernel, there is only the scalar path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace taletab {

enum class DecoderPath { kScalar, kSse41, kNeon, kWasmSimd };

// "scalar", "SSE4.1", "NEON", "wasm SIMD".
inline std::string_view decoderPathName(DecoderPath path) {
    switch (path) {
        case DecoderPath::kSse41:
            return "SSE4.1";
        case DecoderPath::kNeon:
            return "NEON";
        case DecoderPath::kWasmSimd:
            return "wasm SIMD";
        case DecoderPath::kScalar:
            break;
    }
    return "scalar";
}

// The fastest path this processor and build can take.
DecoderPath bestDecoderPath();

// Every path this processor and build can take, the scalar one first: for the
// tests, which run each.
std::vector<DecoderPath> availableDecoderPaths();

inline constexpr std::ptrdiff_t kKernelSlack = 64;

struct DecoderKernels {
    using Kernel = const unsigned char* (*)(const unsigned char* in, const unsigned char* end, char*& out,
                                            const std::uint16_t* pairs);
    Kernel utf8;
    Kernel utf16LittleEndian;
    Kernel utf16BigEndian;
};

// The path's kernels; null for the scalar path.
const DecoderKernels* decoderKernels(DecoderPath path);

}  // namespace taletab
