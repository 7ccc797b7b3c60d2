#include "alt_fixtures.h"

using namespace enginetest;
using model::SheetKind;

namespace altfixtures {

model::PeriodSettings idranfSettings()
{
    model::PeriodSettings s = testSettings();
    for (auto [kind, name] : {std::pair{SheetKind::RATB, kRA}, {SheetKind::DESTB, kDES}, {SheetKind::DMPTB, kDMP}}) {
        s.sheet(kind).use = true;
        s.sheet(kind).range = {14, 15, 16, 20};
        s.setSheetName(kind, name);
    }
    return s;
}

BookPlan idranfTemplate(const QString &path)
{
    BookPlan book = templatePlan(path);
    book.sheet(kTB).set(18, 1, QStringLiteral(" 1015 "));
    book.sheet(kTB).set(19, 1, QStringLiteral("12A4"));
    const std::vector<std::pair<QString, QStringList>> funds = {
        {kNF, {QStringLiteral("1011"), QStringLiteral("1012"), QStringLiteral("1011")}},
        {kRA, {QStringLiteral("1012"), QStringLiteral("1013")}},
        {kDES, {QStringLiteral("1011")}},
        {kDMP, {QStringLiteral("12 4"), QStringLiteral("1014")}},
    };
    for (const auto &[sheet, codes] : funds) {
        for (int k = 0; k < codes.size(); ++k)
            book.sheet(sheet).set(14 + k, 1, codes[k]);
        if (sheet != kNF)
            book.sheet(sheet).unlock(14, 15, 16, 20);
    }
    return book;
}

BookPlan idranfReport(const QString &path, const QString &format, const QString &org, double raOf1012)
{
    BookPlan book = reportPlan(path, format, org);
    SheetPlan &tb = book.sheet(kTB);
    tb.set(14, 22, 100);
    tb.set(14, 27, 7.25);
    tb.set(15, 25, 12.5);
    tb.set(17, 26, 3);
    tb.set(13, 22, 111);
    book.sheet(kNF).set(14, 15, 60);
    book.sheet(kNF).set(14, 20, 7.25);
    book.sheet(kNF).set(15, 18, 2.5);
    book.sheet(kNF).set(16, 15, 999); // the second 1011 row is not the account's
    book.sheet(kNF).set(13, 15, 11);
    book.sheet(kRA).set(14, 18, raOf1012);
    book.sheet(kDES).set(14, 15, 40);
    book.sheet(kDES).set(13, 15, 40);
    book.sheet(kDMP).set(15, 19, 3);
    book.sheet(kDMP).set(13, 19, 0.5);
    return book;
}

} // namespace altfixtures
