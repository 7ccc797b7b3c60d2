// The catalogue of the program's own errors: every fault has its own text with all its
// details and its place filled in, and any exception turns into a text the user can read.

#include "model/error.h"

#include "xl/core/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <set>
#include <stdexcept>

namespace {

bool hasCyrillic(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x400 && c.unicode() < 0x500; });
}

// A wrongly numbered placeholder shows as "%3" in every message built from it; two
// faults with one text cannot be told apart by the user.
TEST(ModelErrorCatalogue, EveryFaultHasItsOwnTextWithItsDetailsAndPlaceFilledIn)
{
    const QStringList details = {"д1", "д2", "д3", "д4", "д5", "д6", "д7", "д8", "д9"};
    const model::ErrorPlace place{.file = "Община Русе.xls", .sheet = "Лист1", .cell = "B7", .line = 3, .column = 5, .offset = 12};
    std::set<QString> texts;
    for (uint16_t i = 0; i < static_cast<uint16_t>(model::Fault::Count); ++i) {
        const auto fault = static_cast<model::Fault>(i);
        const QString bare = model::errorText(fault);
        EXPECT_TRUE(texts.insert(bare).second) << i << " repeats: " << bare.toStdString();
        // The English texts are the system's own for a settings key it cannot write and the
        // remote-support window's two; a rule's failed part is joined to its reason by a
        // dash alone.
        const bool mayBeEnglish = fault == model::Fault::SettingsNotWritten
                                  || fault == model::Fault::RemoteSupportQuestion
                                  || fault == model::Fault::RemoteSupportNotStarted
                                  || fault == model::Fault::ComparisonRulePartFailed;
        EXPECT_TRUE(mayBeEnglish || hasCyrillic(bare)) << i << ": " << bare.toStdString();

        const model::Error e(fault, details, place);
        const QString text = e.message();
        EXPECT_FALSE(text.contains(u'%')) << i << ": " << text.toStdString();
        EXPECT_TRUE(text.contains("Община Русе.xls")) << i << ": " << text.toStdString();
        EXPECT_TRUE(text.contains("(лист \"Лист1\", клетка B7, ред 3, колона 5, позиция 12)")) << i << ": " << text.toStdString();
        EXPECT_EQ(QString::fromStdString(e.what()), text);
        EXPECT_EQ(e.fault(), fault);
    }
}

TEST(ModelErrorCatalogue, TheFileIsNamedOnceAndAClosingFullStopStaysLast)
{
    struct Case {
        model::Fault fault;
        QStringList details;
        model::ErrorPlace place;
        QString expected;
    } const cases[] = {
        {model::Fault::FileNotWritten, {}, {.file = "/tmp/a.xml"}, "Файлът /tmp/a.xml не може да бъде записан."},
        {model::Fault::FileNotFound, {}, {.file = "/tmp/b.xls"}, "Не е намерен файл:\r\n/tmp/b.xls"},
        {model::Fault::SettingsNotWritten, {}, {.file = "/tmp/ns.ini"}, "Unable to write to /tmp/ns.ini"},
        {model::Fault::EncodingMissing, {"Windows-1251"}, {.file = "x.dat", .line = 4},
         "Файл x.dat: Липсва кодировка Windows-1251 (ред 4)"},
        {model::Fault::FileNotRead, {}, {.file = "c.xml", .offset = 9}, "Файлът c.xml не може да бъде прочетен (позиция 9)."},
        // a place inside the sentence, where the text marks it, and none when there is none
        {model::Fault::XmlInvalid, {"unexpected end of data"}, {.file = "r.xml", .offset = 41},
         "Грешка в файл r.xml (позиция 41): unexpected end of data"},
        {model::Fault::XmlInvalid, {"unexpected end of data"}, {.file = "r.xml"}, "Грешка в файл r.xml: unexpected end of data"},
        {model::Fault::PresetsNotRead, {"no document element found"}, {.file = "p.xml", .offset = 0},
         "Файлът p.xml не може да бъде прочетен: no document element found (позиция 0). Профилите няма да бъдат записани в него."},
        {model::Fault::TemplatesListInvalidXml, {"няма нито един елемент (No document element found)"}, {.line = 2, .column = 7},
         "Списъкът с настройки не е валиден XML (ред 2, колона 7): няма нито един елемент (No document element found)."},
        // a detail that holds a placeholder of its own is kept as it is
        {model::Fault::RegularExpressionInvalid, {"Данни 1", "(%2", "липсва „)“"}, {},
         "Данни 1: регулярният израз „(%2“ е грешен: липсва „)“."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(model::errorText(c.fault, c.details, c.place), c.expected);
}

TEST(ModelErrorCatalogue, AnyExceptionBecomesTheUsersText)
{
    const auto textOf = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return model::exceptionText();
        }
        return QStringLiteral("nothing thrown");
    };
    const xl::Error engine(xl::Problem::FileNotFound, {}, {.file = "липсващ.xls"});
    EXPECT_EQ(textOf([] { throw model::Error(model::Fault::FileNotRead, {}, {.file = "a.xls"}); }),
              "Файлът a.xls не може да бъде прочетен.");
    EXPECT_EQ(textOf([&] { throw engine; }), QString::fromStdString(engine.what()));
    EXPECT_EQ(textOf([] { throw std::logic_error("vector::at"); }), "Неочаквана грешка: vector::at");
    EXPECT_EQ(textOf([] { throw std::runtime_error(""); }), "Неочаквана грешка.");
    EXPECT_EQ(textOf([] { throw 42; }), "Неочаквана грешка.");
    EXPECT_EQ(model::exceptionText(nullptr), "Неочаквана грешка.");
}

// A failure that names the file it could not write is told as it is; any other is the
// reason in the catalogue's sentence that names the file, so the file is named once.
TEST(ModelErrorCatalogue, AFileNotWrittenIsNamedOnce)
{
    const QString file = QStringLiteral("/out/Сборен.xls");
    const auto textOf = [&file](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return model::notWrittenText(file);
        }
        return QStringLiteral("nothing thrown");
    };
    const xl::Error saving(xl::Problem::DiskFull, {}, {.file = file.toStdString()});
    const xl::Error other(xl::Problem::FileNotFound, {}, {.file = "/in/бланка.xls"});
    EXPECT_EQ(textOf([&] { throw saving; }), QString::fromStdString(saving.what()));
    EXPECT_EQ(textOf([&] { throw model::Error(model::Fault::FileNotWrittenDiskFull, {}, {.file = "/out//Сборен.xls"}); }),
              "Файлът /out//Сборен.xls не може да бъде записан: дискът е пълен.");
    EXPECT_EQ(textOf([&] { throw other; }),
              "Файлът /out/Сборен.xls не може да бъде записан: " + QString::fromStdString(other.what()));
    EXPECT_EQ(textOf([] { throw std::bad_alloc(); }),
              "Файлът /out/Сборен.xls не може да бъде записан: Програмата няма достатъчно памет за тази стъпка.");
    EXPECT_EQ(model::notWrittenText(file, nullptr), "Файлът /out/Сборен.xls не може да бъде записан: Неочаквана грешка.");
}

} // namespace

// A name a file brought in (a 10 MB template name in tarsel.xml) made a message box wider
// than the screen: every name a message quotes is cut in its middle, keeping its beginning
// and its end, letters whole; a detail that is no name (another message, a number) is not.
TEST(ModelErrorCatalogue, ANameLongerThanAMessageShowsIsCutInItsMiddle)
{
    const auto limit = qsizetype(xl::kShownNameChars);
    const QString cyrillic = QStringLiteral("/отчети/") + QString(200, u'ж') + QStringLiteral("/Бланка.xls");
    const QString emoji = QString(60, u'a') + QString::fromUtf8("😀😀") + QString(100, u'b');
    struct Case {
        QString name;
        QString shown;
    } cases[] = {
        {QString(), QString()},
        {QString(limit, u'x'), QString(limit, u'x')},
        {QString(limit, u'x') + u'y', QString(59, u'x') + u'…' + QString(59, u'x') + u'y'},
        {cyrillic, cyrillic.left(59) + u'…' + QString(60 - 11, u'ж') + QStringLiteral("/Бланка.xls")},
        // the two-unit letter at the cut is kept whole or left out whole, never halved
        {emoji, QString(59, u'a') + u'…' + QString(60, u'b')},
        {QString(58, u'a') + QString::fromUtf8("😀") + QString(100, u'b'),
         QString(58, u'a') + QString::fromUtf8("😀") + u'…' + QString(60, u'b')},
    };
    for (const Case &c : cases) {
        const QString shown = model::shownName(c.name);
        EXPECT_EQ(shown, c.shown) << c.name.size();
        EXPECT_LE(shown.toUcs4().size(), limit);
        // the engine's catalogue cuts a name as the program's does
        EXPECT_EQ(QString::fromStdString(xl::shownName(c.name.toStdString())), c.shown);
    }

    const QString longName = QString(100000, u'ш') + QStringLiteral(".xls");
    using model::Fault;
    struct Message {
        Fault fault;
        QStringList details;
        model::ErrorPlace place;
    } messages[] = {
        {Fault::FileNotRead, {}, {.file = longName}},                        // %f
        {Fault::CellListLineInvalid, {longName}, {}},                        // „%1“
        {Fault::TemplateNotFound, {longName}, {}},                           // %n1
        {Fault::OutputOverwriteManyQuestion, {longName + u'\n' + longName}}, // %n1, a name a line
        {Fault::CheckedFileBalances, {}, {.file = longName}},                // the file put in front
        {Fault::PresetFieldTooLong, {longName, "OutputFile", "100004", "4096"}, {}},
    };
    for (const Message &m : messages) {
        const QString text = model::errorText(m.fault, m.details, m.place);
        EXPECT_LT(text.size(), 400) << text.left(200).toStdString();
        EXPECT_TRUE(text.contains(u'…')) << text.left(200).toStdString();
    }
    // a detail that is another message keeps its end, where it says why
    const QString reason = QString(300, u'щ') + QStringLiteral(" край");
    EXPECT_TRUE(model::errorText(Fault::PresetsNotRead, {reason}).contains(reason));

    const xl::Error engine(xl::Problem::FileNotFound, {}, {.file = longName.toStdString()});
    EXPECT_LT(QString::fromUtf8(engine.what()).size(), 400);
}
