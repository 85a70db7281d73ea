/*
 * Tests the page writer on its own: the exact bytes of an empty page, a page's size as head plus
 * rows plus foot from the shared size constants, fields copied into their slots unchanged, CR LF
 * line ends, a failing sink getting no further blocks, and rows reaching the sink in order.
 */
#include "page_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feeding.h"
#include "page_sizes.h"

namespace taletab {
namespace {

using namespace testing_support;

struct Row {
    std::string name;
    std::string text;
};

// The page for a title and rows, as the sink receives it.
std::string page(const std::string& title, const std::vector<Row>& rows) {
    std::string out;
    // The sink appends each block as it is handed over and reports success, so out is the page in
    // the order the writer sends it.
    PageWriter writer([&out](PageBuffer& buffer, std::size_t size) {
        out.append(buffer.get(), size);
        return true;
    });
    writer.writeHead(title);
    for (const Row& row : rows) writer.writeRow(row.name, row.text);
    writer.writeFoot();
    EXPECT_TRUE(writer.finish());
    return out;
}

TEST(PageWriterTest, EmptyScriptGivesHeadAndFootExactly) {
    const std::string expected = readFile(TALETAB_TEST_DATA "/empty_page.htm");
    // The stored page's size is pinned first, so a changed fixture shows up here rather than as a
    // mismatch of contents.
    ASSERT_EQ(expected.size(), 395u);
    EXPECT_EQ(page("permoa.htm", {}), expected);
}

TEST(PageWriterTest, SizesAreHeadPlusRowsPlusFoot) {
    const struct {
        std::string title;
        std::vector<Row> rows;
    } cases[] = {
        {"", {}},
        {"t", {{"", ""}}},
        {"dir/sub/page.htm", {{"name", "text"}, {"", "\x81\x40"}, {"a", ""}}},
        {"x", {{std::string(300000, 'n'), std::string(200000, 't')}, {"b", "c"}}},
    };
    for (const auto& c : cases) {
        // Only the fields' lengths are added to the constants, so any byte escaped, added or
        // dropped changes the size.
        std::size_t expected = kHeadBytesBesideTitle + c.title.size() + kFootBytes;
        for (const Row& row : c.rows) expected += kRowBytesBesideFields + row.name.size() + row.text.size();
        EXPECT_EQ(page(c.title, c.rows).size(), expected) << "title " << c.title;
    }
}

TEST(PageWriterTest, FieldsStandInTheirSlotsUnchanged) {
    const std::string title = "a<b>&\"c\"/d.htm";
    // Markup characters and Shift-JIS pairs ending in the byte 0x5C go in as they are: the writer
    // escapes and alters nothing.
    const std::string name = "<i>\x83\x5c&amp;</i>";
    const std::string text = "\"q\" & <br>\x95\x5c";
    const std::string out = page(title, {{name, text}});
    EXPECT_NE(out.find("\t<title>" + title + "</title>\r\n"), std::string::npos);
    EXPECT_NE(out.find("\t\t<tr>\r\n\t\t\t<td align=\"right\" valign=\"top\" nowrap><b>" + name +
                       "</b></td>\r\n\t\t\t<td valign=\"top\">" + text + "</td>\r\n\t\t</tr>\r\n"),
              std::string::npos);
}

TEST(PageWriterTest, EveryLineEndsInCrLf) {
    const std::string out = page("p.htm", {{"n", "t"}, {"", ""}});
    // An LF must follow a CR and a CR precede an LF, so no bare line end of either kind gets out.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\n') {
            EXPECT_TRUE(i > 0 && out[i - 1] == '\r') << "LF at " << i;
        } else if (out[i] == '\r') {
            EXPECT_TRUE(i + 1 < out.size() && out[i + 1] == '\n') << "CR at " << i;
        }
    }
    EXPECT_EQ(out.substr(out.size() - 9), "</html>\r\n");
}

TEST(PageWriterTest, ALineEndInTheTitleGoesOutAsCrLf) {
    // A bare LF inside the title goes out as CR LF, like every other line end.
    EXPECT_NE(page("a\nb", {}).find("<title>a\r\nb</title>"), std::string::npos);
}

TEST(PageWriterTest, AFailedBlockIsReportedAndNothingFollowsIt) {
    int calls = 0;
    PageWriter writer([&calls](PageBuffer&, std::size_t) {
        ++calls;
        return false;
    });
    writer.writeHead("p.htm");
    // Rows enough to fill the buffer several times over, one of them larger than it.
    for (int i = 0; i < 20000; ++i) writer.writeRow("name", "text");
    // These rows would reach the sink many times over; a count of 1 shows that the writer stops
    // calling it after the first false.
    writer.writeRow(std::string(600000, 'n'), "t");
    writer.writeFoot();
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(calls, 1);
}

TEST(PageWriterTest, BlocksReachTheSinkInOrder) {
    std::vector<Row> rows;
    for (int i = 0; i < 5000; ++i) rows.push_back({"n" + std::to_string(i), std::string(i % 300, 'x')});
    rows.push_back({std::string(400000, 'L'), "end"});
    const std::string out = page("p", rows);
    std::size_t at = 0;
    for (const Row& row : rows) {
        // Each name is searched for after the one before it, so the rows, spread over many blocks,
        // must arrive in their order.
        at = out.find("<b>" + row.name + "</b>", at);
        ASSERT_NE(at, std::string::npos) << row.name.substr(0, 10);
    }
}

}  // namespace
}  // namespace taletab
