// The windows and shuffle tables every vector kernel of the decoder shares
// (decoder_kernels.h; one file for each kind of processor). The shuffles'
// indices suit x86's PSHUFB and Arm's TBL alike: 0 to 15 picks a byte, and
// 0x80 or FF gives 0 (TBL: past the table) or, where a kernel blends,
// leaves the byte that was there.
//
// UTF-8 goes 48 bytes at a step in the body of a run of kana and kanji
// (sixteen characters of three bytes, in a row), and 16 elsewhere: a window
// whose bytes beyond ASCII are exactly the characters of three bytes that
// begin in it, and those the last window's characters hold. UTF-16 goes
// eight code units a window.
#pragma once

#include <cstdint>

namespace taletab::kernel_tables {

inline constexpr unsigned kWindow = 16;
inline constexpr unsigned kRun = 48;  // sixteen characters of three bytes
inline constexpr std::uint32_t kUtf8Index = 0xFFFFF;  // the UTF-8 table's indices: 20 bits

// For each set of bytes kept among eight (a bit each), the shuffle that moves
// them to the front, in order: for the window's first eight bytes and for its
// last eight; and how many they are.
struct PackTables {
    std::uint64_t low[256];
    std::uint64_t high[256];
    std::uint8_t count[256];
};

constexpr PackTables makePackTables() {
    PackTables tables{};
    for (unsigned kept = 0; kept < 256; ++kept) {
        unsigned count = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((kept >> bit & 1) == 0) continue;
            tables.low[kept] |= std::uint64_t{bit} << 8 * count;
            tables.high[kept] |= std::uint64_t{bit + 8} << 8 * count;
            ++count;
        }
        tables.count[kept] = static_cast<std::uint8_t>(count);
    }
    return tables;
}

inline constexpr PackTables kPack = makePackTables();

// How many of a window's first bytes its `spill` says the last window's character holds.
constexpr unsigned spillBytes(unsigned spill) { return spill == 0 ? 0 : spill == 1 ? 1 : 2; }

// Shuffles for the look-ups and for putting pairs in place, for each set of
// leads among eight bytes (a bit each). A window's two halves take one each.
struct Utf8Tables {
    // Each lead's three bytes as a 32-bit index, a lane each (the lead's
    // high bits, E, are cleared afterwards), for the first three leads: eight
    // bytes hold no more characters of three that begin in them, and a lead
    // too close to the one before makes that one's look-up fail. 0x80 in a
    // lane without a lead.
    alignas(16) std::uint8_t indices[256][16];
    // For each byte of the window, which byte of the pairs found goes there
    // (a lead's two bytes of the first half take pair 0 to 2, of the second
    // half pair 4 to 6); FF for a byte that stays as it is.
    alignas(16) std::uint8_t placeLow[256][16];
    alignas(16) std::uint8_t placeHigh[256][16];
    // Where the second byte of the pair of a lead in the last byte lies among the pairs found.
    std::uint8_t lastSecond[256];
};

constexpr Utf8Tables makeUtf8Tables() {
    Utf8Tables tables{};
    for (unsigned leads = 0; leads < 256; ++leads) {
        for (unsigned i = 0; i < 16; ++i) {
            tables.indices[leads][i] = 0x80;
            tables.placeLow[leads][i] = tables.placeHigh[leads][i] = 0xFF;
        }
        unsigned k = 0;
        for (unsigned at = 0; at < 8; ++at) {
            if ((leads >> at & 1) == 0) continue;
            if (k < 3) {
                tables.indices[leads][4 * k] = static_cast<std::uint8_t>(at + 2);
                tables.indices[leads][4 * k + 1] = static_cast<std::uint8_t>(at + 1);
                tables.indices[leads][4 * k + 2] = static_cast<std::uint8_t>(at);
                tables.placeLow[leads][at] = static_cast<std::uint8_t>(2 * k);
                tables.placeLow[leads][at + 1] = static_cast<std::uint8_t>(2 * k + 1);
                tables.placeHigh[leads][8 + at] = static_cast<std::uint8_t>(8 + 2 * k);
                if (at < 7) tables.placeHigh[leads][9 + at] = static_cast<std::uint8_t>(9 + 2 * k);
                tables.lastSecond[leads] = static_cast<std::uint8_t>(9 + 2 * k);
            }
            ++k;
        }
    }
    return tables;
}

inline constexpr Utf8Tables kUtf8 = makeUtf8Tables();

}  // namespace taletab::kernel_tables
