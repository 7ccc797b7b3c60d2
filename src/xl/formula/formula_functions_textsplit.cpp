// TEXTBEFORE, TEXTAFTER and TEXTSPLIT: text cut at delimiters, any of several, with or
// without regard to case, the n-th from the start or from the end.

#include "xl/formula/formula_eval_p.h"

namespace xl::detail {

namespace {

struct Match {
    size_t at = 0;
    size_t length = 0;
};

// The delimiters an argument names: one text or an array of texts.
bool delimitersArg(Args &args, size_t i, std::vector<std::string> &out, ErrorCode &e)
{
    for (const Value &v : args.ev.toArray(args.operand(i)).cells) {
        if (v.isError()) {
            e = v.error;
            return false;
        }
        out.push_back(toText(v));
    }
    return true;
}

// Every place a delimiter stands in `text`, left to right, none overlapping; at one
// place the longest delimiter that matches. Without regard to case the texts compare
// in lower case, when that keeps their byte lengths.
std::vector<Match> delimiterMatches(const std::string &text, const std::vector<std::string> &delimiters, bool ignoreCase)
{
    std::string haystack = text;
    std::vector<std::string> needles = delimiters;
    if (ignoreCase) {
        std::string lower = toLowerUtf8(text);
        bool sameSizes = lower.size() == text.size();
        std::vector<std::string> lowered;
        for (const std::string &d : delimiters) {
            lowered.push_back(toLowerUtf8(d));
            sameSizes = sameSizes && lowered.back().size() == d.size();
        }
        if (sameSizes) {
            haystack = std::move(lower);
            needles = std::move(lowered);
        }
    }
    std::vector<Match> matches;
    for (size_t at = 0; at < haystack.size();) {
        size_t best = 0;
        for (const std::string &d : needles) {
            if (!d.empty() && d.size() > best && haystack.compare(at, d.size(), d) == 0)
                best = d.size();
        }
        if (best == 0) {
            ++at;
            continue;
        }
        matches.push_back({at, best});
        at += best;
    }
    return matches;
}

// TEXTBEFORE and TEXTAFTER: the text before (or after) the instance_num-th delimiter.
template <bool Before>
Operand textAround(Args &args)
{
    std::string text;
    std::vector<std::string> delimiters;
    double instance = 1, mode = 0, end = 0;
    ErrorCode e{};
    if (!args.text(0, text, e) || !delimitersArg(args, 1, delimiters, e) || !numberOr(args, 2, 1, instance, e) ||
        !numberOr(args, 3, 0, mode, e) || !numberOr(args, 4, 0, end, e))
        return Operand::error(e);
    instance = std::trunc(instance);
    if (text.empty() && instance != 0)
        return Operand::of(Value::str(""));
    if (instance == 0 || std::fabs(instance) > static_cast<double>(textLength(text)) || (mode != 0 && mode != 1))
        return Operand::error(ErrorCode::Value);
    const bool fromEnd = instance < 0;
    std::optional<Match> found;
    if (std::all_of(delimiters.begin(), delimiters.end(), [](const std::string &d) { return d.empty(); })) {
        found = Match{fromEnd ? text.size() : 0, 0}; // an empty delimiter matches at once
    } else {
        std::vector<Match> matches = delimiterMatches(text, delimiters, mode == 1);
        if (end != 0) // the end of the text (its start, counting from the end) counts as one more
            matches.insert(fromEnd ? matches.begin() : matches.end(), Match{fromEnd ? 0 : text.size(), 0});
        const auto n = static_cast<size_t>(std::fabs(instance));
        if (n <= matches.size())
            found = matches[fromEnd ? matches.size() - n : n - 1];
    }
    if (!found)
        return args.missing(5) || args.size() <= 5 ? Operand::error(ErrorCode::NA) : Operand::of(args.scalar(5));
    return Operand::of(Value::str(Before ? text.substr(0, found->at) : text.substr(found->at + found->length)));
}

// The pieces of `text` between the delimiters; empty ones left out when asked.
std::vector<std::string> pieces(const std::string &text, const std::vector<std::string> &delimiters, bool ignoreCase,
                                bool ignoreEmpty)
{
    std::vector<std::string> out;
    size_t from = 0;
    const auto add = [&](size_t to) {
        if (!ignoreEmpty || to > from)
            out.push_back(text.substr(from, to - from));
    };
    for (const Match &m : delimiterMatches(text, delimiters, ignoreCase)) {
        add(m.at);
        from = m.at + m.length;
    }
    add(text.size());
    return out;
}

Operand textSplit(Args &args)
{
    std::string text;
    std::vector<std::string> columnDelimiters, rowDelimiters;
    bool ignoreEmpty = false;
    double mode = 0;
    ErrorCode e{};
    if (!args.text(0, text, e) || (!args.missing(1) && !delimitersArg(args, 1, columnDelimiters, e)) ||
        (!args.missing(2) && args.size() > 2 && !delimitersArg(args, 2, rowDelimiters, e)) ||
        !flagOr(args, 3, false, ignoreEmpty, e) || !numberOr(args, 4, 0, mode, e))
        return Operand::error(e);
    if ((columnDelimiters.empty() && rowDelimiters.empty()) || (mode != 0 && mode != 1))
        return Operand::error(ErrorCode::Value);
    const Value pad = args.size() > 5 && !args.missing(5) ? args.scalar(5) : Value::err(ErrorCode::NA);
    std::vector<std::vector<std::string>> rows;
    size_t width = 0;
    for (const std::string &line : rowDelimiters.empty() ? std::vector<std::string>{text}
                                                         : pieces(text, rowDelimiters, mode == 1, ignoreEmpty)) {
        rows.push_back(columnDelimiters.empty() ? std::vector<std::string>{line}
                                                : pieces(line, columnDelimiters, mode == 1, ignoreEmpty));
        width = std::max(width, rows.back().size());
    }
    if (rows.empty() || width == 0)
        return Operand::error(ErrorCode::Calc);
    ValueArray out;
    out.rows = static_cast<int32_t>(rows.size());
    out.cols = static_cast<int32_t>(width);
    for (const auto &row : rows) {
        for (size_t c = 0; c < width; ++c)
            out.cells.push_back(c < row.size() ? Value::str(row[c]) : pad);
    }
    return Operand::fromArray(std::move(out));
}

} // namespace

void registerTextSplitFunctions(FunctionTable &t)
{
    t["TEXTBEFORE"] = {textAround<true>};
    t["TEXTAFTER"] = {textAround<false>};
    t["TEXTSPLIT"] = {textSplit, Lifting::None};
}

} // namespace xl::detail
