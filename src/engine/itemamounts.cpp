/*
 * Flattens one report item of each kind into the amounts a summary by code writes, in that
 * summary's column order. Only the trial-balance overload looks at the shape; the other kinds
 * always give the same fixed list.
 */
#include "engine/itemamounts.h"

namespace engine {

using namespace model;

std::vector<xl::Money> itemAmounts(const TSmItem &item, ItemShape shape)
{
    // A settlement summary takes four values, all from the BD block; the ID and DD blocks are not
    // read.
    if (shape == ItemShape::Settlement)
        return {item.BD[nsDT], item.BD[nsKT], item.BD[ksDT], item.BD[ksKT]};
    std::vector<xl::Money> amounts;
    amounts.reserve(3 * item.BD.size());
    // Otherwise the three blocks are appended whole in the order BD, ID, DD, so the columns run
    // activity by activity.
    for (const arOB *block : {&item.BD, &item.ID, &item.DD})
        amounts.insert(amounts.end(), block->begin(), block->end());
    return amounts;
}

std::vector<xl::Money> itemAmounts(const TRetItem &item, ItemShape)
{
    return {item.BD[reDT], item.BD[reKT], item.ID[reDT], item.ID[reKT], item.DD[reDT], item.DD[reKT]};
}

std::vector<xl::Money> itemAmounts(const TBalItem &item, ItemShape)
{
    return {item.BD[beCY], item.BD[bePY], item.ID[beCY], item.ID[bePY],
            item.DSD[beCY], item.DSD[bePY], item.TOTAL[beCY], item.TOTAL[bePY]};
}

std::vector<xl::Money> itemAmounts(const TActItem &item, ItemShape)
{
    return {item.Act[nsDT], item.Act[nsKT], item.Act[obDT], item.Act[obKT], item.Act[ksDT], item.Act[ksKT]};
}

} // namespace engine
