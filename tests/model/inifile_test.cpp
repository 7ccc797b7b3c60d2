#include "model/inifile.h"

#include <gtest/gtest.h>

using model::IniFile;

namespace {

QString ini(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(IniFile, ReadsValuesAsTheWindowsProfileFunctionsDo)
{
    const IniFile f = IniFile::fromText(ini("; comment\r\n"
                                            "[Sheets]\r\n"
                                            "  bsTrialBalance = TB \r\n"
                                            "quoted=\"  spaced  \"\r\n"
                                            "single='x'\r\n"
                                            "half=\"x\r\n"
                                            "empty=\r\n"
                                            "eq=a=b\r\n"
                                            "[sheets]\r\n"
                                            "later=ignored\r\n"
                                            "[Other]\r\n"
                                            "bsTrialBalance=other\r\n"));
    EXPECT_EQ(f.readString("SHEETS", "BSTRIALBALANCE", "d"), "TB");
    EXPECT_EQ(f.readString("Sheets", "quoted", "d"), "  spaced  ");
    EXPECT_EQ(f.readString("Sheets", "single", "d"), "x");
    EXPECT_EQ(f.readString("Sheets", "half", "d"), "\"x");
    EXPECT_EQ(f.readString("Sheets", "empty", "d"), "");
    EXPECT_EQ(f.readString("Sheets", "eq", "d"), "a=b");
    EXPECT_EQ(f.readString("Sheets", "missing", "d"), "d");
    EXPECT_EQ(f.readString("Sheets", "later", "d"), "d") << "only the first section of a name is read";
    EXPECT_EQ(f.readString("Nowhere", "x", "d"), "d");
    EXPECT_EQ(f.readString("Other", "bsTrialBalance", "d"), "other");
}

TEST(IniFile, IntegerAndBooleanForms)
{
    struct Case {
        const char *text;
        int expected; // default is 17
    } cases[] = {
        {"42", 42},  {"-3", -3},     {"0x11", 17}, {"0X1f", 31}, {"$10", 16}, {"abc", 17},
        {"", 17},    {"0x", 17},     {"12abc", 17},    {"99999999999", 17},       {" 7 ", 7},
        {"0xFFFFFFFF", -1},
    };
    for (const Case &c : cases) {
        const IniFile f = IniFile::fromText(ini("[R]\r\nk=") + QString::fromUtf8(c.text) + "\r\n");
        EXPECT_EQ(f.readInteger("R", "k", 17), c.expected) << c.text;
    }
    const IniFile b = IniFile::fromText(ini("[S]\r\nt=2\r\nf=0\r\nx=yes\r\n"));
    EXPECT_TRUE(b.readBool("S", "t", false));
    EXPECT_FALSE(b.readBool("S", "f", true));
    EXPECT_TRUE(b.readBool("S", "x", true)) << "no integer keeps the default";
    EXPECT_FALSE(b.readBool("S", "x", false));
}

TEST(IniFile, WritesKeyByKeyKeepingEveryOtherLine)
{
    // Mixed line ends, comments, blank lines and a last line without a line end.
    const QString original = ini("; made by hand\n"
                                 "[Sheets]\r\n"
                                 "Keep = as typed \r\n"
                                 "change=old\n"
                                 "\r\n"
                                 "[Info]\r\n"
                                 "x=1");
    IniFile f = IniFile::fromText(original);
    f.writeString("sheets", "Keep", "as typed");  // same value: the line stays as typed
    f.writeString("Sheets", "CHANGE", "new");     // replaced in place
    f.writeString("Sheets", "added", "v");        // after the last line of the section
    f.writeString("Info", "y", "2");              // after a last line without line end
    f.writeString("Fresh", "k", "z");             // a new section at the end
    EXPECT_EQ(QString::fromLatin1(f.toBytes()), ini("; made by hand\n"
                                                    "[Sheets]\r\n"
                                                    "Keep = as typed \r\n"
                                                    "CHANGE=new\n"
                                                    "added=v\r\n"
                                                    "\r\n"
                                                    "[Info]\r\n"
                                                    "x=1\r\n"
                                                    "y=2\r\n"
                                                    "[Fresh]\r\n"
                                                    "k=z\r\n"));
}

TEST(IniFile, KeepsWindows1251BytesAndAUtf8ByteOrderMark)
{
    const QString text = QStringLiteral("[MacroNames]\r\ngrpOut=Резултат\r\n");
    QByteArray bytes = model::toWindows1251(text);
    bytes.append('\x98'); // the one byte Windows-1251 leaves undefined survives too
    bytes.append("\r\n");
    IniFile f = IniFile::fromText(model::decodeText(bytes).text);
    EXPECT_EQ(f.readString("MacroNames", "grpOut", ""), QStringLiteral("Резултат"));
    EXPECT_EQ(f.toBytes(), bytes);

    const QByteArray utf8 = QByteArray("\xEF\xBB\xBF") + QStringLiteral("[I]\r\nk=Общо\r\n").toUtf8();
    const model::DecodedText decoded = model::decodeText(utf8);
    IniFile u = IniFile::fromText(decoded.text, decoded.encoding);
    EXPECT_EQ(u.readString("I", "k", ""), QStringLiteral("Общо"));
    u.writeString("I", "n", QStringLiteral("ново"));
    EXPECT_EQ(u.toBytes(), QByteArray("\xEF\xBB\xBF") + QStringLiteral("[I]\r\nk=Общо\r\nn=ново\r\n").toUtf8());
}
