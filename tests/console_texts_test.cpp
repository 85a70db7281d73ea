/*
 * Checks that the banner notice opens with five TABs and the blue-text escape and closes with two
 * LFs.
 */
#include "console_texts.h"

#include <gtest/gtest.h>

namespace taletab {
namespace {

TEST(ConsoleTextsTest, BannerNoticeIsFiveTabsBlueTextAndTwoLineFeeds) {
    const std::string_view notice = texts::kBannerNotice;
    EXPECT_EQ(notice.substr(0, 10), "\t\t\t\t\t\x1b[34m");
    EXPECT_EQ(notice.substr(notice.size() - 2), "\n\n");
}

}  // namespace
}  // namespace taletab
