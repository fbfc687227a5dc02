// The test helpers for files and directories, for every build the tests
// run on (the Windows build's under Wine too): session.h declares them.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "tests/support/session.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

namespace testsupport {

std::string BuildDir() { return APPLY_BUILD_DIR; }
std::string SourceDir() { return APPLY_SOURCE_DIR; }

TempDir::TempDir() {
#ifdef _WIN32
    // A death test runs again in a process of its own, from the test's
    // start (there is no fork): its directories must be the ones the test
    // made in the first process. So they are named for the first process
    // (whose id the second inherits through the environment), the test and
    // the order they are made in, and one that exists is the first's.
    static std::atomic<unsigned> made{0};
    static std::string lastTest;
    const char* first = getenv("APPLY_TEST_FIRST_PROCESS");
    if (first == nullptr) {
        _putenv_s("APPLY_TEST_FIRST_PROCESS", std::to_string(GetCurrentProcessId()).c_str());
        first = getenv("APPLY_TEST_FIRST_PROCESS");
    }
    std::string test = "none";
    if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = std::string(info->test_suite_name()) + "." + info->name();
    if (test != lastTest) {
        lastTest = test;
        made = 0;
    }
    for (char& c : test)
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            c = '_';
    char base[MAX_PATH];
    if (GetTempPathA(sizeof base, base) == 0) throw std::runtime_error("GetTempPath failed");
    path_ = std::string(base) + "apply-test-" + first + "-" + std::to_string(std::hash<std::string>{}(test) % 100000) +
            "-" + std::to_string(made++);
    if (!CreateDirectoryA(path_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        throw std::runtime_error("CreateDirectory failed: " + path_);
#else
    char pattern[] = "/tmp/apply-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only files and directories made by a test must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    }
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace testsupport
