// Writes every consolidation output (control document, the ten summaries, the
// off-balance reconciliation) for N reports and M selected codes per summary, in one
// file each, and prints the time of each writer. Run by hand:
//   output_write_bench [reports=500] [codes=50] [xls|xlsx] [outdir]
#include "engine/output_summary.h"
#include "engine/output_writers.h"
#include "model/settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace engine;
using xl::Money;

namespace {

Money amount(int report, int code, int place)
{
    return Money::fromRaw(static_cast<int64_t>(report + 1) * 1000000 + code * 1000 + place * 10 + 25);
}

template <class Item>
TSelection<Item> selection(int reports, int codes, const std::function<void(Item &, int, int)> &fill)
{
    TSelection<Item> sel;
    for (int c = 0; c < codes; ++c) {
        typename TSelection<Item>::Code code{QString::number(6000 + c), std::make_unique<model::TIndexEntry<Item>>()};
        code.entry->row = 14 + c;
        code.entry->name = QStringLiteral("Сметка за разходи номер %1").arg(c);
        for (int r = 0; r < reports; ++r) {
            auto item = std::make_unique<Item>();
            item->Org = QStringLiteral("Община %1").arg(r);
            item->Filename = QStringLiteral("/data/Отчети 2015/Област %1/Община %2.xls").arg(r % 28).arg(r);
            fill(*item, r, c);
            code.entry->items.push_back(std::move(item));
        }
        sel.codes.push_back(std::move(code));
    }
    return sel;
}

template <class Array>
void fillArray(Array &a, int r, int c, int offset)
{
    for (size_t k = 0; k < a.size(); ++k)
        a[k] = amount(r, c, offset + static_cast<int>(k));
}

} // namespace

int main(int argc, char **argv)
{
    const int reports = argc > 1 ? std::atoi(argv[1]) : 500;
    const int codes = argc > 2 ? std::atoi(argv[2]) : 50;
    const QString ext = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("xls");
    QTemporaryDir temp;
    const QString outDir = argc > 4 ? QString::fromLocal8Bit(argv[4]) : temp.path();
    QDir().mkpath(outDir);

    model::PeriodSettings settings;
    QElapsedTimer build;
    build.start();
    const auto sm = selection<model::TSmItem>(reports, codes, [](model::TSmItem &i, int r, int c) {
        fillArray(i.BD, r, c, 0);
        fillArray(i.ID, r, c, 6);
        fillArray(i.DD, r, c, 12);
    });
    const auto ret = selection<model::TRetItem>(reports, codes, [](model::TRetItem &i, int r, int c) {
        fillArray(i.BD, r, c, 0);
        fillArray(i.ID, r, c, 2);
        fillArray(i.DD, r, c, 4);
    });
    const auto bal = selection<model::TBalItem>(reports, codes, [](model::TBalItem &i, int r, int c) {
        fillArray(i.BD, r, c, 0);
        fillArray(i.ID, r, c, 2);
        fillArray(i.DSD, r, c, 4);
        fillArray(i.TOTAL, r, c, 6);
    });
    const auto act = selection<model::TActItem>(reports, codes,
                                                [](model::TActItem &i, int r, int c) { fillArray(i.Act, r, c, 0); });
    std::vector<std::unique_ptr<model::TControlData>> control;
    model::TControlData result;
    result.OrgName = QStringLiteral("Резултат");
    result.filename = outDir + QStringLiteral("/Резултат.") + ext;
    for (int r = 0; r < reports; ++r) {
        auto data = std::make_unique<model::TControlData>();
        data->OrgName = QStringLiteral("Община %1").arg(r);
        data->filename = QStringLiteral("/data/Отчети 2015/Община %1.xls").arg(r);
        for (auto *values : {&data->TB, &data->IB, &data->MB, &data->Prov, &data->RetEar, &data->NF, &data->RA,
                             &data->DES, &data->DMP})
            for (int k = 0; k < 20; ++k)
                values->push_back(amount(r, 0, k));
        control.push_back(std::move(data));
    }
    for (auto *values : {&result.TB, &result.IB, &result.MB, &result.Prov, &result.RetEar, &result.NF, &result.RA,
                         &result.DES, &result.DMP})
        values->assign(20, Money::fromUnits(1));
    for (model::CellList list : {model::CellList::TSSum, model::CellList::IBSum, model::CellList::MBSum,
                                 model::CellList::ProvSum, model::CellList::RetSum, model::CellList::NFSum,
                                 model::CellList::RASum, model::CellList::DESSum, model::CellList::DMPSum})
        for (int k = 0; k < 20; ++k)
            settings.lines(list).append(QStringLiteral("C%1=контрола").arg(14 + k));

    const QString xml = outDir + QStringLiteral("/zadbcheck.xml");
    {
        QFile f(xml);
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\"?><zadbcheck><group name=\"A\"><check name=\"a1\" description=\"\" formula=\"=0\"/>"
                "<check name=\"a2\" description=\"\" formula=\"=0\"/></group><group name=\"P\"><check name=\"p1\" "
                "description=\"\" formula=\"=0\"/><check name=\"p2\" description=\"\" formula=\"=0\"/><check "
                "name=\"p3\" description=\"\" formula=\"=0\"/></group></zadbcheck>");
    }
    model::TZadBData zadb(outDir + u'/');
    for (int r = 0; r < reports; ++r) {
        auto item = std::make_unique<model::TZadBItem>(&zadb);
        item->org = QStringLiteral("Община %1").arg(r);
        item->filename = QStringLiteral("/data/Отчети 2015/Община %1.xls").arg(r);
        for (int k = 0; k < 5; ++k)
            item->CheckValues[k] = xl::automation::Variant(r % 7 == 0 && k == 2 ? 0.5 : 0.0);
        zadb.Reports.push_back(std::move(item));
    }
    std::printf("reports %d codes %d format %s (data built in %lld ms)\n", reports, codes, qPrintable(ext),
                static_cast<long long>(build.elapsed()));

    KeptReportStatus status;
    model::FindingsRecorder findings;
    const OutputContext ctx{xl::automation::ExcelApplication(), settings, QStringLiteral("/data/Отчети 2015/"), status, findings};
    const auto file = [&](const char *name) { return SummaryOutput{outDir + u'/' + QString::fromUtf8(name) + u'.' + ext, false}; };
    QElapsedTimer all;
    all.start();
    const auto timed = [&](const char *name, const std::function<void()> &write) {
        QElapsedTimer t;
        t.start();
        write();
        std::printf("  %-14s %7lld ms\n", name, static_cast<long long>(t.elapsed()));
        std::fflush(stdout);
    };
    timed("control", [&] { WriteControlFile(ctx, control, result, result.filename, file("Контрола").fileName); });
    timed("salda", [&] { writeSummary(ctx, Output::Salda, sm, file("Салда")); });
    timed("ret", [&] { writeSummary(ctx, Output::Retain, ret, file("СалдаПГ")); });
    timed("balance", [&] { writeSummary(ctx, Output::Bal, bal, file("Баланс")); });
    timed("income", [&] { writeSummary(ctx, Output::Income, bal, file("ОПР")); });
    timed("intra", [&] { writeSummary(ctx, Output::Intra, sm, file("Вътрешни")); });
    timed("municipality", [&] { writeSummary(ctx, Output::Municipality, sm, file("Общини")); });
    timed("nf", [&] { writeSummary(ctx, Output::NF, act, file("НФ")); });
    timed("ra", [&] { writeSummary(ctx, Output::RA, act, file("РА")); });
    timed("des", [&] { writeSummary(ctx, Output::DES, act, file("ДЕС")); });
    timed("dmp", [&] { writeSummary(ctx, Output::DMP, act, file("ДМП")); });
    timed("offbalance", [&] { WriteZadBReport(ctx, zadb, file("Задбалансови").fileName); });
    std::printf("all outputs %lld ms\n", static_cast<long long>(all.elapsed()));
    return 0;
}
