// Each vector kernel takes what decoder_kernels.h promises it takes: windows
// of ASCII and of characters whose pair the table has, up to kKernelSlack
// bytes before the end. The decoder's tests compare every path's rows with
// the scalar loop's, which a kernel that declined every window (a wrong
// byte order, a lane mask off by one) would pass too; here it must take them
// and write their Shift-JIS bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "code_page_932.h"
#include "decoder_kernels.h"
#include "unicode.h"

namespace taletab {
namespace {

// Lines of ASCII, kana, kanji and punctuation, all with pairs, none with a sound mark to compose:
// "Hiro<TAB>ありがとう、漢字もカタカナも「読める」。　ok", "場面一".
const std::u32string kLine = U"Hiro\t\u3042\u308A\u304C\u3068\u3046\u3001\u6F22\u5B57\u3082\u30AB\u30BF\u30AB\u30CA"
                             U"\u3082\u300C\u8AAD\u3081\u308B\u300D\u3002\u3000ok\r\n"
                             U"\u5834\u9762\u4E00\r\n";

struct Encoded {
    std::string bytes;
    std::vector<std::size_t> starts;  // where each character begins in `bytes`, and the end
};

Encoded asUtf8(const std::u32string& text) {
    Encoded encoded;
    for (const char32_t c : text) {
        encoded.starts.push_back(encoded.bytes.size());
        unicode::appendUtf8(encoded.bytes, c);
    }
    encoded.starts.push_back(encoded.bytes.size());
    return encoded;
}

Encoded asUtf16(const std::u32string& text, bool bigEndian) {
    Encoded encoded;
    for (const char32_t c : text) {
        encoded.starts.push_back(encoded.bytes.size());
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c);
        encoded.bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    encoded.starts.push_back(encoded.bytes.size());
    return encoded;
}

std::string shiftJis(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) {
        char form[cp932::kMaxBytes];
        out.append(form, cp932::encode(c, form));
    }
    return out;
}

// The decoder's table for the text's characters beyond ASCII (see decoder_kernels.h).
std::vector<std::uint16_t> pairsFor(const std::u32string& text, bool utf8) {
    std::vector<std::uint16_t> pairs((std::size_t{1} << (utf8 ? 20 : 16)) + 1);
    pairs.back() = 0xFFFF;
    for (const char32_t c : text) {
        if (c < 0x80) continue;
        std::uint32_t index = c;
        if (utf8) {
            std::string bytes;
            unicode::appendUtf8(bytes, c);
            index = (std::uint32_t{static_cast<unsigned char>(bytes[0])} << 16 |
                     static_cast<unsigned char>(bytes[1]) << 8 | static_cast<unsigned char>(bytes[2])) -
                    0xE00000;
        }
        const std::string form = shiftJis(std::u32string(1, c));
        std::memcpy(&pairs[index], form.data(), 2);
    }
    return pairs;
}

TEST(DecoderKernelTest, TakesWindowsOfCharactersTheTableHas) {
    if (availableDecoderPaths().size() == 1) GTEST_SKIP() << "no vector kernel on this processor or build";
    for (const DecoderPath path : availableDecoderPaths()) {
        const DecoderKernels* const kernels = decoderKernels(path);
        if (kernels == nullptr) continue;
        // Every offset into the windows and the runs of three-byte characters.
        for (std::size_t offset = 0; offset < 48; ++offset) {
            std::u32string text(offset, U'x');
            for (int line = 0; line < 8; ++line) text += kLine;
            const struct {
                const char* form;
                DecoderKernels::Kernel kernel;
                Encoded input;
            } forms[] = {{"UTF-8", kernels->utf8, asUtf8(text)},
                         {"little-endian", kernels->utf16LittleEndian, asUtf16(text, false)},
                         {"big-endian", kernels->utf16BigEndian, asUtf16(text, true)}};
            for (const auto& form : forms) {
                const std::vector<std::uint16_t> pairs = pairsFor(text, form.kernel == kernels->utf8);
                const auto* const in = reinterpret_cast<const unsigned char*>(form.input.bytes.data());
                const auto* const end = in + form.input.bytes.size();
                std::string converted(form.input.bytes.size() + kKernelSlack, '\0');
                char* out = converted.data();
                const unsigned char* const stop = form.kernel(in, end, out, pairs.data());
                const std::string where =
                    std::string(decoderPathName(path)) + ", " + form.form + ", offset " + std::to_string(offset);
                ASSERT_LT(end - stop, kKernelSlack) << where;
                const std::size_t taken = static_cast<std::size_t>(stop - in);
                const auto character = std::find(form.input.starts.begin(), form.input.starts.end(), taken);
                ASSERT_NE(character, form.input.starts.end()) << where << ": stopped inside a character";
                const std::size_t characters = character - form.input.starts.begin();
                EXPECT_EQ(converted.substr(0, out - converted.data()), shiftJis(text.substr(0, characters))) << where;
            }
        }
    }
}

}  // namespace
}  // namespace taletab
