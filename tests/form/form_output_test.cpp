// What the form hands to the console, byte for byte and write by write: the
// banner (trailing blanks included), the prompts, the echo and the closing
// lines. A recording console backend stands in for the terminal; the form
// ends the process, so it runs in a death test and the recording is read
// back from a file.
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "form/form.h"
#include "platform/hosted_pc/video_memory.h"
#include "platform/runtime/console.h"
#include "platform/runtime/console_backend.h"
#include "tests/support/fake_console.h"
#include "tests/support/session.h"

using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

std::vector<std::string> ParseRuns(const std::string& record) {
    std::vector<std::string> runs;
    size_t at = 0;
    while (at < record.size()) {
        const size_t colon = record.find(':', at);
        if (colon == std::string::npos) break;
        const size_t n = std::stoul(record.substr(at, colon - at));
        runs.push_back(record.substr(colon + 1, n));
        at = colon + 1 + n;
    }
    return runs;
}

// Runs the whole form with these keys in `dir`; returns the runs shown.
std::vector<std::string> RunForm(const TempDir& dir, const std::string& typed) {
    const std::string record = dir / "shown.rec";
    auto body = [&] {
        if (chdir(dir.path().c_str()) != 0) _exit(100);
        // Each run of bytes the console showed goes to the record file as
        // "<length>:<bytes>" once the process ends.
        static FakeBackend backend;
        backend.onStop = [record](FakeBackend& b) {
            if (FILE* f = std::fopen(record.c_str(), "wb")) {
                for (const std::string& r : b.runs) std::fprintf(f, "%zu:%s", r.size(), r.c_str());
                std::fclose(f);
            }
        };
        for (unsigned char c : typed) backend.keys.push_back(c);
        VideoSetScreen(80, 25);
        SetConsoleBackend(&backend);
        ConsoleStartup();
        RunApplicationForm();
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
    return ParseRuns(ReadFile(record));
}

TEST(FormOutput, BannerIsWrittenLineByLineWithItsExactBytes) {
    TempDir dir;
    const std::vector<std::string> runs = RunForm(dir, std::string(8, '\r'));
    ASSERT_GE(runs.size(), 9u);
    const std::string title = std::string(15, ' ') + "V e l m o r  T e s h  A p p l y  v 1 . o";
    EXPECT_EQ(runs[0], title + "\r\n");
    // The logo: as stored, trailing blanks kept, lengths that make a block.
    const size_t logoLengths[] = {68, 74, 74, 74, 74};
    const std::set<unsigned char> art = {' ', '!', ',', '-', '.',  '/',  ':',  '\\', ']',
                                         '_', '`', 'l', '|', 0xA1, 0xA6, 0xBD, 0xD6};
    for (int i = 0; i < 5; ++i) {
        const std::string& r = runs[1 + i];
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(r.substr(r.size() - 2), "\r\n") << "logo line " << i + 1;
        const std::string line = r.substr(0, r.size() - 2);
        EXPECT_EQ(line.size(), logoLengths[i]) << "logo line " << i + 1 << ": " << line;
        for (unsigned char c : line) EXPECT_TRUE(art.count(c)) << "logo line " << i + 1 << " byte " << int(c);
    }
    EXPECT_EQ(runs[1].substr(0, 6), "     _");  // five spaces, then the art
    EXPECT_EQ(runs[6], std::string(17, ' ') + "Code: Corvalen   Gfx: Corvalen\r\n");
    // The one-space line: the space by itself, then the line end.
    EXPECT_EQ(runs[7], " ");
    EXPECT_EQ(runs[8], "\r\n");
    EXPECT_EQ(title.size(), 55u);
    EXPECT_EQ(runs[6].size() - 2, 47u);
}

TEST(FormOutput, PromptsEchoAndClosingLinesFollowTheBanner) {
    TempDir dir;
    const std::vector<std::string> runs = RunForm(dir, "Zo\rN\xA4\r\r\r\r\r\r\r");
    ASSERT_GE(runs.size(), 9u);
    const std::vector<std::string> rest(runs.begin() + 9, runs.end());
    const std::vector<std::string> expected = {
        "\xD6 Handle:\r\n",
        "Z",
        "o",
        "\r\n",
        "\xD6 Nombre:\r\n",
        "N",
        "\xA4",
        "\r\n",
        "\xD6 Tel...:\r\n",
        "\r\n",
        "\xD6 Board.:\r\n",
        "\r\n",
        "\xD6 Grupos:\r\n",
        "\r\n",
        "\xD6 Oficio:\r\n",
        "\r\n",
        "\xD6 Razones por las que te queres adherir a ZVK:\r\n",
        "\r\n",
        "\xD6 Otros.:\r\n",
        "\r\n",
        "\xAF Your Apply has saved. Wait for response. \xAF\r\n",
        "  Velmo Staff.\r\n",
    };
    EXPECT_EQ(rest, expected);
    // The block went to the file before the thank-you line was shown.
    EXPECT_NE(ReadFile(dir / "applys.txt").find("Handle:\r\nZo\r\nNombre:\r\nN\xA4\r\n"), std::string::npos);
}

}  // namespace
