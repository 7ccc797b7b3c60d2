// The steps of the tests' own helpers that a test cannot go on without (a peer program
// that writes a fixture or reads an output back, a file written, the report fixtures):
// when one fails, the test ends there with one message that says why, at the line of the
// test that asked for the step, instead of going on into a second failure that only
// follows from the first (an empty dump, a missing cell).

#include "common/check_fixtures.h"
#include "common/peers.h"
#include "common/testfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(TestPreconditions, AFailedStepEndsTheTestWithOneFatalFailureSayingWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *what;
        std::function<void()> step;
        std::vector<std::string> told; // parts of the message
    };
    const std::vector<Case> cases = {
        {"a script that fails",
         [] { testpeers::runPython(QStringLiteral("import sys\nsys.stderr.write('no sheet X')\nsys.exit(3)")); },
         {"/usr/bin/python3 -c import sys", "exit code 3 after ", "\nstderr: no sheet X"}},
        {"a script file that is not there",
         [&] { testpeers::runPythonFile(dir.filePath(QStringLiteral("missing.py")), {QStringLiteral("arg")}); },
         {"missing.py arg: exit code 2", "No such file"}},
        {"a program that cannot start",
         [] { testpeers::run(QStringLiteral("tarselx-no-such-program"), {}); },
         {"tarselx-no-such-program: could not start"}},
        {"a file that cannot be written",
         [&] { testfiles::writeAll(dir.filePath(QStringLiteral("no-folder/a.txt")), "a"); },
         {"cannot write ", "no-folder/a.txt"}},
        {"report fixtures that cannot be made",
         [] { testfixtures::reportFolder(R"json([{"file": "a.xlsx", "writer": "quill"}])json"); },
         {"make_reports.py ", "exit code 1", "unknown writer quill"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool wentOn = false;
        testing::TestPartResultArray failures;
        {
            const testing::ScopedFakeTestPartResultReporter keep(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            try {
                c.step();
                wentOn = true;
            } catch (const testing::AssertionException &) {
            }
        }
        EXPECT_FALSE(wentOn) << "the test went on after the failed step";
        ASSERT_EQ(failures.size(), 1);
        const testing::TestPartResult &failure = failures.GetTestPartResult(0);
        EXPECT_TRUE(failure.fatally_failed());
        EXPECT_STREQ(failure.file_name(), __FILE__) << "told at the helper, not at the test's line";
        const std::string message = failure.message();
        for (const std::string &part : c.told)
            EXPECT_NE(message.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << message;
    }
}

} // namespace
