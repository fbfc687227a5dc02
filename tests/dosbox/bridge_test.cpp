// The DOS bridge, APPLYBRG.EXE, in DOSBox: the records it writes for every
// drop file of tests/fixtures/realdrops are byte for byte those of the Linux
// bridge (applydoor-records bridge) given the same directory texts and port
// mapping, its refusals say what and why with their exit codes, and the
// README's node batch file, run as written there by DOSBox's shell on a drop
// file of each format, leaves one exact block in applys.txt per run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crosscheck.h"
#include "dropfile/dropfile.h"
#include "tests/support/applys.h"
#include "tests/support/dosbox.h"
#include "tests/support/session.h"

namespace {

namespace fs = std::filesystem;
using crosscheck::DosProgram;
using testsupport::DosBox;
using testsupport::DosRun;
using testsupport::LineClient;
using testsupport::TempDir;

std::string Bridge() { return testsupport::BuildDir() + "/applydoor-records"; }

// A drop file of the fixtures, with the reader's format for its name.
struct DropFixture {
    fs::path file;
    dropfile::Format format;
};

dropfile::Format FormatOf(const fs::path& file) {
    const std::string name = file.filename().string();
    int node = 0;
    return dropfile::FormatFromName(name.data(), name.size(), node);
}

// Every file of the fixtures the reader knows by its name, in name order.
std::vector<DropFixture> DropFixtures() {
    std::vector<DropFixture> out;
    for (const auto& e : fs::recursive_directory_iterator(testsupport::SourceDir() + "/tests/fixtures/realdrops")) {
        if (!e.is_regular_file()) continue;
        const dropfile::Format f = FormatOf(e.path());
        if (f != dropfile::Format::Unknown) out.push_back({e.path(), f});
    }
    std::sort(out.begin(), out.end(), [](const DropFixture& a, const DropFixture& b) { return a.file < b.file; });
    return out;
}

// Puts the fixture's drop file into C:\<dir>\, with the USERS.SYS that goes
// with a PCBOARD.SYS, and returns its DOS name.
std::string PutDropFile(DosBox& box, const DropFixture& d, const std::string& dir) {
    const std::string name = d.file.filename().string();
    box.Put(dir + "\\" + name, testsupport::ReadFile(d.file.string()));
    if (d.format == dropfile::Format::PcboardSys)
        for (const auto& e : fs::directory_iterator(d.file.parent_path()))
            if (e.path().filename().string() == "USERS.SYS" || e.path().filename().string() == "users.sys")
                box.Put(dir + "\\USERS.SYS", testsupport::ReadFile(e.path().string()));
    return "C:\\" + dir + "\\" + name;
}

// Batch lines that write the exit code of the command before them to the
// DOS file `to` (IF ERRORLEVEL n holds for n and above). `tag` keeps the
// labels apart.
std::string ExitCodeTo(const std::string& to, const std::string& tag) {
    std::string b;
    for (int n = 255; n >= 1; --n)
        b += "IF ERRORLEVEL " + std::to_string(n) + " GOTO " + tag + std::to_string(n) + "\r\n";
    b += "ECHO 0 > " + to + "\r\nGOTO " + tag + "X\r\n";
    for (int n = 255; n >= 1; --n)
        b += ":" + tag + std::to_string(n) + "\r\nECHO " + std::to_string(n) + " > " + to + "\r\nGOTO " + tag + "X\r\n";
    return b + ":" + tag + "X\r\n";
}

int ExitCodeIn(const DosBox& box, const std::string& file) {
    if (!box.Has(file)) return -1;
    return std::stoi(box.Get(file));
}

// Runs C:\RUN.BAT from DOSBox's own shell (CALL), then a program that does
// nothing under TESTRUN to end the session.
DosRun RunBatch(DosBox& box, const std::string& batch) {
    box.Put("RUN.BAT", "@ECHO OFF\r\n" + batch);
    box.RunBefore("CALL C:\\RUN.BAT");
    return box.Run("D:\\EXITCODE.COM", "0");
}

class DosBridge : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = testsupport::DosToolsMissing();
        if (!missing.empty()) FAIL() << missing;
        brg = DosProgram("APPLYBRG.EXE");
        if (brg.empty()) FAIL();
    }
    std::string brg;
};

// One comparison: the DOS command line's arguments, the Linux bridge's, and
// the environment the Linux bridge runs in.
struct Comparison {
    std::string what;
    std::string dosArgs;  // DROPFILE first, then DIR and the rest
    std::string hostDrop;
    std::string outDir;  // the DOS DIR, C:\OUT\...
    std::vector<std::string> linuxOptions;
    std::string linuxNode;
    std::string portMap;  // APPLY_FOSSIL for the Linux bridge; empty: unset
};

TEST_F(DosBridge, RecordsAsTheLinuxBridgeWritesThem) {
    DosBox box;
    box.Install(brg);
    box.MakeDir("OUT");
    // Every port a DOS drop file names has the FOSSIL driver behind it, as
    // APPLY_FOSSIL mapping COM1 to COM4 says on Linux; --ports none is a
    // Linux bridge without a port map.
    const std::string allPorts = "1=/dev/null,2=/dev/null,3=/dev/null,4=/dev/null";
    std::vector<Comparison> cases;
    const std::vector<DropFixture> fixtures = DropFixtures();
    ASSERT_FALSE(fixtures.empty());
    for (size_t i = 0; i < fixtures.size(); ++i) {
        const std::string n = std::to_string(i);
        const std::string dos = PutDropFile(box, fixtures[i], "D" + n);
        const std::string file = fixtures[i].file.string();
        // The node from the file (refused alike where it names none), and
        // given, with no port.
        cases.push_back({file, dos + " C:\\OUT\\A" + n, file, "C:\\OUT\\A" + n, {}, "", allPorts});
        cases.push_back({file + " --ports none, node 3",
                         "--ports none " + dos + " C:\\OUT\\B" + n + " 3",
                         file,
                         "C:\\OUT\\B" + n,
                         {},
                         "3",
                         ""});
    }
    // The bar's options.
    const std::string door = PutDropFile(box, fixtures[0], "BAR");
    cases.push_back(
        {"the bar's options",
         "--no-status-bar --bar-color 14 --bar-background 4 --bar-alert-color 9 " + door + " C:\\OUT\\BAR 7",
         fixtures[0].file.string(),
         "C:\\OUT\\BAR",
         {"--no-status-bar", "--bar-color", "14", "--bar-background", "4", "--bar-alert-color", "9"},
         "7",
         allPorts});
    // Directories: files written within 2 s of each other go by format; a
    // file written an hour after the others wins.
    TempDir together, stale;
    int k = 0;
    for (const DropFixture& d : fixtures) {
        if (d.file.parent_path().filename() != "wwiv") continue;
        const std::string name = d.file.filename().string();
        const std::string bytes = testsupport::ReadFile(d.file.string());
        for (const TempDir* dir : {&together, &stale}) {
            testsupport::WriteFile(*dir / name, bytes);
            box.Put((dir == &together ? "SET\\" : "STALE\\") + name, bytes);
        }
        const auto base = fs::file_time_type::clock::now() - std::chrono::hours(2);
        const auto when = base + std::chrono::seconds(k++ % 2);
        fs::last_write_time(together / name, when);
        fs::last_write_time(box.HostPath("SET\\" + name), when);
        const auto staleWhen =
            base + (FormatOf(d.file) == dropfile::Format::Door32 ? std::chrono::hours(1) : std::chrono::hours(0));
        fs::last_write_time(stale / name, staleWhen);
        fs::last_write_time(box.HostPath("STALE\\" + name), staleWhen);
    }
    ASSERT_GT(k, 1) << "the WWIV fixtures are missing";
    cases.push_back({"a directory of files written together",
                     "C:\\SET C:\\OUT\\SET",
                     together.path(),
                     "C:\\OUT\\SET",
                     {},
                     "",
                     allPorts});
    cases.push_back({"a directory with one newer file",
                     "C:\\STALE\\ C:\\OUT\\STALE",
                     stale.path(),
                     "C:\\OUT\\STALE",
                     {},
                     "",
                     allPorts});

    // Nodes sharing a directory, each with its DORINFOn.DEF written at the
    // same moment: given the node, its own.
    TempDir nodes;
    std::vector<std::string> dorinfos;
    for (const DropFixture& d : fixtures)
        if (d.format == dropfile::Format::DorInfo) dorinfos.push_back(testsupport::ReadFile(d.file.string()));
    ASSERT_GE(dorinfos.size(), 2u);
    const auto sameTime = fs::file_time_type::clock::now() - std::chrono::hours(3);
    for (int n = 1; n <= 2; ++n) {
        const std::string name = "DORINFO" + std::to_string(n) + ".DEF";
        testsupport::WriteFile(nodes / name, dorinfos[n - 1]);
        box.Put("NODES\\" + name, dorinfos[n - 1]);
        fs::last_write_time(nodes / name, sameTime);
        fs::last_write_time(box.HostPath("NODES\\" + name), sameTime);
    }
    cases.push_back({"a directory of two nodes' DORINFOn.DEF, node 2",
                     "C:\\NODES C:\\OUT\\NODES 2",
                     nodes.path(),
                     "C:\\OUT\\NODES",
                     {},
                     "2",
                     allPorts});

    std::string batch;
    for (size_t i = 0; i < cases.size(); ++i) {
        batch += "C:\\APPLYBRG.EXE " + cases[i].dosArgs + "\r\n";
        batch += ExitCodeTo("C:\\OUT\\RC" + std::to_string(i) + ".TXT", "R" + std::to_string(i) + "_");
    }
    box.SetTimeoutMs(90000);
    const DosRun run = RunBatch(box, batch);
    ASSERT_TRUE(run.finished) << run.Describe();

    for (size_t i = 0; i < cases.size(); ++i) {
        const Comparison& c = cases[i];
        SCOPED_TRACE(c.what);
        TempDir out;
        std::vector<std::string> argv = {"env"};
        if (c.portMap.empty()) argv.push_back("-u"), argv.push_back("APPLY_FOSSIL");
        else argv.push_back("APPLY_FOSSIL=" + c.portMap);
        argv.push_back(Bridge());
        argv.push_back("bridge");
        argv.insert(argv.end(), c.linuxOptions.begin(), c.linuxOptions.end());
        argv.push_back(c.hostDrop);
        argv.push_back(out.path());
        if (!c.linuxNode.empty()) argv.push_back(c.linuxNode);
        argv.push_back("dropFileDir=" + c.outDir);
        argv.push_back("captureDir=" + c.outDir);
        const int linuxCode = testsupport::RunCommand(argv).first;
        const int dosCode = ExitCodeIn(box, "OUT\\RC" + std::to_string(i) + ".TXT");
        EXPECT_EQ(dosCode, linuxCode);
        int written = 0;
        for (const auto& e : fs::directory_iterator(out.path())) {
            const std::string name = e.path().filename().string();
            const std::string dosName = c.outDir.substr(3) + "\\" + name;
            ASSERT_TRUE(box.Has(dosName)) << dosName;
            EXPECT_TRUE(box.Get(dosName) == testsupport::ReadFile(e.path().string())) << name << " differs";
            ++written;
        }
        EXPECT_EQ(written, linuxCode == 0 ? 2 : 0);
    }
}

// What the bridge refuses: the exit code, and the line on the screen.
TEST_F(DosBridge, RefusalsSayWhatAndWhy) {
    struct Case {
        const char* args;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"", 2, "APPLYBRG: needs DROPFILE DIR [NODE] (see APPLYBRG /?)"},
        {"C:\\D\\DOOR.SYS C:\\OUT 0", 2, "APPLYBRG: NODE 0: must be a number from 1 to 255 (see APPLYBRG /?)"},
        {"--colour 3 C:\\D\\DOOR.SYS C:\\OUT", 2, "APPLYBRG: --colour: unknown option (see APPLYBRG /?)"},
        {"--format pcb C:\\D\\DOOR.SYS C:\\OUT", 2,
         "APPLYBRG: --format: must be door32, doorsys, dorinfo, chain, pcboard, callinfo, sfdoors, doorfile, tribbs or "
         "exitinfo"},
        {"--ports 0 C:\\D\\DOOR.SYS C:\\OUT", 2, "APPLYBRG: --ports: needs port numbers from 1 to 32, or none"},
        {"C:\\NONE\\DOOR.SYS C:\\OUT", 1, "APPLYBRG: cannot read C:\\NONE\\DOOR.SYS: path not found (DOS error 3)"},
        {"C:\\D\\DROP.TXT C:\\OUT", 1,
         "APPLYBRG: C:\\D\\DROP.TXT: cannot tell the drop file's format from its name; use --format"},
        {"C:\\EMPTY C:\\OUT", 1, "APPLYBRG: C:\\EMPTY: holds no drop file ("},
        {"C:\\D\\USERS.SYS C:\\OUT", 1,
         "APPLYBRG: C:\\D\\USERS.SYS: USERS.SYS goes with PCBOARD.SYS: give the PCBOARD.SYS"},
        {"C:\\D\\SHORT\\DOOR.SYS C:\\OUT", 1, "APPLYBRG: C:\\D\\SHORT\\DOOR.SYS line "},
        {"C:\\D\\NONODE\\DOOR.SYS C:\\OUT", 1,
         "APPLYBRG: C:\\D\\NONODE\\DOOR.SYS: names no node from 1 to 255; give NODE"},
        {"C:\\D\\DOOR.SYS C:\\D\\DROP.TXT", 3, "APPLYBRG: C:\\D\\DROP.TXT: not a directory"},
        {"C:\\D\\DOOR.SYS C:\\NONE\\NODE1", 3, "APPLYBRG: cannot make the directory C:\\NONE\\NODE1: path not found"},
    };
    std::string doorSys;  // a whole DOOR.SYS
    for (const DropFixture& d : DropFixtures())
        if (d.format == dropfile::Format::DoorSys && doorSys.empty()) doorSys = testsupport::ReadFile(d.file.string());
    ASSERT_FALSE(doorSys.empty());
    // The same with node 0 on line 4.
    std::string noNode = doorSys;
    size_t line4 = 0;
    for (int i = 0; i < 3; ++i) line4 = noNode.find('\n', line4) + 1;
    noNode.replace(line4, noNode.find_first_of("\r\n", line4) - line4, "0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        DosBox box;
        box.Install(brg);
        box.Put("D\\DOOR.SYS", doorSys);
        box.Put("D\\DROP.TXT", doorSys);
        box.Put("D\\USERS.SYS", std::string(400, '\0'));
        box.Put("D\\SHORT\\DOOR.SYS", "COM0:\r\n0\r\n");
        box.Put("D\\NONODE\\DOOR.SYS", noNode);
        box.MakeDir("EMPTY");
        const DosRun run = box.Run("C:\\APPLYBRG.EXE", c.args);
        ASSERT_TRUE(run.finished) << run.Describe();
        EXPECT_EQ(run.exitCode, c.code);
        // The whole rows joined: a line longer than the screen goes on on the
        // next row.
        std::string screen;
        for (int row = 1; row <= run.screen.rows; ++row)
            for (int column = 1; column <= run.screen.columns; ++column)
                screen += static_cast<char>(run.screen.Char(row, column));
        EXPECT_NE(screen.find(c.line), std::string::npos) << run.screen.Text();
        EXPECT_FALSE(box.Has("OUT\\CONFIG.1") || box.Has("NONE\\NODE1\\CONFIG.1"));
    }
}

// The help on an 80-column screen: exit code 0, and each drop file's name
// whole on one row (the list is longer than a row and must break between
// names, not inside one).
TEST_F(DosBridge, HelpBreaksItsLinesBetweenWords) {
    DosBox box;
    box.Install(brg);
    const DosRun run = box.Run("C:\\APPLYBRG.EXE", "/?");
    ASSERT_TRUE(run.finished) << run.Describe();
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> rows;
    for (int row = 1; row <= run.screen.rows; ++row) {
        std::string text;
        for (int column = 1; column <= run.screen.columns; ++column)
            text += static_cast<char>(run.screen.Char(row, column));
        rows.push_back(text);
    }
    std::istringstream names(dropfile::KnownNames());
    for (std::string name; names >> name;) {
        if (name == "or") continue;
        if (name.back() == ',') name.pop_back();
        bool whole = false;
        for (const std::string& row : rows) whole = whole || row.find(name) != std::string::npos;
        EXPECT_TRUE(whole) << name << "\n" << run.screen.Text();
    }
    // Each name --format takes is in the help, whole.
    for (const char* option : {"door32", "doorsys", "dorinfo", "chain", "pcboard", "callinfo", "sfdoors", "doorfile",
                               "tribbs", "exitinfo"}) {
        bool whole = false;
        for (const std::string& row : rows) whole = whole || row.find(std::string(" ") + option) != std::string::npos;
        EXPECT_TRUE(whole) << option << "\n" << run.screen.Text();
    }
}

size_t Indent(const std::string& line) {
    const size_t n = line.find_first_not_of(' ');
    return n == std::string::npos ? line.size() : n;
}

// The README's node batch file: the indented code block after its mark,
// without its indentation, each line ended with LF.
std::string ReadmeBatchFile() {
    std::istringstream in(testsupport::ReadFile(testsupport::SourceDir() + "/README.md"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::string mark = "<!-- dos-batch: APPLY.BAT -->";
    size_t at = 0;
    while (at < lines.size() && lines[at].substr(Indent(lines[at])) != mark) ++at;
    if (at == lines.size()) {
        ADD_FAILURE() << "the README has no line " << mark;
        return "";
    }
    size_t i = at + 1;
    while (i < lines.size() && Indent(lines[i]) == lines[i].size()) ++i;
    const size_t indent = i < lines.size() ? Indent(lines[i]) : 0;
    if (indent < Indent(lines[at]) + 4) {
        ADD_FAILURE() << mark << " is not followed by an indented code block";
        return "";
    }
    std::vector<std::string> block;
    for (; i < lines.size() && (Indent(lines[i]) == lines[i].size() || Indent(lines[i]) >= indent); ++i)
        block.push_back(Indent(lines[i]) == lines[i].size() ? "" : lines[i].substr(indent));
    while (!block.empty() && block.back().empty()) block.pop_back();
    std::string batch;
    for (const std::string& line : block) batch += line + "\n";
    return batch;
}

// Each run's handle, typed at the local keyboard: NA, NB, ...
std::string Handle(int node) { return std::string("N") + static_cast<char>('A' + node - 1); }

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST_F(DosBridge, ReadmeBatchFileRunsTheDoorForEachFormat) {
    const std::string batch = ReadmeBatchFile();
    ASSERT_FALSE(batch.empty());
    EXPECT_EQ(WithCrLf(batch), testsupport::ReadFile(testsupport::SourceDir() + "/dosbridge/APPLY.BAT"))
        << "the README's batch file is not dosbridge/APPLY.BAT";
    const std::string door = DosProgram("APPLYDOR.EXE");
    ASSERT_FALSE(door.empty());

    DosBox box;
    box.Install(brg, "APPLY\\APPLYBRG.EXE");
    box.Install(door, "APPLY\\APPLYDOR.EXE");
    box.Put("APPLY\\APPLY.BAT", WithCrLf(batch));
    // One drop file of each format; the node is the run's.
    std::map<dropfile::Format, DropFixture> each;
    for (const DropFixture& d : DropFixtures()) each.emplace(d.format, d);
    for (int f = 1; f <= dropfile::kFormatCount; ++f)
        EXPECT_TRUE(each.count(static_cast<dropfile::Format>(f)))
            << "no fixture of " << dropfile::FormatName(static_cast<dropfile::Format>(f));
    std::string run;
    int node = 0;
    for (const auto& [format, d] : each) {
        ++node;
        const std::string dos = PutDropFile(box, d, "BBS\\NODE" + std::to_string(node));
        run += "D:\\KEYS.COM " + Handle(node) + "~Gil~~~~~~~\r\n";
        run += "CALL C:\\APPLY\\APPLY.BAT " + std::to_string(node) + " " + dos + "\r\n";
        run += ExitCodeTo("C:\\RC" + std::to_string(node) + ".TXT", "N" + std::to_string(node) + "_");
    }
    // A drop file the BBS did not write, and no drop file named.
    run += "CALL C:\\APPLY\\APPLY.BAT 99 C:\\BBS\\NODE99\\DOOR.SYS\r\n" + ExitCodeTo("C:\\RC_GONE.TXT", "G");
    run += "CALL C:\\APPLY\\APPLY.BAT 99\r\n" + ExitCodeTo("C:\\RC_USE.TXT", "U");
    box.UseSerialLine();
    box.RunBefore("D:\\ANSWER.COM");
    box.SetTimeoutMs(120000);
    box.Put("RUN.BAT", "@ECHO OFF\r\n" + run);
    box.RunBefore("CALL C:\\RUN.BAT");
    box.Start("D:\\EXITCODE.COM", "0");
    // The caller on COM1 reads whatever the door sends it.
    LineClient caller(box.LinePort());
    ASSERT_TRUE(caller.Connected());
    caller.Send("\r");
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) caller.Drain(100);
    });
    const DosRun end = box.Finish();
    done = true;
    reader.join();
    ASSERT_TRUE(end.finished) << end.Describe();

    std::string expected;
    for (int n = 1; n <= node; ++n) {
        SCOPED_TRACE("node " + std::to_string(n));
        EXPECT_EQ(ExitCodeIn(box, "RC" + std::to_string(n) + ".TXT"), 0);
        EXPECT_TRUE(box.Has("APPLY\\NODE" + std::to_string(n) + "\\CONFIG." + std::to_string(n)));
        EXPECT_TRUE(box.Has("APPLY\\NODE" + std::to_string(n) + "\\HVDOOR." + std::to_string(n)));
        expected += testsupport::ApplysBlockText({Handle(n), "Gil", "", "", "", "", "", ""});
    }
    EXPECT_EQ(ExitCodeIn(box, "RC_GONE.TXT"), 1);
    EXPECT_EQ(ExitCodeIn(box, "RC_USE.TXT"), 2);
    EXPECT_FALSE(box.Has("APPLY\\NODE99\\CONFIG.99"));
    ASSERT_TRUE(box.Has("APPLY\\APPLYS.TXT"));
    EXPECT_EQ(box.Get("APPLY\\APPLYS.TXT"), expected);
}

}  // namespace
