#include "model/reportfiles.h"

#include <algorithm>

namespace model {

const std::array<QString, 6> PathPlaceholders = {
    QStringLiteral("<Отчет>"),     QStringLiteral("<Папка>"),     QStringLiteral("<Профил>"),
    QStringLiteral("<Група>"),     QStringLiteral("<Документи>"), QStringLiteral("<Плот>"),
};

QString reportStatusWord(TReportStatus status)
{
    switch (status) {
    case TReportStatus::rsInvalid:
        return QStringLiteral("Отхвърлен");
    case TReportStatus::rsErrors:
        return QStringLiteral("Неравнен");
    case TReportStatus::rsOK:
        return QStringLiteral("Приет");
    }
    return {};
}

TReportFile &TReportFiles::AddFile(const QString &fileName)
{
    auto fresh = std::make_unique<TReportFile>();
    fresh->FileName = fileName;
    // Looked up by name, not by a walk over the list: a scan adds thousands of reports.
    const auto [existing, added] = m_indexByName.try_emplace(fileName, m_items.size());
    if (!added) {
        m_items[existing->second] = std::move(fresh);
        return *m_items[existing->second];
    }
    m_items.push_back(std::move(fresh));
    return *m_items.back();
}

void TReportFiles::Clear()
{
    m_items.clear();
    m_indexByName.clear();
    m_activeCount = 0;
}

QStringList TReportFiles::GetActive() const
{
    QStringList names;
    for (const auto &item : m_items)
        if (item->Active())
            names.append(item->FileName);
    return names;
}

void TReportFiles::RecheckActive()
{
    m_activeCount = static_cast<int>(
        std::count_if(m_items.begin(), m_items.end(), [](const auto &item) { return item->Active(); }));
}

int TReportFiles::countStatus(TReportStatus status) const
{
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(),
                                          [&](const auto &item) { return item->ReportStatus == status; }));
}

QString dataReaderName(TTxDataReader reader)
{
    switch (reader) {
    case TTxDataReader::drExcel:
        return QStringLiteral("drExcel");
    case TTxDataReader::drNativeExcel:
        return QStringLiteral("drNativeExcel");
    case TTxDataReader::drHybrid:
        return QStringLiteral("drHybrid");
    }
    return {};
}

std::optional<TTxDataReader> dataReaderFromName(const QString &name)
{
    for (TTxDataReader r : {TTxDataReader::drExcel, TTxDataReader::drNativeExcel, TTxDataReader::drHybrid})
        if (dataReaderName(r) == name)
            return r;
    return std::nullopt;
}

} // namespace model
