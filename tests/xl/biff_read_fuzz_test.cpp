// Damaged .xls files: a deterministic mutation loop over small seed workbooks (see
// tests/fixtures/biff_read/make_seeds.sh). Every read must end with a workbook or an
// xl::Error: no crash, no hang, no other exception (also under the sanitizers).

#include "biff_read_support.h"
#include "fuzz_iterations.h"

#include "xl/xls/biff_formula_decode.h"
#include "xl/cfb/cfb_reader.h"
#include "xl/core/error.h"
#include "xl/facade/io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

namespace {

using namespace biffread;

std::vector<std::string> seeds()
{
    const std::string dir = std::string(TARSELX_SOURCE_DIR) + "/tests/fixtures/biff_read/";
    std::vector<std::string> out;
    for (const char *name : {"xlwt_small.xls", "lo_small.xls", "lo_encrypted.xls"}) {
        std::string bytes = readFile(dir + name);
        if (!bytes.empty())
            out.push_back(std::move(bytes));
    }
    return out;
}

// True when the bytes read to a workbook; false for an xl::Error. Anything else escapes
// and fails the test.
bool readsOrRefuses(const std::string &bytes)
{
    try {
        const auto wb = xl::readBiff8(bytes);
        return wb->sheetCount() > 0;
    } catch (const xl::Error &) {
        return false;
    }
}

// Byte flips, record-length changes and cuts. Lengths and counts are where a careless
// reader trusts the file, so half of the changes hit 16-bit little-endian fields.
std::string mutate(std::string s, std::mt19937 &rng)
{
    if (s.empty())
        return s;
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const int changes = 1 + static_cast<int>(pick(8));
    for (int i = 0; i < changes && !s.empty(); ++i) {
        switch (pick(5)) {
        case 0: s[pick(s.size())] ^= static_cast<char>(1u << pick(8)); break;
        case 1: s[pick(s.size())] = static_cast<char>(pick(256)); break;
        case 2: {
            const size_t at = pick(s.size());
            const uint16_t v = pick(2) ? 0xFFFF : static_cast<uint16_t>(pick(65536));
            s[at] = static_cast<char>(v & 0xFF);
            if (at + 1 < s.size())
                s[at + 1] = static_cast<char>(v >> 8);
            break;
        }
        case 3: s.resize(pick(s.size())); break;
        default: {
            const size_t at = pick(s.size());
            s.erase(at, std::min(s.size() - at, 1 + pick(16)));
            break;
        }
        }
    }
    return s;
}

TEST(BiffReadFuzz, DamagedFilesAndStreamsNeverCrashOrHang)
{
    const auto corpus = seeds();
    ASSERT_EQ(corpus.size(), 3u) << "seed workbooks missing";
    std::mt19937 rng(20240301);
    const auto started = std::chrono::steady_clock::now();
    size_t readOk = 0, refused = 0;
    for (const std::string &seed : corpus) {
        ASSERT_TRUE(readsOrRefuses(seed)) << "a seed must read";
        // The container as a whole.
        for (int i = 0; i < fuzzIterations(1500); ++i)
            (readsOrRefuses(mutate(seed, rng)) ? readOk : refused)++;
        // The record stream inside an intact container, so that damage reaches the
        // record parsers rather than only the compound file checks.
        const auto stream = xl::CompoundFileReader(seed).readRootStream("Workbook");
        ASSERT_TRUE(stream.has_value());
        for (int i = 0; i < fuzzIterations(2500); ++i)
            (readsOrRefuses(compoundFile(mutate(*stream, rng))) ? readOk : refused)++;
    }
    // Both outcomes must occur: a loop where everything is refused tests nothing.
    EXPECT_GT(readOk, 100u);
    EXPECT_GT(refused, 100u);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RecordProperty("seconds", std::to_string(seconds));
}

TEST(BiffReadFuzz, RandomFormulaTokens)
{
    // Token bytes drawn mostly from real token ids so that the decoder gets past the
    // first byte; the text, when there is one, must be non-empty.
    static const uint8_t ids[] = {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0F, 0x10, 0x11, 0x12, 0x13,
                                  0x14, 0x15, 0x16, 0x17, 0x19, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23,
                                  0x24, 0x25, 0x26, 0x29, 0x2A, 0x2C, 0x2D, 0x39, 0x3A, 0x3B, 0x3C, 0x42, 0x44};
    xl::BiffFormulaContext ctx;
    ctx.sheetNames = {"A", "B b"};
    ctx.supBooks.resize(2);
    ctx.supBooks[1].kind = xl::BiffFormulaContext::SupBook::Kind::AddIn;
    ctx.supBooks[1].externNames = {"_xlfn.IFERROR"};
    ctx.externSheets = {{0, 0, 1}, {1, 0xFFFE, 0xFFFE}, {0, 0xFFFF, 0xFFFF}};
    ctx.names = {"N"};
    std::mt19937 rng(7);
    auto byte = [&] { return static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng)); };
    size_t decoded = 0;
    for (int i = 0; i < fuzzIterations(20000); ++i) {
        std::string tokens, extra;
        const int n = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int k = 0; k < n; ++k) {
            tokens += static_cast<char>(ids[std::uniform_int_distribution<size_t>(0, std::size(ids) - 1)(rng)]);
            const int operandBytes = std::uniform_int_distribution<int>(0, 6)(rng);
            for (int b = 0; b < operandBytes; ++b)
                tokens += byte();
        }
        const int extraBytes = std::uniform_int_distribution<int>(0, 24)(rng);
        for (int b = 0; b < extraBytes; ++b)
            extra += byte();
        const auto text = xl::decodeBiffFormula(tokens, extra, {100, 10}, ctx);
        // what the reader measures on reading is what it decodes when the text is asked for
        const auto length = xl::measureBiffFormula(tokens, extra, {100, 10}, ctx);
        EXPECT_EQ(length, text ? std::optional<size_t>(text->size()) : std::nullopt) << testing::PrintToString(tokens);
        if (text) {
            ++decoded;
            // A lone missing argument prints as nothing, also behind a tMemFunc, whose
            // length field carries no text of its own.
            const bool loneMissingArgument =
                tokens[0] == 0x16 || (tokens[0] == 0x29 && tokens.size() > 3 && tokens[3] == 0x16);
            EXPECT_FALSE(text->empty() && !loneMissingArgument);
        }
    }
    EXPECT_GT(decoded, 100u);
}

TEST(BiffReadFuzz, HandBuiltEdgeStreams)
{
    // Counts and lengths that promise far more than the record holds.
    auto withSheet = [](const std::string &globals, const std::string &sheet) {
        return compoundFile(workbookStream(globals, sheet));
    };
    std::string hugeSst;
    put32(hugeSst, 0xFFFFFFFF);
    put32(hugeSst, 0xFFFFFFFF);
    std::string hugeMerge;
    put16(hugeMerge, 0xFFFF);
    std::string hugeName;
    put16(hugeName, 0);
    hugeName += '\0';
    hugeName += '\xFF';
    put16(hugeName, 0xFFFF);
    hugeName.append(8, '\0');
    std::string hugeExternSheet;
    put16(hugeExternSheet, 0xFFFF);
    std::string hugePalette;
    put16(hugePalette, 0xFFFF);
    std::string formula;
    put16(formula, 0);
    put16(formula, 0);
    put16(formula, 15);
    formula.append(8, '\0');
    put16(formula, 0);
    put32(formula, 0);
    put16(formula, 0xFFFF);
    // What each stream must give: read (what is there is kept, the overstated count is
    // not trusted) or refused with the kind of error a user is shown.
    enum class Outcome { Reads, Corrupt };
    struct Case {
        const char *what;
        std::string bytes;
        Outcome outcome;
    } cases[] = {
        {"SST claiming 2^32 strings, holding none", withSheet(record(0x00FC, hugeSst), {}), Outcome::Reads},
        {"MERGEDCELLS claiming 65535 ranges, holding none", withSheet({}, record(0x00E5, hugeMerge)), Outcome::Reads},
        {"NAME whose formula is 65535 bytes long in an empty record", withSheet(record(0x0018, hugeName), {}),
         Outcome::Corrupt},
        {"EXTERNSHEET claiming 65535 entries, holding none", withSheet(record(0x0017, hugeExternSheet), {}),
         Outcome::Reads},
        {"PALETTE claiming 65535 colours, holding none", withSheet(record(0x0092, hugePalette), {}), Outcome::Reads},
        {"FORMULA whose tokens are 65535 bytes long", withSheet({}, record(0x0006, formula)), Outcome::Corrupt},
        {"STRING record cut inside its length", withSheet({}, record(0x0207, std::string("\xFF\xFF\x01", 3))),
         Outcome::Corrupt},
        {"a BOF inside the sheet that never ends", withSheet({}, record(0x0809, std::string(16, '\0'))),
         Outcome::Corrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const auto wb = xl::readBiff8(c.bytes);
            EXPECT_EQ(c.outcome, Outcome::Reads) << "read";
            EXPECT_EQ(wb->sheetCount(), 1);
        } catch (const xl::Error &e) {
            EXPECT_EQ(c.outcome, Outcome::Corrupt) << e.what();
            EXPECT_EQ(e.kind(), xl::Error::Kind::Corrupt) << e.what();
        }
    }
}

} // namespace
