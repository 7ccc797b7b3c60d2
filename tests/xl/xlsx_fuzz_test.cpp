// Damaged .xlsx input must give xl::Error, never a crash, a hang or another exception.
// A short deterministic mutation run over small seed packages: damage to the zip
// container itself, and damage to the XML of one part inside an intact container (what
// reaches the parsers). Whatever reads successfully must also write and read back.
// The suite also runs under AddressSanitizer and UBSan (tools/run-tests.sh).

#include "fuzz_iterations.h"
#include "xlsx_fixture.h"

#include "xl/core/error.h"
#include "xl/facade/io.h"
#include "xl/xlsx/xlsx_zip.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::string modelSeed()
{
    xl::Workbook wb;
    wb.addSheet("Лист 1");
    wb.addSheet("Second");
    wb.setValue(0, 0, 0, xl::Value::str("текст"));
    wb.setValue(0, 0, 1, xl::Value::num(1.25));
    wb.setValue(0, 1, 0, xl::Value::boolean(true));
    wb.setValue(0, 1, 1, xl::Value::err(xl::ErrorCode::NA));
    wb.setFormula(1, 2, 2, "SUM('Лист 1'!B1:B5)");
    wb.sheet(0).merges.push_back(*xl::parseA1Range("C1:D2"));
    wb.sheet(0).setColumnWidth(0, 2, 20);
    xl::Hyperlink link;
    link.range = *xl::parseA1Range("A1");
    link.target = "http://example.com";
    wb.sheet(0).hyperlinks.push_back(link);
    xl::DefinedName name;
    name.name = "_xlnm.Print_Area";
    name.builtin = true;
    name.localSheet = 0;
    name.formula = "'Лист 1'!$A$1:$D$4";
    wb.names.push_back(name);
    return xl::writeXlsx(wb);
}

class Mutator {
public:
    explicit Mutator(uint32_t seed) : m_rng(seed) {}

    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(m_rng); }

    void mutate(std::string &data)
    {
        static const char *const tokens[] = {
            "<", ">", "\"", "/>", "&amp;", "&#0;", "-1", "999999999999", "4294967296", "1e308", "NaN",
            " r=\"XFD1048577\"", " r=\"A0\"", " t=\"s\"", " t=\"e\"", " t=\"inlineStr\"", "<v>", "</v>",
            " si=\"0\"", "<f t=\"shared\" si=\"7\"/>", " ref=\"A1:XFD1048576\"", " s=\"4000\"", "_x0000_",
            "<row r=\"1\"/>", "<c r=\"B1\"/>", " r:id=\"rId99\"", "..", "/", "%", "\xC3", "\xFF",
        };
        const int edits = 1 + static_cast<int>(below(4));
        for (int i = 0; i < edits && !data.empty(); ++i) {
            const size_t at = below(data.size());
            switch (below(6)) {
            case 0: data[at] = static_cast<char>(data[at] ^ (1u << below(8))); break;
            case 1: data.resize(at); break;
            case 2: data.erase(at, 1 + below(64)); break;
            case 3: data.insert(at, data.substr(below(data.size()), 1 + below(64))); break;
            case 4: data.insert(at, tokens[below(std::size(tokens))]); break;
            default: data[at] = static_cast<char>(below(256)); break;
            }
        }
    }

private:
    std::mt19937 m_rng;
};

// Reads the bytes; a failure other than xl::Error is reported with the input's origin.
void expectCleanOutcome(const std::string &bytes, const std::string &origin)
{
    std::unique_ptr<xl::Workbook> wb;
    try {
        wb = xl::readXlsx(bytes);
    } catch (const xl::Error &) {
        return;
    } catch (const std::exception &e) {
        FAIL() << origin << ": exception other than xl::Error: " << e.what();
    }
    try {
        const std::string again = xl::writeXlsx(*wb);
        xl::readXlsx(again);
    } catch (const std::exception &e) {
        FAIL() << origin << ": read, but what we wrote from it does not read back: " << e.what();
    }
}

TEST(XlsxFuzz, DamagedPackagesGiveErrorsNotCrashes)
{
    const std::string seeds[] = {xlsx_test::excelStylePackage(false), xlsx_test::excelStylePackage(true), modelSeed()};
    Mutator m(20261212);
    const int runs = fuzzIterations(400);
    for (int run = 0; run < runs && !::testing::Test::HasFailure(); ++run) {
        for (size_t s = 0; s < std::size(seeds); ++s) {
            const std::string origin = "seed " + std::to_string(s) + ", run " + std::to_string(run);
            // the container
            std::string bytes = seeds[s];
            if (m.below(2) == 0)
                bytes.resize(m.below(bytes.size()));
            else
                m.mutate(bytes);
            expectCleanOutcome(bytes, origin + " (zip)");
            // one part inside an intact container
            auto entries = xlsx_test::zipReadAll(seeds[s]);
            auto &victim = entries[m.below(entries.size())];
            m.mutate(victim.data);
            std::vector<std::pair<std::string, std::string>> parts;
            for (auto &e : entries)
                parts.emplace_back(e.name, e.data);
            expectCleanOutcome(xl::zipWriteAll(parts), origin + " (" + victim.name + ")");
        }
    }
}

} // namespace
