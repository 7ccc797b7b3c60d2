// Writes a summary workbook as the consolidation produces one (50 account sheets of
// 200 source rows: amounts with a number format, bordered cells, a bold merged title,
// a link to each source file and links between the index and the sheets) and saves it
// as .xls. Run by hand: biff_write_bench [sheets] [rows] [repeats] [keep-as.xls]
#include "xl/facade/io.h"
#include "xl/core/workbook.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    const int sheets = argc > 1 ? std::atoi(argv[1]) : 50;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 200;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;

    QElapsedTimer build;
    build.start();
    xl::Workbook wb;
    xl::Sheet &index = wb.addSheet("Съдържание");
    xl::Border thin;
    for (xl::BorderLine *l : {&thin.left, &thin.right, &thin.top, &thin.bottom})
        l->style = 1;
    xl::CellFormat amount;
    amount.numFmt = wb.internNumFmt("_-* # ### ### ##0.00_-;-* # ### ### ##0.00_-;_-* \"-\"??_-;_-@_-");
    amount.border = wb.internBorder(thin);
    const uint32_t amountFormat = wb.internFormat(amount);
    xl::CellFormat text;
    text.border = amount.border;
    const uint32_t textFormat = wb.internFormat(text);
    xl::Font boldFont;
    boldFont.bold = true;
    boldFont.size = 12;
    xl::CellFormat title;
    title.font = wb.internFont(boldFont);
    title.hAlign = xl::HAlign::Center;
    const uint32_t titleFormat = wb.internFormat(title);

    for (int s = 0; s < sheets; ++s) {
        const std::string name = "Сметка " + std::to_string(6000 + s);
        xl::Sheet &sh = wb.addSheet(name);
        const int32_t si = wb.sheetCount() - 1;
        wb.setValue(si, 0, 0, xl::Value::str("Начало..."));
        sh.hyperlinks.push_back({{{0, 0}, {0, 0}}, "", "'Съдържание'!A" + std::to_string(5 + s), "", ""});
        wb.setValue(si, 1, 1, xl::Value::str(name));
        sh.at(1, 1).format = titleFormat;
        sh.merges.push_back({{1, 1}, {1, 8}});
        for (int r = 0; r < rows; ++r) {
            const int32_t row = 4 + r;
            wb.setValue(si, row, 0, xl::Value::str("Организация " + std::to_string(r)));
            sh.at(row, 0).format = textFormat;
            const std::string file = "..\\Отчети\\отчет " + std::to_string(r) + ".xls";
            wb.setValue(si, row, 1, xl::Value::str(file));
            sh.at(row, 1).format = textFormat;
            sh.hyperlinks.push_back({{{row, 1}, {row, 1}}, file, "", "Отваряне на файла", ""});
            for (int c = 2; c < 8; ++c) {
                wb.setValue(si, row, c, xl::Value::num((r * 7 + c) * 1234.5678 + s));
                sh.at(row, c).format = amountFormat;
            }
        }
        sh.setColumnWidth(0, 0, 30);
        sh.setColumnWidth(1, 1, 45);
        sh.setColumnWidth(2, 7, 16);
        wb.setValue(0, 4 + s, 0, xl::Value::str("Избор..."));
        index.hyperlinks.push_back({{{4 + s, 0}, {4 + s, 0}}, "", "'" + name + "'!A1", "", ""});
        wb.setValue(0, 4 + s, 1, xl::Value::str(name));
    }
    wb.needsRecalc = false;
    const double buildMs = static_cast<double>(build.nsecsElapsed()) / 1e6;

    const std::string path = QDir::temp().filePath("tarselx-biff-bench.xls").toStdString();
    double best = 1e9, bestSave = 1e9;
    size_t bytes = 0;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        bytes = xl::writeBiff8(wb).size();
        best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1e6);
        t.restart();
        (void)xl::saveWorkbook(wb, path, xl::FileFormat::Biff8);
        bestSave = std::min(bestSave, static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::printf("sheets %d x rows %d: model built in %.1f ms; writeBiff8 best %.1f ms; saveWorkbook (.xls) best %.1f ms; "
                "%zu bytes\n",
                sheets, rows, buildMs, best, bestSave, bytes);
    if (argc > 4)
        QFile::rename(QString::fromStdString(path), QString::fromLocal8Bit(argv[4]));
    else
        QFile::remove(QString::fromStdString(path));
    return 0;
}
