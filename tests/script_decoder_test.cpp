// The decoder: which encoding a script is taken to be in, and the Shift-JIS
// rows it hands on, whatever the blocks the script arrives in.
#include "script_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "code_page_932.h"
#include "converter.h"
#include "feeding.h"
#include "script_cases.h"
#include "script_generator.h"
#include "unicode.h"

namespace taletab {
namespace {

using namespace std::string_literals;
using testing_support::feedInBlocks;
using unicode::appendUtf8;
using Rows = std::vector<std::pair<std::string, std::string>>;

const std::string kFiller = "\x81\x40";  // "　"
const std::string kBom = "\xEF\xBB\xBF";

// The same text saved as UTF-8, through the code page 932 table.
std::string utf8Form(std::string_view shiftJis) {
    std::string out;
    while (!shiftJis.empty()) {
        const cp932::Decoded c = cp932::decode(shiftJis);
        if (c.length == 0) {
            ADD_FAILURE() << "not Shift-JIS at " << out.size();
            return out;
        }
        appendUtf8(out, c.codePoint);
        shiftJis.remove_prefix(c.length);
    }
    return out;
}

// UTF-16 bytes with the byte order mark, as Notepad saves "Unicode" (little-endian) and big-endian.
std::string utf16Bytes(std::u16string_view units, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// The same text saved as UTF-16, from its UTF-8 form.
std::string utf16Form(std::string_view utf8, bool bigEndian) {
    std::u16string units;
    const std::u32string text = unicode::fromUtf8(utf8).value_or(U"not UTF-8");
    for (const char32_t c : text) unicode::appendUtf16(units, c);
    return utf16Bytes(units, bigEndian);
}

// The JIS X 0208 row and cell (1 to 94 each) of a Shift-JIS pair; row 0 for a pair beyond row 94.
std::pair<unsigned, unsigned> rowAndCell(unsigned char lead, unsigned char trail) {
    const unsigned row = (lead < 0xA0 ? lead - 0x81 : lead - 0xC1) * 2 + (trail >= 0x9F ? 2 : 1);
    const unsigned cell = trail >= 0x9F ? trail - 0x9E : trail - 0x3F - (trail >= 0x80);
    return {row <= 94 ? row : 0, cell};
}

// The same text saved as EUC-JP (`iso2022` false) or ISO-2022-JP, which
// switches to JIS X 0208 and back to ASCII around each run of pairs.
std::string jisForm(std::string_view shiftJis, bool iso2022) {
    std::string out;
    enum { kAscii, kPairs, kHalfWidth } set = kAscii;
    const auto switchTo = [&](decltype(set) to) {
        if (iso2022 && set != to) out += to == kAscii ? "\x1B(B" : to == kPairs ? "\x1B$B" : "\x1B(I";
        set = to;
    };
    for (std::size_t at = 0; at < shiftJis.size();) {
        const auto lead = static_cast<unsigned char>(shiftJis[at]);
        if (lead < 0x80) {
            switchTo(kAscii);
            out += shiftJis[at++];
        } else if (lead >= 0xA1 && lead <= 0xDF) {
            switchTo(kHalfWidth);
            out += iso2022 ? std::string{static_cast<char>(lead - 0x80)} : std::string{"\x8E"} + shiftJis[at];
            ++at;
        } else {
            const auto [row, cell] = rowAndCell(lead, static_cast<unsigned char>(shiftJis[at + 1]));
            if (row == 0) ADD_FAILURE() << "no JIS X 0208 form at " << at;
            switchTo(kPairs);
            const char offset = iso2022 ? 0x20 : static_cast<char>(0xA0);
            out += static_cast<char>(row + offset);
            out += static_cast<char>(cell + offset);
            at += 2;
        }
    }
    switchTo(kAscii);
    return out;
}

std::string eucForm(std::string_view shiftJis) { return jisForm(shiftJis, false); }
std::string isoForm(std::string_view shiftJis) { return jisForm(shiftJis, true); }

// UTF-16 without the byte order mark, as some programs save it.
std::string utf16FormWithoutMark(std::string_view utf8, bool bigEndian) { return utf16Form(utf8, bigEndian).substr(2); }

std::string generated(std::uint64_t seed, std::size_t bytes) { return testing_support::generateScript(seed, bytes); }

// Lines of ASCII only, about the given size, before whatever follows.
std::string asciiLines(std::size_t bytes) {
    std::string out;
    while (out.size() + 20 <= bytes) out += "Narrator\tplain text\r\n";
    return out + std::string(bytes - out.size(), 'x') + "\r\n";
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A row handler that keeps each row's name and text in `rows`.
ScriptReader::RowHandler collectingInto(Rows& rows) {
    return [&rows](const ScriptRow& row) { rows.emplace_back(std::string(row.name), std::string(row.text)); };
}

struct Decoded {
    ScriptEncoding encoding;
    Rows rows;
    std::uint64_t unreadable;
    bool operator==(const Decoded& other) const {
        return rows == other.rows && encoding == other.encoding && unreadable == other.unreadable;
    }
};

// Feeds the script in blocks of the given size (0: whole) and collects the rows.
Decoded decode(std::string_view script, std::size_t blockSize = 0, DecoderPath path = bestDecoderPath()) {
    Rows rows;
    ScriptDecoder decoder(collectingInto(rows), path);
    feedInBlocks(script, blockSize, [&decoder](std::string_view block) { decoder.feed(block); });
    decoder.finish();
    return {decoder.encoding(), rows, decoder.unreadable()};
}

// The rows a Shift-JIS script gives the reader itself, byte for byte.
Rows readerRows(std::string_view script) {
    Rows rows;
    ScriptReader reader(collectingInto(rows));
    reader.feed(script);
    reader.finish();
    return rows;
}

// Compares rows, showing only the first that differs: the scripts are long.
testing::AssertionResult sameRows(const Rows& got, const Rows& expected) {
    if (got == expected) return testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << got.size() << " rows where " << expected.size() << " were expected; the first difference is at row "
            << i;
    if (i < got.size() && i < expected.size()) {
        failure << ": " << testing::PrintToString(got[i]) << " where " << testing::PrintToString(expected[i])
                << " was expected";
    }
    return failure;
}

std::string testName(const char* label) {
    std::string name;
    for (const char* c = label; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// Which encoding a script is taken to be in. Each case's rows must be those
// the reader gives for `sameAs`, the script as it would be in Shift-JIS.
struct DetectionCase {
    const char* label;
    std::string script;
    ScriptEncoding encoding;
    std::string sameAs;
};

void PrintTo(const DetectionCase& c, std::ostream* out) { *out << c.label; }

DetectionCase shiftJis(const char* label, std::string script) {
    return {label, script, ScriptEncoding::kShiftJis, script};
}

DetectionCase utf8(const char* label, std::string script, std::string sameAs) {
    return {label, std::move(script), ScriptEncoding::kUtf8, std::move(sameAs)};
}

DetectionCase utf16(const char* label, std::string_view utf8, std::string sameAs, bool bigEndian) {
    return {label, utf16Form(utf8, bigEndian),
            bigEndian ? ScriptEncoding::kUtf16BigEndian : ScriptEncoding::kUtf16LittleEndian, std::move(sameAs)};
}

DetectionCase euc(const char* label, std::string shiftJis) {
    return {label, eucForm(shiftJis), ScriptEncoding::kEucJp, shiftJis};
}

DetectionCase iso(const char* label, std::string shiftJis) {
    return {label, isoForm(shiftJis), ScriptEncoding::kIso2022Jp, shiftJis};
}

DetectionCase utf16WithoutMark(const char* label, const std::string& shiftJis, bool bigEndian) {
    return {label, utf16FormWithoutMark(utf8Form(shiftJis), bigEndian),
            bigEndian ? ScriptEncoding::kUtf16BigEndian : ScriptEncoding::kUtf16LittleEndian, shiftJis};
}

const std::string kExample = testing_support::readFile(TALETAB_EXAMPLES "/scene.txt");
// A UTF-8 script with one byte that is no UTF-8 (0xFF) at a line's start past the judged bytes, or among them.
const std::string kLonger = generated(8, 160 * 1024);
const std::size_t kLaterOn = kLonger.find("\r\n", 2 * kJudgedBytes) + 2;
const std::size_t kEarlyOn = kLonger.find("\r\n", 1000) + 2;
// The first Japanese character cut by the program's first block after its
// first byte, and the judged bytes cut by it 500 bytes in.
const std::string kCutAtBlock = asciiLines(kScriptBlockSize - 3) + kLonger;
const std::string kJudgedCutAtBlock = asciiLines(kScriptBlockSize - 502) + kLonger;
// The judged bytes from the first あ on end one byte into the 342nd.
const std::string kCutByJudged = "x\t" + repeated("\x82\xa0", 400) + "\r\n";

// The scripts made from the example or generated; the cases written out are
// in the script cases' file (FileCaseTest below).
const DetectionCase kDetectionCases[] = {
    // Shift-JIS stays Shift-JIS, byte for byte
    shiftJis("the example", kExample),
    shiftJis("generated seed 1", generated(1, 64 * 1024)),
    shiftJis("generated seed 2", generated(2, 64 * 1024)),
    shiftJis("generated seed 3", generated(3, 300 * 1024)),
    shiftJis("generated seed 4, short", generated(4, 600)),
    shiftJis("generated seed 5, short", generated(5, 200)),
    shiftJis("generated seed 6, one line", generated(6, 60)),
    shiftJis("300 KiB of ASCII before the first Japanese", asciiLines(300 * 1024) + kExample),
    // Judged by products past 2^32: 65534 x 65536 for UTF-8 against 131072 x 32768 for Shift-JIS
    shiftJis("a judging whose products pass 32 bits", "x\t\xDC\xA1" + repeated("\xC3\xA1", 32767) + "\r\n"),

    // UTF-8 is recognised, with or without the byte order mark
    utf8("the example in UTF-8", utf8Form(kExample), kExample),
    utf8("the example in UTF-8 with the mark", kBom + utf8Form(kExample), kExample),
    utf8("generated seed 1 in UTF-8", utf8Form(generated(1, 64 * 1024)), generated(1, 64 * 1024)),
    utf8("generated seed 2 in UTF-8 with the mark", kBom + utf8Form(generated(2, 64 * 1024)),
         generated(2, 64 * 1024)),
    utf8("generated seed 5, short, in UTF-8", utf8Form(generated(5, 200)), generated(5, 200)),
    utf8("300 KiB of ASCII before the first Japanese, in UTF-8", asciiLines(300 * 1024) + utf8Form(kExample),
         asciiLines(300 * 1024) + kExample),
    utf8("a character cut by the program's first block", utf8Form(kCutAtBlock), kCutAtBlock),
    utf8("the judged bytes cut by the program's first block", utf8Form(kJudgedCutAtBlock), kJudgedCutAtBlock),
    utf8("a character cut by the end of the judged bytes", utf8Form(kCutByJudged), kCutByJudged),
    utf8("one invalid byte later on",
         utf8Form(kLonger.substr(0, kLaterOn)) + "\xFF" + utf8Form(kLonger.substr(kLaterOn)),
         kLonger.substr(0, kLaterOn) + "&#xFFFD;" + kLonger.substr(kLaterOn)),
    utf8("one invalid byte among the judged ones",
         utf8Form(kLonger.substr(0, kEarlyOn)) + "\x92" + utf8Form(kLonger.substr(kEarlyOn)),
         kLonger.substr(0, kEarlyOn) + "&#xFFFD;" + kLonger.substr(kEarlyOn)),

    // UTF-16 with its mark, as Notepad's "Unicode" saves it, and big-endian
    utf16("the example in UTF-16", utf8Form(kExample), kExample, false),
    utf16("the example in big-endian UTF-16", utf8Form(kExample), kExample, true),
    utf16("generated seed 1 in UTF-16", utf8Form(generated(1, 64 * 1024)), generated(1, 64 * 1024), false),

    // EUC-JP and ISO-2022-JP, converted by row and cell
    euc("the example in EUC-JP", kExample),
    euc("generated seed 1 in EUC-JP", generated(1, 64 * 1024)),
    euc("generated seed 5, short, in EUC-JP", generated(5, 200)),
    euc("generated seed 6, one line, in EUC-JP", generated(6, 60)),
    euc("300 KiB of ASCII before the first Japanese, in EUC-JP", asciiLines(300 * 1024) + kExample),
    iso("the example in ISO-2022-JP", kExample),
    iso("generated seed 1 in ISO-2022-JP", generated(1, 64 * 1024)),
    iso("generated seed 6, one line, in ISO-2022-JP", generated(6, 60)),

    // UTF-16 without its mark, when the first bytes leave no doubt
    utf16WithoutMark("the example in UTF-16 without the mark", kExample, false),
    utf16WithoutMark("the example in big-endian UTF-16 without the mark", kExample, true),
    utf16WithoutMark("generated seed 5, short, in UTF-16 without the mark", generated(5, 200), false),
};

class DetectionTest : public testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTest, TakesTheScriptForItsEncoding) {
    const Decoded whole = decode(GetParam().script);
    EXPECT_EQ(whole.encoding, GetParam().encoding);
    EXPECT_TRUE(sameRows(whole.rows, readerRows(GetParam().sameAs)));
}

// The judged bytes and a character may be cut anywhere: nothing may change.
TEST_P(DetectionTest, DoesNotDependOnBlocks) {
    const Decoded whole = decode(GetParam().script);
    const std::size_t blockSizes[] = {1, 2, 3, 500, 1023, 1024, 1025, 4096, 65536, kScriptBlockSize};
    for (const std::size_t blockSize : blockSizes) {
        const Decoded cut = decode(GetParam().script, blockSize);
        EXPECT_EQ(cut.encoding, whole.encoding) << "block size " << blockSize;
        EXPECT_TRUE(sameRows(cut.rows, whole.rows)) << "block size " << blockSize;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectionTest, testing::ValuesIn(kDetectionCases),
                         [](const testing::TestParamInfo<DetectionCase>& param) {
                             return testName(param.param.label);
                         });

// The cases of the script cases' file: the encoding, the rows and the count
// of what cannot be read, on every path the decoder can take here, the
// script fed whole and in blocks that cut its characters, marks and line
// ends anywhere.
using testing_support::ScriptCase;
using testing_support::scriptCases;

class FileCaseTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(FileCaseTest, GivesTheRowsOfTheCase) {
    const ScriptCase& c = GetParam();
    for (const DecoderPath path : availableDecoderPaths()) {
        for (const std::size_t blockSize : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                            std::size_t{4}, std::size_t{5}, std::size_t{6}, std::size_t{7},
                                            std::size_t{8}, std::size_t{9}, std::size_t{10}, std::size_t{11},
                                            std::size_t{12}, std::size_t{13}, std::size_t{64}, std::size_t{1024},
                                            kScriptBlockSize}) {
            const Decoded got = decode(c.script, blockSize, path);
            const std::string where = std::string(decoderPathName(path)) + ", block size " + std::to_string(blockSize);
            EXPECT_EQ(got.encoding, c.encoding) << where;
            EXPECT_EQ(got.rows, c.rows) << where;
            EXPECT_EQ(got.unreadable, c.unreadable) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileCaseTest, testing::ValuesIn(scriptCases()),
                         [](const testing::TestParamInfo<ScriptCase>& param) {
                             return testName(param.param.label.c_str());
                         });

// A 0x1A ends the script as soon as it is fed, even while the encoding is
// still being judged: a script from a pipe that never closes must end there.
TEST(DecoderEndTest, EndsWithTheBlockThatHoldsA0x1A) {
    const std::string scripts[] = {
        "\x82\xa0\t\x82\xa2\r\n\x1a\x82\xa4",  // あ	い, then う after the end
        "\xE3\x81\x82\t\xE3\x81\x84\r\n\x1a\xE3\x81\x86",
        utf16Bytes(u"\x3042\t\x3044\r\n\x1a\x3046", false),
        utf16Bytes(u"\x3042\t\x3044\r\n\x1a\x3046", true),
    };
    for (const std::string& script : scripts) {
        Rows rows;
        ScriptDecoder decoder(collectingInto(rows));
        decoder.feed(script);
        EXPECT_TRUE(decoder.ended()) << testing::PrintToString(script);
        EXPECT_EQ(rows, (Rows{{"\x82\xa0", "\x82\xa2"}})) << testing::PrintToString(script);
    }
}

// A byte order mark decides the encoding at once: the rows after it go on
// without waiting for the bytes that judge a script without one.
TEST(DecoderEndTest, AByteOrderMarkDecidesAtOnce) {
    const std::string scripts[] = {
        kBom + "\xE3\x81\x82\t\xE3\x81\x84\r\nx",
        utf16Bytes(u"\x3042\t\x3044\r\nx", false),
        utf16Bytes(u"\x3042\t\x3044\r\nx", true),
    };
    for (const std::string& script : scripts) {
        Rows rows;
        ScriptDecoder decoder(collectingInto(rows));
        for (const char byte : script) decoder.feed(std::string_view(&byte, 1));
        EXPECT_NE(decoder.encoding(), ScriptEncoding::kShiftJis) << testing::PrintToString(script);
        EXPECT_EQ(rows, (Rows{{"\x82\xa0", "\x82\xa2"}})) << testing::PrintToString(script);
    }
}

// Without a mark, the first kStartBytes decide between UTF-16 and the rest:
// once they are in, the rows after them go on, even where the last of them
// is a 0x1A whose next byte would have told whether it ends the script.
TEST(DecoderEndTest, TheFirstBytesDecideOnceTheyAreIn) {
    std::u16string units = u"\x3042\t\x3044\r\n";
    units.resize(kStartBytes / 2 - 1, u'\x3046');
    units += u"\x1A42\r\n\x3048\t\x304A\r\nx";  // 42 1A: the last byte held is 0x1A
    const std::string script = utf16Bytes(units, false).substr(2);
    Rows rows;
    ScriptDecoder decoder(collectingInto(rows));
    for (std::size_t at = 0; at < script.size(); at += 512) decoder.feed(std::string_view(script).substr(at, 512));
    EXPECT_EQ(decoder.encoding(), ScriptEncoding::kUtf16LittleEndian);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.back(), (Rows::value_type{"\x82\xa6", "\x82\xa8"}));
}

// What cannot be read becomes U+FFFD, and is counted: every "&#xFFFD;" in
// the rows, never a byte of a Shift-JIS script, which passes as it is.
TEST(UnreadableTest, CharactersThatCannotBeReadAreCounted) {
    const struct {
        const char* label;
        std::string script;
        Rows rows;
        std::uint64_t unreadable;
    } cases[] = {
        {"a whole UTF-16 script", utf16Form(utf8Form(kExample), false), readerRows(kExample), 0},
        // Judged 7-bit on its first bytes: a byte past 7F further on is no character, and FF no escape
        {"ISO-2022-JP's bytes past 7F beyond the judged bytes",
         "\x1B$B\x24\x22\x1B(B\tx\r\n" + repeated("a\tb\r\n", 14000) + "x\t\xFF\"\xFF\xFF\x80\r\n",
         [] {
             Rows rows{{"\x82\xa0", "x"}};
             rows.insert(rows.end(), 14000, {"a", "b"});
             rows.emplace_back("x", "&#xFFFD;\"&#xFFFD;&#xFFFD;&#xFFFD;");
             return rows;
         }(),
         4},
    };
    for (const auto& c : cases) {
        for (std::size_t blockSize : {0, 1, 2, 3, 5, 7}) {
            const Decoded got = decode(c.script, blockSize);
            EXPECT_EQ(got.rows, c.rows) << c.label << ", block size " << blockSize;
            EXPECT_EQ(got.unreadable, c.unreadable) << c.label << ", block size " << blockSize;
        }
    }
}

// A UTF-16 script and its UTF-8 twin give the rows of the same text written
// in Shift-JIS with its references: the converted bytes go through the
// reader, so its TABs, line ends, NULs and 0x1A, and what cannot be read,
// must come out as if each row's own fields had been converted.
struct Twins {
    std::string littleEndian, bigEndian, utf8;  // each with its byte order mark
    std::string shiftJis;                       // the same text, "&#xFFFD;" for what cannot be read
};

// The text's code units, with a lone surrogate as U+FFFD and, where `oddByte`,
// one byte more at the end, which UTF-16 cannot read and UTF-8 has as 0xFF;
// after a first half, that byte is the start of its second: one character
// that cannot be read.
Twins twins(std::u16string_view units, bool oddByte = false) {
    Twins out{utf16Bytes(units, false), utf16Bytes(units, true), kBom, ""};
    for (const char32_t c : unicode::fromUtf16(units)) appendUtf8(out.utf8, c);
    // The Shift-JIS text has a kana and a sound mark after it composed.
    for (const char32_t c : unicode::composedKana(unicode::fromUtf16(units))) {
        char form[unicode::kLongestReference];
        std::size_t length = cp932::encode(c, form);
        if (length == 0) length = unicode::writeReference(c, form);
        out.shiftJis.append(form, length);
    }
    if (oddByte) {
        out.littleEndian += 'x';
        out.bigEndian += 'x';
        if (units.empty() || !unicode::isHighSurrogate(units.back())) {
            out.utf8 += '\xFF';
            out.shiftJis += "&#xFFFD;";
        }
    }
    return out;
}

std::uint64_t replacementsIn(const Rows& rows) {
    const std::string reference = "&#xFFFD;";
    std::uint64_t count = 0;
    for (const auto& [name, text] : rows) {
        for (const std::string* field : {&name, &text}) {
            for (std::size_t at = field->find(reference); at != std::string::npos;
                 at = field->find(reference, at + 1)) {
                ++count;
            }
        }
    }
    return count;
}

// Checks the three forms at each block size against the Shift-JIS text's rows.
void expectTwinsRead(const Twins& twins, const std::vector<std::size_t>& blockSizes, const std::string& label) {
    const Rows expected = readerRows(twins.shiftJis);
    for (const std::string* script : {&twins.littleEndian, &twins.bigEndian, &twins.utf8}) {
        const char* const form = script == &twins.utf8        ? "UTF-8"
                                 : script == &twins.bigEndian ? "big-endian"
                                                              : "little-endian";
        for (const DecoderPath path : availableDecoderPaths()) {
            for (const std::size_t blockSize : blockSizes) {
                const Decoded got = decode(*script, blockSize, path);
                EXPECT_TRUE(sameRows(got.rows, expected))
                    << label << ", " << form << ", " << decoderPathName(path) << ", block size " << blockSize;
                EXPECT_EQ(got.unreadable, replacementsIn(expected))
                    << label << ", " << form << ", " << decoderPathName(path) << ", block size " << blockSize;
            }
        }
    }
}

TEST(TwinTest, UnicodeFormsGiveTheRowsOfTheShiftJisText) {
    const struct {
        const char* label;
        std::u16string units;
        bool oddByte;
    } cases[] = {
        // Line ends and fields as the reader has them
        {"CR LF, a lone CR and a bare LF", u"\x3042\t\x3044\r\nb\rc\x6F22\nd\r", false},
        {"a later TAB starts the text again", u"\x540D\t\x4E2D\t\x672B\r\n", false},
        {"NUL ends a field", u"\x3042\0x\t\x3044\0y\r\n"s, false},
        {"0x1A ends the script", u"\x3042\t\x3044\r\n\x1A\x3046\t\xD83D\r\n", false},
        {"an empty line and a heading", u"\r\n\x7B2C\x4E00\r\n", false},
        // What cannot be read, and where it counts
        {"a lone high surrogate before TAB, CR, LF and NUL", u"a\xD83D\t\xD83D\r\n\xD83D\n\xD83D\0"s, false},
        {"a lone low surrogate, and two highs before a low", u"\xDE00\t\xD83D\xD83D\xDE00\r\n", false},
        {"a high surrogate last", u"a\t\xD83D", false},
        {"an odd last byte", u"a\t\x3042", true},
        {"an odd last byte after a high surrogate", u"a\t\xD83D", true},
        {"U+FFFD itself", u"\xFFFD\t\xFFFD\r\n", false},
        // U+F8F1 to U+F8F3 are the single bytes FD to FF in Shift-JIS
        {"the characters of the bytes FD to FF beside ones that cannot be read",
         u"\xF8F3\xD800\xF8F3\t\xF8F1\xF8F2\xF8F3\xDC00\r\n\xF8F3", true},
        {"not counted between TABs, after a NUL or after 0x1A",
         u"a\t\xD800\tb\r\nc\0\xD800\td\0\xDFFF\r\n\x1A\xD800"s, false},
        // Characters of every length, with and without a Shift-JIS form
        {"a pair, and characters without a form", u"\xD83D\xDE00\t\x2661\x00E9\x4E02\r\n", false},
        {"one byte in Shift-JIS: half-width katakana and U+0080", u"\xFF71\x0080\t\xFF9F\r\n", false},
        {"two bytes in UTF-8 with a Shift-JIS pair", u"\x03B1\x0416\t\x00A7\r\n", false},
        {"the forms several code points share", u"\x301C\x2016\x2212\x2014\t\xFF5E\x2225\xFF0D\x2015\r\n", false},
        {"nothing but the mark", u"", false},
        // Text typed on a Mac, composed; a sound mark after a TAB, a line end or a NUL composes nothing
        {"kana and sound marks", u"\x30CF\x309A\x30B9\t\x304B\x3099\x3046\x3099\r\n\x3099\x304B\0\x3099\t\x3099"s, false},
    };
    std::vector<std::size_t> blockSizes = {0, 64};
    for (std::size_t size = 1; size <= 16; ++size) blockSizes.push_back(size);
    for (const auto& c : cases) expectTwinsRead(twins(c.units, c.oddByte), blockSizes, c.label);
}

// A decision on thin or conflicting evidence is doubtful, and says so; a
// clear one, or one by a byte order mark, never.
TEST(DoubtTest, SaysWhenTheEncodingMayBeWrong) {
    const std::string joined = repeated(utf8Form(kExample), 3) + kExample;
    const struct {
        const char* label;
        std::string script;
        ScriptEncoding encoding;
        bool doubtful;
    } cases[] = {
        {"Shift-JIS", kExample, ScriptEncoding::kShiftJis, false},
        {"UTF-8", utf8Form(kExample), ScriptEncoding::kUtf8, false},
        {"UTF-16 without the mark", utf16FormWithoutMark(utf8Form(kExample), false),
         ScriptEncoding::kUtf16LittleEndian, false},
        {"EUC-JP", eucForm(kExample), ScriptEncoding::kEucJp, false},
        {"ISO-2022-JP", isoForm(kExample), ScriptEncoding::kIso2022Jp, false},
        {"one kanji in Shift-JIS", "\x88\xea\r\n", ScriptEncoding::kShiftJis, false},
        {"a short UTF-8 line with a stray byte", "\xe3\x81\x82\xe3\x81\x84\x92\r\n", ScriptEncoding::kUtf8, true},
        {"a UTF-8 script with a stray byte", "\x92" + utf8Form(kExample), ScriptEncoding::kUtf8, false},
        {"plain ASCII with terminal escapes", "\x1B[1mbold\x1B[0m\r\n", ScriptEncoding::kShiftJis, false},
        {"two kanji that read well both ways", "A\t\xe8\x87\x92\x6c\n", ScriptEncoding::kShiftJis, true},
        {"UTF-8 files joined with a Shift-JIS one", joined, ScriptEncoding::kUtf8, true},
        {"UTF-32", "\x42\x30\0\0\x09\0\0\0\x44\x30\0\0\x0a\0\0\0"s, ScriptEncoding::kShiftJis, true},
        {"the UTF-8 mark before Shift-JIS", kBom + kExample, ScriptEncoding::kUtf8, false},
    };
    for (const auto& c : cases) {
        for (std::size_t blockSize : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            ScriptDecoder decoder([](const ScriptRow&) {});
            feedInBlocks(c.script, blockSize, [&decoder](std::string_view block) { decoder.feed(block); });
            decoder.finish();
            EXPECT_EQ(decoder.encoding(), c.encoding) << c.label << ", block size " << blockSize;
            EXPECT_EQ(decoder.doubtful(), c.doubtful) << c.label << ", block size " << blockSize;
        }
    }
}

// Files joined, a UTF-8 one three times and a Shift-JIS one: read as UTF-8,
// the Shift-JIS lines' bytes are characters that cannot be read, and counted.
TEST(DoubtTest, JoinedFilesAreReadTheMajoritysWay) {
    Rows rows;
    ScriptDecoder decoder(collectingInto(rows));
    decoder.feed(repeated(utf8Form(kExample), 3) + kExample);
    decoder.finish();
    const Rows example = readerRows(kExample);
    ASSERT_EQ(rows.size(), 4 * example.size());
    EXPECT_EQ(Rows(rows.begin(), rows.begin() + 3 * example.size()), readerRows(repeated(kExample, 3)));
    EXPECT_GT(decoder.unreadable(), 0u);
    EXPECT_EQ(decoder.unreadable(), replacementsIn(Rows(rows.begin() + 3 * example.size(), rows.end())));
}

// A long text of every kind of character, converted a piece at a time: a
// pair, and a character of three UTF-8 bytes, cut where a piece ends.
TEST(TwinTest, LongTextInAnyBlocks) {
    const std::u16string palette[] = {u"\x3042", u"\x30A2", u"\x6F22", u"\x3001", u"a", u"\t", u"\r\n", u"\n", u"\r",
                                      u"\xFF71", u"\x03B1", u"\x00E9", u"\x2661", u"\xD83D\xDE00", u"\xD83D",
                                      u"\xDE00", u"\xFFFD", u"\x0080", u"\x301C", u"\0"s};
    std::u16string units;
    std::uint64_t state = 1;
    while (units.size() < 100 * 1024) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const unsigned pick = static_cast<unsigned>(state >> 33) % 40;
        units += pick < std::size(palette) ? palette[pick] : palette[pick % 4];  // mostly kana and kanji
    }
    // Pieces are 64 KiB of the script after its mark: UTF-8 byte 65535 ends the first, UTF-16 unit 32767.
    // Padded so that an あ takes UTF-8 bytes 65534 to 65536.
    std::size_t utf8Size = 0, at = 0;
    while (utf8Size < 65536 - 40) {
        const bool pair = unicode::isHighSurrogate(units[at]) && unicode::isLowSurrogate(units[at + 1]);
        std::string character;
        for (const char32_t c : unicode::fromUtf16(std::u16string_view(units).substr(at, pair ? 2 : 1))) {
            appendUtf8(character, c);
        }
        utf8Size += character.size();
        at += pair ? 2 : 1;
    }
    units.insert(at, std::u16string(65534 - utf8Size, u'a') + u"\x3042");
    ASSERT_LT(at, 32767u);  // the pairs below leave the UTF-8 bytes before it as they are
    units.replace(32767, 2, u"\xD83D\xDE00");
    units.replace(2 * 32768 - 1, 2, u"\xD83D\xDE00");
    const Twins forms = twins(units);
    ASSERT_EQ(forms.utf8.substr(kBom.size() + 65534, 3), "\xE3\x81\x82");
    expectTwinsRead(forms, {0, 1, 2, 3, 4095, 65535, 65536, 65537, kScriptBlockSize}, "long text");
}

// Every path gives the scalar loop's rows (decoder_kernels.h). The vector
// kernels take 16 bytes a window, and 48 in a run of kana and kanji, and only
// where some 64 bytes follow in the block: each case is put between long runs
// of kana, at every offset into the windows and the runs, twice (the first
// time its characters are new to the decoder's table, the second not), and
// fed whole and in blocks that cut it anywhere.

// The text twice with `offset` units of ASCII before it, between runs of
// kana, and the text as UTF-8 bytes in the same place (`utf8`, for bytes
// that are no UTF-16).
const std::u16string kKanaRun = u"\x3042\x30A2\x6F22\x3044\x30A4\x5B57\x3046\x30A6"  // あア漢いイ字うウ
                                u"\x3042\x30A2\x6F22\x3044\x30A4\x5B57\x3046\x30A6";

std::string asUtf8(std::u16string_view units) {
    std::string out;
    for (const char32_t c : unicode::fromUtf16(units)) appendUtf8(out, c);
    return out;
}

std::u16string amidKana(std::u16string_view text, std::size_t offset) {
    const std::u16string run(kKanaRun);
    return std::u16string(offset, u'x') + u"\t" + run + run + std::u16string(text) + run + std::u16string(text) +
           u"\r\n" + run + u"\t" + run + u"\r\n" + run;
}

std::string amidKana(const std::string& utf8, std::size_t offset) {
    const std::string run = asUtf8(kKanaRun);
    return std::string(offset, 'x') + "\t" + run + run + utf8 + run + utf8 + "\r\n" + run + "\t" + run + "\r\n" + run;
}

void expectEveryPathAsScalar(const std::string& script, const std::string& label) {
    for (const std::size_t blockSize : {script.size() + 1, std::size_t{77}, std::size_t{130}, std::size_t{333}}) {
        const Decoded scalar = decode(script, blockSize, DecoderPath::kScalar);
        for (const DecoderPath path : availableDecoderPaths()) {
            EXPECT_TRUE(decode(script, blockSize, path) == scalar)
                << label << ", " << decoderPathName(path) << ", block size " << blockSize;
        }
    }
}

TEST(DecoderPathTest, EveryPathGivesTheScalarRows) {
    // UTF-8 that is not characters of three bytes with a Shift-JIS pair, amid kana.
    const std::string utf8Cases[] = {
        "\xE0\x80\xAF",          // overlong slash
        "\xE0\x9F\xBF",          // overlong U+07FF
        "\xC0\x80\xC1\xBF",      // overlong NUL, and two bytes for one
        "\xED\xA0\x80\xED\xBF\xBF",  // surrogates
        "\xF4\x90\x80\x80",      // past U+10FFFF
        "\xF0\x9F\x98\x80",      // U+1F600, four bytes, no Shift-JIS form
        "\xE3\x81\t",            // cut by a TAB
        "\xE3\x81\xE3\x81\x82",  // cut by the next character
        "\xE3\x81\x82\x81\x81",  // continuation bytes after a character
        "\x80\xBF\xFF\xFE",      // bytes that begin nothing
        "\x83\x81\x82",          // continuation bytes that an E3 before would make あ
        "\xE0\x00\x00"s,         // a lead whose look-up index is 0 where the NULs fall in the next window
        "\xF3\x81\x82\x83",      // four bytes whose first three read as あ if F were E
        "\xE2\x99\xA1\xEF\xBF\xBF",  // ♡ and U+FFFF: three bytes, no Shift-JIS form
        "\xEF\xBD\xB1\xEF\xBE\x9F",  // half-width katakana: three bytes, one in Shift-JIS
        "\xEF\xA3\xB3\xEE\x80\x80",  // U+F8F3 (the byte FF) and U+E000 (a user-defined pair)
        "\xE3\x81\x8B\xE3\x82\x99",  // か and a sound mark: が
        "\xCE\xB1\xC2\xA7",      // α and §: two bytes with a pair
        "\xE3\x80\x9C\xE2\x88\x92",  // 〜 and − (U+301C, U+2212), which share forms
        repeated("\xD0\xA1\xD1\x86\xD0\xB5\xD0\xBD\xD0\xB0 ", 60),  // "Сцена ": a long stretch no kernel takes
    };
    for (const std::string& bad : utf8Cases) {
        for (std::size_t offset = 0; offset < 48; ++offset) {
            expectEveryPathAsScalar(kBom + amidKana(bad, offset),
                                    "UTF-8 " + testing::PrintToString(bad) + ", offset " + std::to_string(offset));
        }
    }
    // The file's cases with the UTF-8 mark, each after lines of kana at every offset.
    for (const ScriptCase& c : scriptCases()) {
        if (c.script.rfind(kBom, 0) != 0) continue;
        for (std::size_t offset = 0; offset < 48; ++offset) {
            std::string script = kBom + amidKana(std::string(), offset) + "\r\n" + c.script.substr(kBom.size());
            script += script.substr(kBom.size());
            expectEveryPathAsScalar(script, c.label + ", offset " + std::to_string(offset));
        }
    }
    // UTF-16: lone surrogates, characters without a Shift-JIS form or with one of one byte, in both orders.
    const std::u16string utf16Cases[] = {
        u"\xD83D", u"\xDE00", u"\xDE00\xD83D", u"\xD83D\xDE00", u"\x2661\xFFFF", u"\xFF71\x0080",
        u"\x03B1\x00A7", u"\xF8F3\xE000", u"\x304B\x3099", u"a\0b"s, u"\x1A\x90",
    };
    for (const std::u16string& units : utf16Cases) {
        for (std::size_t offset = 0; offset < 24; ++offset) {
            const std::u16string text = amidKana(units, offset);
            for (const bool bigEndian : {false, true}) {
                expectEveryPathAsScalar(utf16Bytes(text, bigEndian),
                                        std::string(bigEndian ? "big" : "little") + "-endian case " +
                                            std::to_string(&units - utf16Cases) + ", offset " + std::to_string(offset));
            }
        }
    }
}

// The page from a script saved as UTF-8 is the page from the same script in
// Shift-JIS, to the byte.
std::string page(std::string_view script, std::size_t blockSize) {
    std::string out;
    Converter converter({"page.htm", {}}, [&out](std::string_view block) {
        out += block;
        return true;
    });
    feedInBlocks(script, blockSize, [&converter](std::string_view block) { converter.feed(block); });
    EXPECT_TRUE(converter.finish());
    return out;
}

TEST(DecoderPageTest, UnicodeScriptGivesTheShiftJisPage) {
    for (const std::string& shiftJis : {kExample, generated(7, 1024 * 1024)}) {
        const std::string expected = page(shiftJis, kScriptBlockSize);
        for (const std::string& script : {utf8Form(shiftJis), kBom + utf8Form(shiftJis),
                                          utf16Form(utf8Form(shiftJis), false), utf16Form(utf8Form(shiftJis), true)}) {
            for (std::size_t blockSize : {std::size_t{1000}, kScriptBlockSize}) {
                // Not EXPECT_EQ: a failure would print two pages of a megabyte.
                EXPECT_TRUE(page(script, blockSize) == expected)
                    << shiftJis.size() << " bytes, block size " << blockSize
                    << ", starting " << static_cast<int>(static_cast<unsigned char>(script[0]));
            }
        }
    }
}

}  // namespace
}  // namespace taletab
