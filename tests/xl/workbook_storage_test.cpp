// The workbook's texts and row properties, kept in shared blocks rather than one
// allocation each: what is stored is found again after the blocks grew, in any order.
#include "xl/core/workbook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WorkbookStrings, EachTextKeptOnceAndFoundAgainAfterThePoolGrew)
{
    xl::Workbook wb;
    EXPECT_EQ(wb.addString(""), 0u);
    // Texts sharing long beginnings, short ones and Cyrillic, well past several growths.
    std::vector<std::string> texts;
    for (int i = 0; i < 5000; ++i)
        texts.push_back(i % 3 ? "Приходи от продажби на услуги, ред " + std::to_string(i) : std::to_string(i));
    std::vector<uint32_t> indices;
    for (const std::string &t : texts)
        indices.push_back(wb.addString(t));
    EXPECT_EQ(wb.stringCount(), texts.size() + 1);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(indices[i], i + 1);
        EXPECT_EQ(wb.addString(texts[i]), indices[i]);
        EXPECT_EQ(wb.string(indices[i]), texts[i]);
    }
    EXPECT_EQ(wb.addString(""), 0u);
    EXPECT_EQ(wb.stringCount(), texts.size() + 1);
    // a part of a kept text, added from the pool's own storage
    const uint32_t part = wb.addString(wb.string(indices[1]).substr(0, 10));
    EXPECT_EQ(wb.string(part), texts[1].substr(0, 10));
    EXPECT_THROW((void)wb.string(static_cast<uint32_t>(wb.stringCount())), std::out_of_range);
}

TEST(WorkbookRows, PropertiesKeptWhateverTheOrderRowsComeIn)
{
    xl::Sheet s("Лист1");
    const std::vector<int32_t> rows{xl::kMaxRows - 1, 300, 0, 255, 256, 63, 64, 70000, 1};
    for (const int32_t r : rows)
        s.rowInfo[r].height = r + 0.5;
    s.rowInfo[300].hidden = true; // a row met again keeps what it had
    EXPECT_EQ(s.rowInfo.size(), rows.size());
    std::vector<int32_t> walked;
    for (int32_t r = s.rowInfo.next(0); r < xl::kMaxRows; r = s.rowInfo.next(r + 1)) {
        walked.push_back(r);
        EXPECT_EQ(s.rowInfo.find(r)->height, r + 0.5);
    }
    EXPECT_EQ(walked, (std::vector<int32_t>{0, 1, 63, 64, 255, 256, 300, 70000, xl::kMaxRows - 1}));
    EXPECT_TRUE(s.rowInfo.find(300)->hidden);
    EXPECT_EQ(s.rowInfo.find(2), nullptr);
    EXPECT_EQ(s.rowInfo.find(-1), nullptr);
    EXPECT_EQ(s.rowInfo.find(xl::kMaxRows), nullptr);
    EXPECT_EQ(s.rowInfo.next(301), 70000);
    EXPECT_EQ(xl::RowInfoMap().next(0), xl::kMaxRows);
}

} // namespace
