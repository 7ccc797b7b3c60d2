#include "compare/comparereports.h"

#include "model/error.h"
#include "model/layout.h"

namespace compare {

// ---------------------------------------------------------------- TSalCheckProps

TSalCheckProps::TSalCheckProps(const TReportFiles *owner, bool isThis, const model::PeriodSettings &settings)
    : m_owner(owner), m_this(isThis)
{
    const model::SheetSettings &tb = settings.sheet(model::SheetKind::TrialBalance);
    OrgAddr = settings.tsOrgName;
    TBSheet = tb.name;
    FirstRow = tb.range.TY;
    LastRow = tb.range.BY;
    RetainSheet = settings.sheet(model::SheetKind::RetainEarnings).name;
    for (int block = 0; block < kBlockCount; ++block) {
        const int first = model::trialBalanceBlockColumn(static_cast<model::TrialBalanceBlock>(block));
        for (int k = 0; k < 6; ++k)
            blockColumns.at(static_cast<size_t>(block)).at(static_cast<size_t>(k)) = first + k;
    }
}

void TSalCheckProps::setDataDir(const QString &dir)
{
    if (dir == m_dataDir)
        return;
    m_dataDir = dir.isEmpty() || dir.endsWith(u'/') ? dir : dir + u'/';
}

TCheckSal TSalCheckProps::CheckSal() const
{
    const CompareTypeInfo &info = compareTypeInfo(m_owner->Owner()->CompareType);
    return m_this ? info.thisSal : info.otherSal;
}

void TSalCheckProps::Assign(const TSalCheckProps &source)
{
    SmNameCol = source.SmNameCol;
    SmetkaCol = source.SmetkaCol;
    OrgAddr = source.OrgAddr;
    TBSheet = source.TBSheet;
    FirstRow = source.FirstRow;
    LastRow = source.LastRow;
    m_dataDir = source.m_dataDir;
    blockColumns = source.blockColumns;
}

// ---------------------------------------------------------------- TReportFile

QString TReportFile::relativeName() const
{
    const QString &dir = m_owner->CheckProps().DataDir();
    if (!dir.isEmpty() && FileName.startsWith(dir))
        return FileName.mid(dir.size());
    return FileName;
}

bool TReportFile::CheckAccount(const QString &account)
{
    if (account.size() != 4)
        return false;
    for (QChar c : account)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// ---------------------------------------------------------------- TReportFiles

TReportFiles::TReportFiles(TCompareReports *owner, bool isThis, const model::PeriodSettings &settings)
    : m_owner(owner), m_this(isThis), m_props(this, isThis, settings)
{
}

TReportFile *TReportFiles::AddFile(const QString &fileName, const QString &orgName)
{
    List.push_back(std::make_unique<TReportFile>(this, fileName, orgName));
    return List.back().get();
}

int TReportFiles::indexOf(const TReportFile *file) const
{
    for (size_t i = 0; i < List.size(); ++i)
        if (List[i].get() == file)
            return static_cast<int>(i);
    return -1;
}

bool TReportFiles::needsRetainSheet() const
{
    return m_owner->CheckRetain() || (m_owner->CheckKSRet() && m_this);
}

QString TReportFiles::missingSheetText() const
{
    if (needsRetainSheet())
        return model::errorText(model::Fault::ComparisonSheetsMissing, {m_props.TBSheet, m_props.RetainSheet});
    return model::errorText(model::Fault::ComparisonSheetMissing, {m_props.TBSheet});
}

QString TReportFiles::rejectionText(const IncorrectFile &file) const
{
    return file.reason.isEmpty() ? missingSheetText() : model::errorText(model::Fault::ComparisonReportUnreadable, {file.reason});
}

} // namespace compare
