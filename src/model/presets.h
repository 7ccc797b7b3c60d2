#pragma once
// The profiles of a period and the two period-wide options kept with them, in the
// period's tarsel.xml (Windows-1251, root "Tarsel"). A profile is one named set of the
// main window's choices: report folder, which outputs under which names, and the codes
// chosen for each summary.

#include "model/reportfiles.h"

#include <QString>

#include <memory>
#include <vector>

namespace model {

struct TPresetItem {
    QString Name;
    QString OutputFile, ControlFile, SalFile, BalFile, RetFile, RaFile, DESFile, DMPFile, NfFile, ZadBFile,
        IncomeFile, IntraFile, MunicipalityFile;
    QString DataFolder;
    bool CreateControlFile = false, CreateSaldaFile = false, CreateSprBalFile = false, CreateSprRaFile = false,
         CreateSprNfFile = false, CreateSprDESFile = false, CreateSprDMPFile = false, CreateRetFile = false,
         CreateZadBFile = false, CreateIncomeFile = false, CreateIntraFile = false, CreateMunicipalityFile = false,
         CreateOutputFile = false;
    bool CheckForProblems = false, DeepCheck = false;
    bool BalSepFiles = false, IntraSepFiles = false, IncomeSepFiles = false, MunicipalitySepFiles = false,
         SmSepFiles = false, RetSepFiles = false, RaSepFiles = false, NfSepFiles = false, DESSepFiles = false,
         dMPSepFiles = false;
    QString Smetki, BalShif, RetShif, RaShif, NFShif, DMPShif, DESShif, IncomeShif, IntraShif, MunicipalityShif;

    // Copies every field, the name and the code lists included.
    void Assign(const TPresetItem &source) { *this = source; }
    bool operator==(const TPresetItem &) const = default;
};

// The profiles file's period-wide options.
struct PresetOptions {
    TTxDataReader DataReader = TTxDataReader::drExcel;
    QString TemplateFileName;
};

class TPresets final {
public:
    // Reads `fileName`. Afterwards the list holds at least one profile (`defaultPreset`
    // when the file gave none). A file that exists but cannot be parsed, or has another
    // root, yields the default profile and is then never overwritten by Save; the
    // reason is returned (empty when the file was read or is missing).
    QString Load(const QString &fileName, PresetOptions &options, const TPresetItem &defaultPreset);
    // Writes the file in Windows-1251. Does nothing for a file Load could not read.
    // Throws model::Error when the file cannot be written.
    void Save(const QString &fileName, const PresetOptions &options) const;

    int Count() const { return static_cast<int>(m_items.size()); }
    TPresetItem &Items(int index) { return *m_items.at(static_cast<size_t>(index)); }
    const TPresetItem &Items(int index) const { return *m_items.at(static_cast<size_t>(index)); }
    TPresetItem &Add(const TPresetItem &item);
    void Remove(int index);
    bool FileUnread() const { return m_fileUnread; }

private:
    std::vector<std::unique_ptr<TPresetItem>> m_items;
    bool m_fileUnread = false;
};

} // namespace model
