// list, show and export over an applys.txt with Spanish answers, CP437 box
// characters, quotes and commas, text that is not a whole block, and a run
// log whose lines come in either order; and list's memory on a longer file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/applys.h"
#include "tests/support/session.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

// One application as the door writes it (CP437) and as the tool shows it
// (UTF-8).
struct Application {
    std::vector<std::string> cp437;
    std::vector<std::string> utf8;
};

const std::string k126(126, 'r');

const std::vector<Application> kApplications = {
    {{"anita",
      "Ana Pe\xA4"
      "a",
      "555-12 34", "El T\xA3nel", "G\x81iro",
      "Dise\xA4"
      "o \xC9\xCD\xBB",
      k126, "Dijo \"hola\", y se fue"},
     {"anita", "Ana Peña", "555-12 34", "El Túnel", "Güiro", "Diseño ╔═╗", k126, "Dijo \"hola\", y se fue"}},
    {{"pepe", "Jos\x82, \"el grande\"", "", "\xBA\xB3\xC4 caf\x82", "a,b", "\"", ",", "\\n no es salto"},
     {"pepe", "José, \"el grande\"", "", "║│─ café", "a,b", "\"", ",", "\\n no es salto"}},
    {{"zorro", "Diego", "1", "B", "G", "O", "R", "O"}, {"zorro", "Diego", "1", "B", "G", "O", "R", "O"}},
};

std::string Blocks(size_t first, size_t count) {
    std::string text;
    for (size_t i = first; i < first + count; ++i) text += ApplysBlockText(kApplications[i].cp437);
    return text;
}

// The fields python3 read back from CSV or JSON, rows split by 1Eh, fields
// by 1Fh.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\x1e', at);
        std::vector<std::string> row;
        size_t f = at;
        for (;;) {
            const size_t sep = text.find('\x1f', f);
            if (sep == std::string::npos || sep > end) {
                row.push_back(text.substr(f, end - f));
                break;
            }
            row.push_back(text.substr(f, sep - f));
            f = sep + 1;
        }
        rows.push_back(row);
        at = end + 1;
    }
    return rows;
}

const char kReadCsv[] =
    "import csv,sys\n"
    "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8',errors='strict')))\n"
    "sys.stdout.write(''.join('\\x1f'.join(r)+'\\x1e' for r in rows[1:]))\n";
const char kReadJson[] =
    "import json,sys\n"
    "keys=['number','offset','date','time','node','handle','nombre','tel','board','grupos','oficio','razones','otros']"
    "\n"
    "d=json.load(open(sys.argv[1],encoding='utf-8',errors='strict'))\n"
    "sys.stdout.write(''.join('\\x1f'.join('' if o[k] is None else str(o[k]) for k in keys)+'\\x1e' for o in d))\n";

class ApplicationsTest : public ::testing::Test {
protected:
    Result Tool(std::vector<std::string> args) {
        args.insert(args.begin(), toolstest::Tool());
        return RunTool(args, {.env = {{"APPLY_RUN_CONFIG", dir / "applydoor.conf"}}});
    }
    TempDir dir;
};

}  // namespace

TEST_F(ApplicationsTest, EveryWholeBlockListedShownAndExportedTheRestReportedOnce) {
    const std::string hand = "nota del sysop: llamar a Pepe\r\n";
    const std::string three = Blocks(0, 1) + hand + Blocks(1, 2);
    const size_t second = Blocks(0, 1).size() + hand.size();
    const size_t third = second + ApplysBlockText(kApplications[1].cp437).size();
    const std::string torn = ApplysBlockText({"cortado", "a", "b", "c", "d", "e", "f", "g"}).substr(0, 97);
    const struct {
        const char* name;
        std::string text;
        size_t blocks;                    // whole blocks at the start of kApplications, in order
        std::vector<std::string> faults;  // stderr lines, in order
    } cases[] = {
        {"whole blocks and a note by hand",
         three,
         3,
         {"applys.txt: 31 bytes at byte " + std::to_string(Blocks(0, 1).size()) + " are not a whole block"}},
        {"a torn tail",
         three + torn,
         3,
         {"applys.txt: 31 bytes at byte " + std::to_string(Blocks(0, 1).size()) + " are not a whole block",
          "applys.txt: 97 bytes at byte " + std::to_string(three.size()) + " are not a whole block"}},
        {"a Ctrl-Z cut in the middle of a block",
         Blocks(0, 1) + ApplysBlockText(kApplications[1].cp437).substr(0, 120) + "\x1A",
         1,
         {"applys.txt: 121 bytes at byte " + std::to_string(Blocks(0, 1).size()) + " are not a whole block"}},
        {"a Ctrl-Z end mark after the blocks",
         Blocks(0, 3) + "\x1A",
         3,
         {"applys.txt: 1 byte at byte " + std::to_string(Blocks(0, 3).size()) +
          " are not a whole block (a Ctrl-Z end mark)"}},
        {"a torn block followed by a whole one",
         torn + Blocks(0, 1),
         1,
         {"applys.txt: 97 bytes at byte 0 are not a whole block"}},
        {"bare LF line ends", "----\n", 0, {"applys.txt: 5 bytes at byte 0 are not a whole block"}},
        {"an empty file", "", 0, {}},
    };
    // Block 2's run ended first, on node 5; block 1's later, on node 3; a
    // caller's name that looks like an ending misleads nobody, a line for
    // an offset where no block begins matches nothing.
    WriteFile(dir / "run.log",
              "2026-12-22 09:15:02 node=5 caller=\"x\\\" ended=saved at=0\" duration=70s exit=0 ended=saved at=" +
                  std::to_string(second) +
                  "\n"
                  "2026-12-22 09:14:40 node=3 caller=\"anita\" duration=95s exit=255 ended=saved, then hung up at=0\n"
                  "2026-12-22 09:16:00 node=4 caller=\"z\" duration=5s exit=0 ended=idle at=" +
                  std::to_string(third) +
                  "\n"
                  "2026-12-22 09:17:00 node=4 caller=\"z\" duration=5s exit=0 ended=saved at=7\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / "applys.txt";
        WriteFile(file, c.text);
        // Where each whole block begins; the log's date and node go with the
        // blocks at its offsets only.
        std::vector<size_t> offsets;
        for (size_t i = 0, from = 0; i < c.blocks; ++i) {
            offsets.push_back(c.text.find(ApplysBlockText(kApplications[i].cp437), from));
            from = offsets.back() + 1;
        }
        const auto when = [&](size_t i) -> std::vector<std::string> {
            if (offsets[i] == 0) return {"2026-12-22", "09:14:40", "3"};
            if (offsets[i] == second) return {"2026-12-22", "09:15:02", "5"};
            return {"", "", ""};
        };
        std::string faultText;
        for (const std::string& f : c.faults) faultText += "applydoor-records: " + dir.path() + "/" + f + "\n";

        const Result list = Tool({"list", "--log", dir / "run.log", file});
        EXPECT_EQ(list.code, 0) << list.err;
        EXPECT_EQ(list.err, faultText);
        std::string expectedList;
        for (size_t i = 0; i < c.blocks; ++i) {
            const auto& a = kApplications[i].utf8;
            char head[64];
            const auto w = when(i);
            const std::string at = w[0].empty() ? "-" : w[0] + " " + w[1];
            const std::string node = w[2].empty() ? "-" : "node " + w[2];
            snprintf(head, sizeof head, "%4zu  %-19s  %-8s  ", i + 1, at.c_str(), node.c_str());
            expectedList += head + a[0] + " | " + a[1] + " | " + a[2] + " | " + a[3] + "\n";
        }
        EXPECT_EQ(list.out, expectedList);
        EXPECT_EQ(ReadFile(file), c.text) << "the file was written";

        for (size_t i = 0; i < c.blocks; ++i) {
            const auto& a = kApplications[i].utf8;
            std::string body;
            const char* labels[] = {"Handle:", "Nombre:", "Tel:", "Board:", "Grupos:", "Oficio:", "Razones:", "Otros:"};
            for (int k = 0; k < 8; ++k) body += std::string(labels[k]) + "\n" + a[static_cast<size_t>(k)] + "\n";
            for (const std::string& which : {std::to_string(i + 1), a[0]}) {
                const Result show = Tool({"show", "--log", dir / "run.log", which, file});
                EXPECT_EQ(show.code, 0) << show.err;
                const size_t headEnd = show.out.find('\n');
                ASSERT_NE(headEnd, std::string::npos) << show.out;
                EXPECT_EQ(show.out.substr(headEnd + 1), body) << which;
                EXPECT_EQ(show.out.rfind("Application " + std::to_string(i + 1) + ", ", 0), 0u) << show.out;
            }
        }
        const Result none = Tool({"show", "--log", dir / "run.log", "nadie", file});
        EXPECT_EQ(none.code, 1);
        EXPECT_NE(none.err.find(": no application nadie"), std::string::npos) << none.err;
        // The refusal says how many there are, by handle and by number.
        const std::string held =
            c.blocks == 0 ? "(none in the file)" : "(" + std::to_string(c.blocks) + " in the file: list shows them)";
        EXPECT_NE(none.err.find(held), std::string::npos) << none.err;
        const std::string past = std::to_string(c.blocks + 1);
        const Result beyond = Tool({"show", "--log", dir / "run.log", past, file});
        EXPECT_EQ(beyond.code, 1);
        EXPECT_NE(beyond.err.find(": no application " + past + " " + held), std::string::npos) << beyond.err;

        // Each export, read back by Python, gives the same fields.
        for (const char* format : {"--csv", "--json"}) {
            SCOPED_TRACE(format);
            const Result out = Tool({"export", format, "--log", dir / "run.log", file});
            EXPECT_EQ(out.code, 0) << out.err;
            EXPECT_EQ(out.err, faultText);
            WriteFile(dir / "out", out.out);
            const Result back =
                RunTool({"python3", "-c", std::string(format) == "--csv" ? kReadCsv : kReadJson, dir / "out"});
            ASSERT_EQ(back.code, 0) << back.err << out.out;
            const auto rows = Rows(back.out);
            ASSERT_EQ(rows.size(), c.blocks) << back.out;
            for (size_t i = 0; i < c.blocks; ++i) {
                std::vector<std::string> expected = {std::to_string(i + 1), std::to_string(offsets[i])};
                const auto w = when(i);
                expected.insert(expected.end(), w.begin(), w.end());
                expected.insert(expected.end(), kApplications[i].utf8.begin(), kApplications[i].utf8.end());
                EXPECT_EQ(rows[i], expected) << "application " << i + 1;
            }
        }
    }
}

TEST_F(ApplicationsTest, TheDefaultFileAndLogComeFromTheLaunchersConfiguration) {
    mkdir((dir / "data").c_str(), 0755);
    WriteFile(dir / "applydoor.conf", "dataDir=data\n");
    WriteFile(dir / "data/applys.txt", Blocks(2, 1));
    WriteFile(dir / "data/applydoor-run.log",
              "2026-12-23 10:00:00 node=7 caller=\"z\" duration=5s exit=0 ended=saved at=0\n");
    const Result list = Tool({"list"});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.out, "   1  2026-12-23 10:00:00  node 7    zorro | Diego | 1 | B\n");
    // log=off: no dates; a missing file is refused.
    WriteFile(dir / "applydoor.conf", "dataDir=data\nlog=off\n");
    EXPECT_EQ(Tool({"list"}).out, "   1  -                    -         zorro | Diego | 1 | B\n");
    const Result missing = Tool({"list", dir / "nothing.txt"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot read " + (dir / "nothing.txt")), std::string::npos) << missing.err;
    EXPECT_EQ(Tool({"export"}).code, 2);
    EXPECT_EQ(Tool({"show"}).code, 2);
}

// list keeps to the same memory for a file eight times as long.
#if defined(__SANITIZE_ADDRESS__)
#define APPLY_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define APPLY_UNDER_ASAN 1
#endif
#endif

TEST_F(ApplicationsTest, ListMemoryDoesNotGrowWithTheFile) {
#ifdef APPLY_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so the peak grows with what was read";
#endif
    const auto peakKiB = [&](size_t megabytes) {
        const std::string file = dir / "big.txt";
        {
            const std::string block = Blocks(0, 3);
            std::string text;
            while (text.size() < megabytes << 20) text += block;
            WriteFile(file, text);
        }
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            const std::string tool = toolstest::Tool();
            execl(tool.c_str(), tool.c_str(), "list", "--log", "", file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        unlink(file.c_str());
        return usage.ru_maxrss;
    };
    const long small = peakKiB(1);
    const long large = peakKiB(8);
    EXPECT_LT(large - small, 512) << "1 MB: " << small << " KiB, 8 MB: " << large << " KiB";
#ifndef APPLY_EMULATED  // under qemu-user the emulator's own memory is counted too
    EXPECT_LT(large, 8 * 1024);
#endif
}

// A door holds the append lock and is writing the last block: the tail the
// first read finds cut short is read again once the lock is let go, and the
// block is listed, with nothing reported.
TEST_F(ApplicationsTest, ATailBeingWrittenIsReadAgainUnderTheLock) {
    const std::string file = dir / "applys.txt";
    const std::string block = Blocks(2, 1);
    WriteFile(file, Blocks(0, 1) + block.substr(0, 60));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
        (void)!write(ready[1], "x", 1);
        usleep(500 * 1000);
        const std::string rest = block.substr(60);
        _exit(write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size()) ? 0 : 1);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    const Result list = Tool({"list", "--log", "", file});
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.err, "");
    EXPECT_NE(list.out.find("   2  -                    -         zorro | Diego | 1 | B\n"), std::string::npos)
        << list.out;
}
