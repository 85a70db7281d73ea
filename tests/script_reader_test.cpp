#include "script_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "feeding.h"
#include "script_cases.h"

namespace taletab {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

const std::string kFiller = "\x81\x40";  // "　"

struct ReaderCase {
    std::string label;
    std::string input;
    Rows rows;
};

void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.label; }

// Feeds the input in blocks of the given size (0: whole) and collects the rows.
Rows readRows(const std::string& input, std::size_t blockSize = 0) {
    Rows rows;
    ScriptReader reader([&rows](const ScriptRow& row) {
        rows.emplace_back(std::string(row.name), std::string(row.text));
    });
    testing_support::feedInBlocks(input, blockSize, [&reader](std::string_view block) { reader.feed(block); });
    reader.finish();
    return rows;
}

const std::string kLongName(5000, 'n');
const std::string kLongText(300000, 't');

// The cases of the script cases' file that are read as Shift-JIS, byte for
// byte, and those too long to write there.
std::vector<ReaderCase> readerCases() {
    std::vector<ReaderCase> cases;
    for (const testing_support::ScriptCase& c : testing_support::scriptCases()) {
        if (c.encoding == ScriptEncoding::kShiftJis) cases.push_back({c.label, c.script, c.rows});
    }
    // No length limit
    cases.push_back({"long name and text kept whole", kLongName + "\t" + kLongText + "\r\n", {{kLongName, kLongText}}});
    cases.push_back({"long unterminated heading kept whole", kLongText, {{kLongText, kFiller}}});
    return cases;
}

class ReaderTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTest, ReadsTheExpectedRows) {
    EXPECT_EQ(readRows(GetParam().input), GetParam().rows);
}

// A CR LF, a TAB or a line split between blocks must not change the rows.
TEST_P(ReaderTest, RowsDoNotDependOnBlockSize) {
    for (std::size_t blockSize : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 64, 4096}) {
        EXPECT_EQ(readRows(GetParam().input, blockSize), GetParam().rows) << "block size " << blockSize;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderTest, testing::ValuesIn(readerCases()),
                         [](const testing::TestParamInfo<ReaderCase>& param) {
                             std::string name;
                             for (const char c : param.param.label) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The rows of a script of TABs, CRs, LFs and other bytes, by the format's rules
// applied line by line: the model the reader's scanning must agree with.
Rows modelRows(const std::string& input) {
    Rows rows;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t lf = input.find('\n', start);
        const bool ended = lf != std::string::npos;
        std::string line = input.substr(start, ended ? lf - start : std::string::npos);
        if (ended && !line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find('\t');
        if (first == std::string::npos) {
            rows.emplace_back(line, kFiller);
        } else {
            rows.emplace_back(line.substr(0, first), line.substr(line.rfind('\t') + 1));
        }
        start = ended ? lf + 1 : input.size();
    }
    return rows;
}

// TABs and LFs at every distance from each other and from the scanner's
// steps, with blocks cut at every offset; among them 0x08 and 0x0B, the bytes
// that one compare cannot tell from TAB and LF.
TEST(ReaderTest, RowsDoNotDependOnWhereTabsAndLineEndsFall) {
    std::string input;
    unsigned state = 12345;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245u + 12345u;
        const unsigned pick = (state >> 16) % 16;
        input += pick < 2 ? '\n' : pick < 4 ? '\t' : pick == 4 ? '\r' : pick == 5 ? '\x08' : pick == 6 ? '\x0b'
               : static_cast<char>('a' + pick);
    }
    const Rows expected = modelRows(input);
    ASSERT_GT(expected.size(), 300u);
    for (std::size_t blockSize = 1; blockSize <= 140; ++blockSize) {
        EXPECT_EQ(readRows(input, blockSize), expected) << "block size " << blockSize;
    }
    EXPECT_EQ(readRows(input), expected);
}

TEST(ReaderTest, NothingAfterFinishOrAfter0x1ACounts) {
    Rows rows;
    ScriptReader reader([&rows](const ScriptRow& row) {
        rows.emplace_back(std::string(row.name), std::string(row.text));
    });
    reader.feed("a\tb\nc\x1a");
    reader.feed("d\te\n");
    reader.finish();
    EXPECT_EQ(rows, (Rows{{"a", "b"}, {"c", kFiller}}));
}

}  // namespace
}  // namespace taletab
