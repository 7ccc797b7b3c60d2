// Formulas as long as a spreadsheet allows, built so that their trees are as deep as
// the text permits, must parse, print, move, evaluate, recalculate and save on a thread
// whose stack is only 1 MiB (a worker thread's stack can be that small). A stack
// overflow ends the test program, so a fault shows as a crash of this test.

#include "xl/xls/biff_formula_encode.h"
#include "xl/formula/formula.h"
#include "xl/facade/io.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <optional>

namespace {

void runOnSmallStack(const std::function<void()> &work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1024 * 1024);
    pthread_t thread;
    auto body = [](void *argument) -> void * {
        (*static_cast<const std::function<void()> *>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()> *>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// `head` followed by `link` repeated until the text reaches the spreadsheet's 8,192
// characters, then `tail`.
std::string longest(std::string head, const std::string &link, const std::string &tail = {})
{
    while (head.size() + link.size() + tail.size() <= 8192)
        head += link;
    return head + tail;
}

TEST(FormulaDepth, LongestChainsAreSafeOnASmallStack)
{
    const struct {
        std::string text;
        std::optional<xl::Value> expected; // nullopt: only no crash
    } cases[] = {
        {longest("1", "+1"), xl::Value::num(4096)},
        {longest("1", "-1"), xl::Value::num(-4094)},
        {longest("2", "^1"), xl::Value::num(2)},
        {longest("1", "&\"\""), xl::Value::str("1")},
        {longest("1", "=1"), std::nullopt},
        {longest("1", "%"), std::nullopt},
        {longest("A1", ":A1"), xl::Value::num(3)},
        {longest("A1", " A1"), xl::Value::num(3)},
        {longest("SUM((A1", ",A1", "))"), std::nullopt},
        {longest("-", "-", "1"), std::nullopt},
        {longest("", "(", "1"), std::nullopt},
        {longest("", "SUM(", "1"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        runOnSmallStack([&] {
            const xl::ParseResult parsed = xl::parseFormula(c.text);
            if (parsed.ok()) {
                const std::string printed = xl::formulaToText(*parsed.node);
                EXPECT_EQ(xl::shiftFormula(printed, 1, 1).empty(), false);
            }
            xl::Workbook wb;
            wb.addSheet("S");
            wb.setValue(0, 0, 0, xl::Value::num(3));
            if (c.expected) {
                EXPECT_EQ(xl::evaluateFormula(wb, 0, c.text, {5, 5}), *c.expected);
            }
            wb.setFormula(0, 5, 5, c.text);
            xl::recalculate(wb);
            xl::writeXlsx(wb);
            (void)xl::writeBiff8(wb);
        });
    }
}

} // namespace
