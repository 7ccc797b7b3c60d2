#include "model/layout.h"

#include <gtest/gtest.h>

using namespace model;

TEST(ReportLayout, CodeForms)
{
    struct Case {
        const char *text;
        CodeForm form;
        std::optional<QString> code;
    } cases[] = {
        {"1011", CodeForm::Account, QString("1011")},
        {"  1011\t", CodeForm::Account, QString("1011")},
        {"101", CodeForm::Account, std::nullopt},
        {"10A1", CodeForm::Account, std::nullopt},
        {"10111", CodeForm::Account, std::nullopt},
        {"", CodeForm::Account, std::nullopt},
        {"12", CodeForm::Number, QString("0012")},
        {"7", CodeForm::Number, QString("0007")},
        {"0120", CodeForm::Number, QString("0120")},
        {"12345", CodeForm::Number, std::nullopt},
        {"1a", CodeForm::Number, std::nullopt},
        {"", CodeForm::Number, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(codeOfText(QString::fromUtf8(c.text), c.form), c.code) << c.text;
}
