#pragma once
// Everything a consolidation run is told when it starts. File names have their
// placeholders expanded.

#include "engine/outputkinds.h"
#include "model/check.h"
#include "model/settings.h"

#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>

namespace engine {

// What a run does with one output.
struct OutputOptions {
    bool write = false;
    QString file;
    bool separateFiles = false; // summaries by code: one file per code
    // Summaries by code: the code list as comma text (the common or the profile's list,
    // as its "Общи" box chose when the run started).
    QString codes;
};

// What the scan made of one report of its list.
struct ScannedReport {
    model::TReportStatus status = model::TReportStatus::rsOK;
    QString orgName;
    model::CheckOptions checks;
};

struct ConvertOptions {
    model::PeriodSettings settings;
    QString dataDir;       // the period data folder (index cache, zadbcheck.xml)
    QString templateFile;  // resolved against dataDir
    QString formsFolder;   // the report folder, with a trailing '/'
    QStringList sourceFiles; // the active report workbooks, in list order
    // Set when the list comes from an earlier scan: a report may have changed since, so
    // each is checked again in the same pass that reads it, and one that changed in a way
    // that matters is left out (see `scanned`).
    bool recheck = false;
    // With recheck: what the scan made of each report of the list. A report is judged
    // again by the checks the scan used, whatever the boxes show now, and left out only
    // when it now names another organisation, or fails where the scan passed it; one the
    // scan found unbalanced and the user included stays in while it is still so. A report
    // the scan did not describe must pass the default checks.
    std::map<QString, ScannedReport> scanned;
    std::array<OutputOptions, kOutputCount> outputs;

    // Reports read side by side: 0 takes every core, 1 reads them one after the other.
    int readerThreads = 0;
    // Outputs written side by side, likewise.
    int writerThreads = 0;

    OutputOptions &output(Output o) { return outputs[outputIndex(o)]; }
    const OutputOptions &output(Output o) const { return outputs[outputIndex(o)]; }
    bool writes(Output o) const { return output(o).write; }
    // Consolidates the active reports of an earlier scan's list (those the user included
    // among them), each checked again as it is read.
    void takeScannedList(const model::TReportFiles &list);
    // The files the run writes, in the order of the outputs.
    QStringList filesToWrite() const;
};

// The files of one output: its file, or one per code of a summary written one file per code.
QStringList outputFileNames(const OutputOptions &output);

} // namespace engine
