#pragma once
// Runs work in a copy of the test program that the system stops after a number of seconds
// of processor time, so a test can tell an algorithm that grows out of bounds on a large
// input from one that does not, without reading a clock (which also counts the time the
// other programs of a busy machine take).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testfiles {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#else
inline constexpr bool kUnderSanitizer = false;
#endif

// A sanitizer reserves terabytes of shadow address space at start, so a cap on the
// address space stops the process before the work begins: under one, only the time
// limit holds, and a test that needs memory to run out cannot run.
inline constexpr bool kAddressSpaceCapsHold = !kUnderSanitizer;

// The address space the process takes now: a cap a little above it leaves the work that
// much memory to ask for.
inline rlim_t addressSpaceInUse()
{
    unsigned long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
}

namespace cpulimit {

// In the copy of the test program, the number of the call whose work it runs.
inline constexpr char kCallVariable[] = "TARSELX_CPU_LIMITED_CALL";
// How the copy ends when it ran the work: its result, or an exception out of it.
inline constexpr int kWorkTrue = 60;
inline constexpr int kWorkFalse = 61;
inline constexpr int kWorkThrew = 62;

// The calls made so far by the current test.
inline int nextCall(const ::testing::TestInfo *test)
{
    static const ::testing::TestInfo *counted = nullptr;
    static int calls = 0;
    if (test != counted) {
        counted = test;
        calls = 0;
    }
    return ++calls;
}

// In the copy: runs the work of the call it was started for under the limits, from the
// processor time it has taken so far, and ends there.
[[noreturn]] inline void runLimited(int seconds, const std::function<bool()> &work, rlim_t addressSpaceBytes)
{
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    const rlim_t spent = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec) + 1;
    const rlimit cpu{spent + rlim_t(seconds), spent + rlim_t(seconds) + 1};
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setrlimit(RLIMIT_CPU, &cpu);
    if (addressSpaceBytes != 0 && kAddressSpaceCapsHold) {
        const rlimit memory{addressSpaceBytes, addressSpaceBytes};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    int status = kWorkThrew;
    try {
        status = work() ? kWorkTrue : kWorkFalse;
    } catch (...) {
    }
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace cpulimit

// Whether `work` returned true within `seconds` of processor time, counted over all its
// threads (and, when `addressSpaceBytes` is not 0, without asking for more memory than
// that in all).
//
// The work runs in a new start of the test program that runs the current test only: a
// fork followed at once by exec, with nothing in between that could wait for a lock that
// another thread of this process held at the fork. The copy goes through the test again
// up to the same call (the calls before it return at once: this process measured them),
// runs the work under the limits and ends. So the work must leave nothing that the rest of
// the test needs, and the test must do the same before the call on every run. The copy
// ends without unwinding, so it gets a temporary folder of its own (TMPDIR), removed here
// with all the copy left in it.
inline ::testing::AssertionResult finishesWithinCpuSeconds(int seconds, const std::function<bool()> &work,
                                                          rlim_t addressSpaceBytes = 0)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const int call = cpulimit::nextCall(test);
    if (const char *wanted = std::getenv(cpulimit::kCallVariable)) {
        if (call == std::atoi(wanted))
            cpulimit::runLimited(seconds, work, addressSpaceBytes);
        return ::testing::AssertionSuccess();
    }

    // everything exec needs is made before the fork
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string marker = std::string(cpulimit::kCallVariable) + "=" + std::to_string(call);
    const char *systemTemporary = std::getenv("TMPDIR");
    std::string copyTemporary = std::string(systemTemporary && *systemTemporary ? systemTemporary : "/tmp")
                              + "/tarselx-test-copy-XXXXXX";
    if (!::mkdtemp(copyTemporary.data()))
        return ::testing::AssertionFailure() << "cannot make a temporary folder for the copy of the test program";
    // others than root reach the folders a copy that gives up root makes there
    ::chmod(copyTemporary.c_str(), 0711);
    const std::string temporaryVariable = "TMPDIR=" + copyTemporary;
    std::vector<char *> environment;
    for (char **variable = environ; *variable; ++variable)
        if (std::string_view(*variable).substr(0, 7) != "TMPDIR=")
            environment.push_back(*variable);
    environment.push_back(const_cast<char *>(marker.c_str()));
    environment.push_back(const_cast<char *>(temporaryVariable.c_str()));
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char *arguments[] = {program, const_cast<char *>(filter.c_str()), nullptr};
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (quiet >= 0)
            ::dup2(quiet, STDOUT_FILENO); // the copy's own test report is not this test's
        ::execve(program, arguments, environment.data());
        ::_exit(127);
    }
    if (quiet >= 0)
        ::close(quiet);
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0) {
    }
    std::error_code ignored; // what cannot be removed stays, as it would have without this
    std::filesystem::remove_all(copyTemporary, ignored);
    if (child < 0)
        return ::testing::AssertionFailure() << "cannot start a copy of the test program";
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
        return ::testing::AssertionFailure() << "the work took more than " << seconds << " s of processor time";
    if (WIFEXITED(status) && WEXITSTATUS(status) == cpulimit::kWorkTrue)
        return ::testing::AssertionSuccess();
    if (WIFEXITED(status) && WEXITSTATUS(status) == cpulimit::kWorkFalse)
        return ::testing::AssertionFailure() << "the work returned false";
    if (WIFEXITED(status) && WEXITSTATUS(status) == cpulimit::kWorkThrew)
        return ::testing::AssertionFailure() << "the work threw (out of memory?)";
    return ::testing::AssertionFailure()
           << "the copy of the test did not reach the work (" << filter << " with " << marker << " shows why): "
           << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                 : "signal " + std::to_string(WTERMSIG(status)));
}

} // namespace testfiles
