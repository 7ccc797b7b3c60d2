#pragma once
// The kinds of comparison and the values one comparison carries: the balances read
// from a trial-balance row or a previous-year closing-balance (R & E) row, the compared
// values of one account, and the closing-balance rule values.

#include "xl/core/money.h"

#include <QString>

#include <array>
#include <map>

namespace compare {

using xl::Money;

// The dialog stores the ordinal: the order is fixed.
enum class TCompareType { ctNSKS, ctKSNS, ctRetKS, ctNSRETNSRET, ctNSNS, ctOBOB };
constexpr int kCompareTypeCount = 6;

// Which balance pair of a trial-balance row a side supplies.
enum class TCheckSal { chsNS, chsOB, chsKS };

// Pairing order: file name (or captured key) first, or organisation name first.
enum class TMatchFirst { mfFile, mfName };

struct CompareTypeInfo {
    TCompareType type;
    const char *caption;  // as the dialog lists it
    TCheckSal thisSal;    // what side 1 supplies
    TCheckSal otherSal;   // what side 2 supplies
    bool checkRetain;     // R & E rows of both sides compared
    bool checkKSRet;      // closing-balance rules and the skip list
};
const CompareTypeInfo &compareTypeInfo(TCompareType type);
// 0..5 as the dialog stores them; false (type unchanged) for any other number.
bool compareTypeFromOrdinal(int ordinal, TCompareType &type);

// "НС", "ОБ", "КС": the column captions of a side's balance kind.
QString checkSalCaption(TCheckSal sal);

// The four activity blocks of a trial-balance row.
enum Block { BD, ID, DD, OD };
constexpr int kBlockCount = 4;

// Debit and credit of each block, in this order; also the eight compared positions.
enum Position { BD_DT, BD_KT, ID_DT, ID_KT, DD_DT, DD_KT, OD_DT, OD_KT };
constexpr int kPositionCount = 8;

// One trial-balance row as one side supplies it: the debit and credit of the side's
// balance kind in each block (the other four values of a block are never read).
struct TRowData {
    std::array<Money, kPositionCount> values{};
};

// One R & E row: the eight values in Position order.
struct TRetainRowData {
    std::array<Money, kPositionCount> values{};
};

// The compared values of one account: this side's (t) and the other side's (o).
struct TCheckData {
    std::array<Money, kPositionCount> t{};
    std::array<Money, kPositionCount> o{};
    // The other side's value minus this side's; nullopt where the money type cannot hold it.
    std::optional<Money> difference(int position) const { return o.at(position).minus(t.at(position)); }
    bool Valid() const;
};

// The six rule values of one account or rule: debit and credit of BD, ID and DD.
enum RuleValue { bd_dt, bd_kt, id_dt, id_kt, dd_dt, dd_kt };
constexpr int kRuleValueCount = 6;

struct TDataItem {
    std::array<Money, kRuleValueCount> values{};
};
// Key -> values; a missing key is created with zeros on first use.
using TDataItems = std::map<QString, TDataItem>;

struct TValuePair {
    Money ret; // the R & E value of this side
    Money ks;  // the value the rule computes from the other side
    std::optional<Money> Diff() const { return ret.minus(ks); }
};

struct TRetDataItem {
    QString name;
    std::array<TValuePair, kRuleValueCount> pairs{};
    // The net difference of one activity (0 BD, 1 ID, 2 DD): debit Diff minus credit Diff,
    // exact; nullopt where the money type cannot hold it.
    std::optional<Money> activityDifference(int activity) const;
    // True when an activity's net difference is not zero: the same difference on debit
    // and credit is no difference.
    bool HasDiffs() const;
};
// Ordered by key in ordinal text order, as the rule-check sheet lists them.
struct TRetDataItems {
    std::map<QString, TRetDataItem> items;
    TRetDataItem &GetDataItem(const QString &key) { return items[key]; }
    bool HasDiffs() const;
};

} // namespace compare
