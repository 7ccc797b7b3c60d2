#pragma once
// A step a test cannot go on without (a peer program that writes a fixture or reads an
// output back, a file written) ends the test where it fails, however deep in the test's
// helpers it is, with the one message that says why: a test that went on would only add
// a second failure that follows from the first (an empty dump, a missing cell). The
// helpers take the place of the test's call as a defaulted last argument, so that the
// failure names the test's line, not the helper's.

#include <gtest/gtest.h>

#include <source_location>
#include <string>

namespace precondition {

using Where = std::source_location;

// Records a fatal failure of the current test at `where` and ends the test. GoogleTest
// takes the exception for a failure already reported, in a test's body as in a fixture's
// SetUp or SetUpTestSuite (whose tests then do not run).
[[noreturn]] inline void fail(const std::string &why, const Where &where)
{
    const char *file = where.file_name();
    const int line = int(where.line());
    [&] { GTEST_FAIL_AT(file, line) << why; }();
    throw testing::AssertionException(
        testing::TestPartResult(testing::TestPartResult::kFatalFailure, file, line, why.c_str()));
}

} // namespace precondition
