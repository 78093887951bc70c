// The rows of a list: both ends in constant time, the tag, UTF-8 remembered, large rows.
#include "rows/RowStore.h"

#include <gtest/gtest.h>

namespace tovrelin {
namespace {

// Copies each row's bytes into a string, so the whole list can be compared in one go and a failure
// prints every row.
std::vector<std::string> All(const RowStore& rows)
{
    std::vector<std::string> all;
    for (std::size_t i = 0; i < rows.Size(); ++i)
        all.emplace_back(rows.Text(i));
    return all;
}

TEST(RowStore, AddsAtBothEndsAndErasesAnywhere)
{
    RowStore rows;
    rows.PushBack("b");
    rows.PushFront("a");
    rows.PushBack("");
    rows.PushBack("d");
    EXPECT_EQ(All(rows), (std::vector<std::string>{"a", "b", "", "d"}));
    rows.Erase(1);
    EXPECT_EQ(All(rows), (std::vector<std::string>{"a", "", "d"}));
    rows.Erase(0);
    // After the erase at 0 the rows are "" and "d", so index 1 is now "d"; the empty row left over
    // still counts as a row.
    rows.Erase(1);
    EXPECT_EQ(All(rows), std::vector<std::string>{""});
    rows.Clear();
    EXPECT_TRUE(rows.Empty());
}

TEST(RowStore, MoveShiftsTheRowsBetween)
{
    RowStore rows;
    for (const char* t : {"0", "1", "2", "3"})
        rows.PushBack(t);
    // The second index is where the row stands afterwards: "0" leaves the front, the other three
    // shift down by one, and it lands at index 3.
    rows.Move(0, 3);
    EXPECT_EQ(All(rows), (std::vector<std::string>{"1", "2", "3", "0"}));
    rows.Move(3, 1);
    EXPECT_EQ(All(rows), (std::vector<std::string>{"1", "0", "2", "3"}));
}

TEST(RowStore, KeepsBytesTagAndUtf8)
{
    RowStore rows;
    // The length is given because the NUL would otherwise end the text after one byte; 0xFF cannot
    // occur in UTF-8.
    const std::string bytes("a\0b\xFF", 4);
    rows.PushBack(bytes);
    rows.PushBack("\xD0\x90");
    EXPECT_EQ(rows.Text(0), bytes);
    EXPECT_FALSE(rows.IsUtf8(0));
    EXPECT_TRUE(rows.IsUtf8(1));
    rows.SetTag(0, 0xABCDEF01u);
    EXPECT_EQ(rows.Tag(0), 0xABCDEF01u);
    EXPECT_EQ(rows.Tag(1), 0u);
}

TEST(RowStore, LargeRowKeepsItsWholeSize)
{
    RowStore rows;
    const std::string big((1u << 30) + 3, 'x'); // past the short header's size field
    rows.PushFront(big);
    // This has to stop the test on a wrong size, since the substr below counts back from the end.
    ASSERT_EQ(rows.Text(0).size(), big.size());
    EXPECT_EQ(rows.Text(0).substr(rows.Text(0).size() - 3), "xxx");
    EXPECT_TRUE(rows.IsUtf8(0));
}

} // namespace
} // namespace tovrelin
