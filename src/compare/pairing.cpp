// Pairing of the two report sets: by a key captured from the relative path, by the
// relative path itself, or by the organisation name, in the order the user chose.

#include "compare/comparereports.h"
#include "compare/messages.h"
#include "model/error.h"
#include "model/textfile.h"

#include <QRegularExpression>

#include <unordered_map>
#include <vector>

namespace compare {

namespace {

// The side's pairing expression; one that does not compile is told with the group it
// was typed in.
QRegularExpression pairingExpression(const TReportFiles &side)
{
    QRegularExpression re(side.RE, QRegularExpression::CaseInsensitiveOption);
    if (!re.isValid())
        throw model::Error(model::Fault::RegularExpressionInvalid,
                           {side.isThis() ? msg::kThisPattern : msg::kOtherPattern, side.RE,
                            model::regularExpressionFault(re.errorString())});
    return re;
}

// The pairing key of every file of a side, in list order ("" when none).
QStringList pairingKeys(const TReportFiles &side)
{
    const QRegularExpression re = pairingExpression(side);
    QStringList keys;
    for (const auto &file : side.List) {
        const QRegularExpressionMatch m = re.match(file->relativeName());
        keys.append(m.hasMatch() && side.Match <= re.captureCount() ? m.captured(side.Match) : QString());
    }
    return keys;
}

// The files of a side by a text of theirs (relative path, organisation), each text's
// files in list order. A file once taken is passed over: the first file not yet taken is
// found without going through the whole side for every file of the other.
class FilesByText {
public:
    template <class TextOf>
    FilesByText(const TReportFiles &side, TextOf textOf)
    {
        for (int i = 0; i < static_cast<int>(side.List.size()); ++i)
            m_files[textOf(*side.List[static_cast<size_t>(i)])].indexes.push_back(i);
    }
    // The first file with this text that is not taken, or -1.
    int firstNotTaken(const QString &text, const std::vector<bool> &taken)
    {
        const auto at = m_files.find(text);
        if (at == m_files.end())
            return -1;
        Files &files = at->second;
        while (files.next < files.indexes.size() && taken[static_cast<size_t>(files.indexes[files.next])])
            ++files.next;
        return files.next < files.indexes.size() ? files.indexes[files.next] : -1;
    }

private:
    struct Files {
        std::vector<int> indexes;
        size_t next = 0; // every file before it is taken
    };
    std::unordered_map<QString, Files> m_files;
};

} // namespace

void TCompareReports::checkPairingExpressions() const
{
    if (!UseRE)
        return;
    for (const TReportFiles *side : {&This(), &Other()})
        pairingExpression(*side);
}

void TCompareReports::GetThis()
{
    MatchFiles.Items.clear();
    // A key is matched letter case aside, with whichever file has it first, taken or not.
    std::unordered_map<QString, int> firstWithKey;
    QStringList thisKeys;
    if (UseRE) {
        thisKeys = pairingKeys(This());
        const QStringList otherKeys = pairingKeys(Other());
        for (int k = 0; k < static_cast<int>(otherKeys.size()); ++k)
            if (!otherKeys[k].isEmpty())
                firstWithKey.try_emplace(otherKeys[k].toCaseFolded(), k);
    }
    FilesByText byPath(Other(), [](const TReportFile &f) { return f.relativeName(); });
    FilesByText byOrgName(Other(), [](const TReportFile &f) { return f.OrgName; });
    std::vector<bool> taken(Other().List.size(), false);
    for (size_t i = 0; i < This().List.size(); ++i) {
        TReportFile &file = *This().List[i];
        const QString key = UseRE ? thisKeys.at(static_cast<qsizetype>(i)).toCaseFolded() : QString();
        const auto byKeyOrPath = [&] {
            if (!key.isEmpty())
                if (const auto at = firstWithKey.find(key); at != firstWithKey.end())
                    return at->second;
            return byPath.firstNotTaken(file.relativeName(), taken);
        };
        const auto byOrg = [&] { return byOrgName.firstNotTaken(file.OrgName, taken); };
        int partner = -1;
        if (MatchFiles.MatchFirst == TMatchFirst::mfName) {
            partner = byOrg();
            if (partner < 0)
                partner = byKeyOrPath();
        } else {
            partner = byKeyOrPath();
            if (partner < 0)
                partner = byOrg();
        }
        MatchFiles.Items.push_back(partner < 0 ? nullptr : Other().List.at(static_cast<size_t>(partner)).get());
        if (partner >= 0)
            taken[static_cast<size_t>(partner)] = true;
        file.Active = partner >= 0;
    }
}

bool TCompareReports::IsMatchedToActive(const TReportFile *other) const
{
    for (size_t i = 0; i < MatchFiles.Items.size(); ++i)
        if (MatchFiles.Items[i] == other && This().List.at(i)->Active)
            return true;
    return false;
}

void TCompareReports::OtherIDChange(int thisId, std::optional<int> otherId)
{
    TReportFile *partner = otherId ? Other().List.at(static_cast<size_t>(*otherId)).get() : nullptr;
    MatchFiles.Items.at(static_cast<size_t>(thisId)) = partner;
    This().List.at(static_cast<size_t>(thisId))->Active = partner != nullptr;
}

void TCompareReports::ThisActiveChange(int thisId, bool active)
{
    This().List.at(static_cast<size_t>(thisId))->Active =
        active && MatchFiles.Items.at(static_cast<size_t>(thisId)) != nullptr;
}

} // namespace compare
