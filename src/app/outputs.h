#pragma once
// The thirteen outputs of a profile and everything the main window ties to each: its
// group and controls, the profile fields it is stored in, the group name of its
// "<Група>" placeholder and, for the summaries by code, the code cache, the common
// list and the selection the consolidation reads.

#include "app/presets.h"
#include "engine/selections.h"
#include "model/layout.h"
#include "model/settings.h"

#include <QString>

#include <optional>
#include <vector>

namespace app {

// In the order the consolidation checks and asks about them.
enum class Output {
    Consolidated, Control, Salda, NF, DES, DMP, RA, Retain, ZadB, Income, Intra, Municipality, Bal,
};
constexpr int kOutputCount = 13;

struct ByCode {
    const char *separateBox;     // "В отделни файлове"
    bool TPresetItem::*separateField;
    const char *chooseAction;
    QString chooseCaption;
    QString cacheFile;           // the template code cache the picker lists
    const char *commonBox;       // "Общи"
    model::CommonList common;
    QString TPresetItem::*codesField;
    engine::SelectionKind selection;
};

struct OutputInfo {
    Output output;
    const char *groupObject;     // the collapsible group
    QString groupCaption;
    const char *createBox;
    QString createCaption;
    const char *fileEdit;
    const char *viewAction;
    QString viewHint;
    model::GroupName group;
    QString TPresetItem::*fileField;
    bool TPresetItem::*createField;
    std::optional<ByCode> byCode;
    bool remembersCollapsed;     // its state is kept under "Main\"
    bool startsCollapsed;
};

// In Output order.
const std::vector<OutputInfo> &outputInfos();
const OutputInfo &outputInfo(Output output);
// The order the groups stand in the window, top to bottom.
const std::vector<Output> &outputDisplayOrder();

} // namespace app
