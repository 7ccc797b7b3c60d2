/*
 * Tests for TReportFiles, the list of scanned report files: counts by status, the active list,
 * re-adding a path, clearing, and turning reader names to and from text. GetActive reads each
 * item's flag when it is called. ActiveCount changes only when RecheckActive runs, so the tests
 * call RecheckActive before checking that count.
 */
#include "model/reportfiles.h"

#include <gtest/gtest.h>

using namespace model;

namespace {

// Adds the path through AddFile, then sets its status and flag on the reference that AddFile
// returns.
TReportFile &add(TReportFiles &files, const QString &name, TReportStatus status, bool active)
{
    TReportFile &f = files.AddFile(name);
    f.ReportStatus = status;
    f.setActive(active);
    return f;
}

} // namespace

TEST(ReportFiles, CountsAndActiveFiles)
{
    TReportFiles files;
    EXPECT_EQ(files.AcceptedCount() + files.InvalidCount() + files.ErrorCount() + files.ActiveCount(), 0);
    EXPECT_TRUE(files.GetActive().isEmpty());

    add(files, "/r/a.xls", TReportStatus::rsOK, true);
    add(files, "/r/b.xls", TReportStatus::rsInvalid, true); // a rejected file never counts as active
    add(files, "/r/c.xlsx", TReportStatus::rsErrors, false);
    add(files, "/r/d.xlsx", TReportStatus::rsOK, false);

    EXPECT_EQ(files.AcceptedCount(), 2);
    EXPECT_EQ(files.InvalidCount(), 1);
    EXPECT_EQ(files.ErrorCount(), 1);
    EXPECT_EQ(files.AcceptedCount() + files.InvalidCount() + files.ErrorCount(), files.Count());
    EXPECT_FALSE(files.Items(1).Active());
    EXPECT_EQ(files.GetActive(), QStringList{"/r/a.xls"});

    EXPECT_EQ(files.ActiveCount(), 0) << "the active count is stored, not live";
    files.RecheckActive();
    EXPECT_EQ(files.ActiveCount(), 1);

    // Items(2) is c.xlsx, whose status is rsErrors, and it does take the flag. GetActive lists it
    // after a.xls in list order, while ActiveCount stays at 1 until the next RecheckActive.
    files.Items(2).setActive(true); // the user includes an unbalanced file
    EXPECT_EQ(files.GetActive(), (QStringList{"/r/a.xls", "/r/c.xlsx"}));
    EXPECT_EQ(files.ActiveCount(), 1);
    files.RecheckActive();
    EXPECT_EQ(files.ActiveCount(), 2);

    files.Clear();
    EXPECT_EQ(files.Count(), 0);
    EXPECT_EQ(files.ActiveCount(), 0);
}

TEST(ReportFiles, AddingAListedPathAgainReplacesItsEntry)
{
    TReportFiles files;
    add(files, "/r/a.xls", TReportStatus::rsOK, true);
    add(files, "/r/b.xls", TReportStatus::rsErrors, false);
    // The listed path keeps its place at index 0 and gets a fresh item, so the count is 3 below:
    // a, b and A.
    TReportFile &again = files.AddFile("/r/a.xls");
    EXPECT_EQ(again.ReportStatus, TReportStatus::rsInvalid) << "a fresh item";
    EXPECT_FALSE(again.Active());
    again.ReportStatus = TReportStatus::rsOK;
    again.setActive(true);
    files.AddFile("/r/A.xls"); // another file on a case-sensitive file system

    ASSERT_EQ(files.Count(), 3);
    EXPECT_EQ(files.Items(0).FileName, "/r/a.xls");
    EXPECT_EQ(files.Items(2).FileName, "/r/A.xls");
    EXPECT_EQ(files.GetActive(), QStringList{"/r/a.xls"}) << "a file checked twice is summed once";

    files.Clear();
    files.AddFile("/r/b.xls");
    files.AddFile("/r/a.xls");
    // After Clear, a.xls is appended as index 1 rather than matched to its old entry.
    ASSERT_EQ(files.Count(), 2) << "a cleared list knows none of its old paths";
    EXPECT_EQ(files.Items(1).FileName, "/r/a.xls");
}

TEST(ReportFiles, ReaderNamesAreReadBackAndOnlyInTheirOwnCase)
{
    // Each of the three readers must come back unchanged from its own name.
    for (TTxDataReader r : {TTxDataReader::drExcel, TTxDataReader::drNativeExcel, TTxDataReader::drHybrid})
        EXPECT_EQ(dataReaderFromName(dataReaderName(r)), r);
    EXPECT_EQ(dataReaderName(TTxDataReader::drNativeExcel), "drNativeExcel");
    // The name is matched only in its exact case, so a lowercase spelling gives an empty optional.
    EXPECT_FALSE(dataReaderFromName("drexcel").has_value());
}
