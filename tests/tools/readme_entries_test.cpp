// Each BBS entry of the README, taken from the README itself (the indented
// block after its `<!-- bbs-entry: NAME -->` mark), set up after the
// README's own set-up commands (`<!-- bbs-setup -->`), its placeholders
// filled in as that BBS fills them, and run on that BBS's real drop file.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/reference_form.h"
#include "tests/support/session.h"
#include "tests/tools/bbs_caller.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

const std::string kDrops = APPLY_REALDROPS_DIR;
const std::string kBinDir = "/usr/local/bin/";
const std::string kDataDir = "/usr/local/var/lib/applydoor";

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
    return s;
}

size_t Indent(const std::string& line) {
    const size_t at = line.find_first_not_of(' ');
    return at == std::string::npos ? line.size() : at;
}

bool Blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

// The indented code block right after the line `<!-- mark -->`, without its
// indentation; empty when the README has no such mark (or more than one).
std::vector<std::string> MarkedBlock(const std::string& mark) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(SourceDir() + "/README.md"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::string tag = "<!-- " + mark + " -->";
    int found = -1, count = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].substr(Indent(lines[i])) == tag) found = static_cast<int>(i), ++count;
    if (count != 1) {
        ADD_FAILURE() << "the README has " << count << " lines " << tag;
        return {};
    }
    size_t i = found + 1;
    while (i < lines.size() && Blank(lines[i])) ++i;
    const size_t indent = i < lines.size() ? Indent(lines[i]) : 0;
    if (indent < Indent(lines[found]) + 4) {
        ADD_FAILURE() << tag << " is not followed by an indented code block";
        return {};
    }
    std::vector<std::string> block;
    for (; i < lines.size() && (Blank(lines[i]) || Indent(lines[i]) >= indent); ++i)
        block.push_back(Blank(lines[i]) ? "" : lines[i].substr(indent));
    while (!block.empty() && block.back().empty()) block.pop_back();
    return block;
}

// Every `<!-- bbs-entry: NAME -->` of the README.
std::set<std::string> EntryNames() {
    std::set<std::string> names;
    const std::string readme = ReadFile(SourceDir() + "/README.md");
    const std::string open = "<!-- bbs-entry: ";
    for (size_t at = readme.find(open); at != std::string::npos; at = readme.find(open, at + 1)) {
        const size_t end = readme.find(" -->", at);
        names.insert(readme.substr(at + open.size(), end - at - open.size()));
    }
    return names;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The installed program named by the entry is the build tree's.
std::string Program(const std::string& path) {
    EXPECT_EQ(path.rfind(kBinDir, 0), 0u) << path << " is not in " << kBinDir;
    return BuildDir() + "/" + path.substr(kBinDir.size());
}

// SCFG's "Field   Value" lines; the fields a program's entry may name.
std::map<std::string, std::string> ScfgFields(const std::vector<std::string>& block) {
    const std::set<std::string> scfg = {"Name",       "Internal Code",      "Command Line",      "Native Executable",
                                        "I/O Method", "BBS Drop File Type", "Place Drop File In"};
    std::map<std::string, std::string> fields;
    for (const std::string& line : block) {
        const size_t gap = line.find("  ");
        const std::string key = line.substr(0, gap);
        EXPECT_TRUE(scfg.count(key)) << "\"" << key << "\" is not a field of SCFG's program entry";
        fields[key] = gap == std::string::npos ? "" : line.substr(line.find_first_not_of(' ', gap));
    }
    return fields;
}

// `key: value` of an HJSON block (the first of that key).
std::string HjsonValue(const std::vector<std::string>& block, const std::string& key) {
    for (const std::string& line : block)
        if (line.substr(Indent(line)).rfind(key + ":", 0) == 0) {
            const std::string v = line.substr(Indent(line) + key.size() + 1);
            return v.substr(v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
        }
    ADD_FAILURE() << "no " << key << ": in the entry";
    return "";
}

// The strings of `[ "a", "b" ]`.
std::vector<std::string> QuotedStrings(const std::string& list) {
    std::vector<std::string> out;
    for (size_t open = list.find('"'); open != std::string::npos; open = list.find('"', open + 1)) {
        const size_t close = list.find('"', open + 1);
        out.push_back(list.substr(open + 1, close - open - 1));
        open = close;
    }
    return out;
}

// `"key": "value"` of a JSON block.
std::string JsonString(const std::vector<std::string>& block, const std::string& key) {
    for (const std::string& line : block) {
        const size_t at = line.find("\"" + key + "\":");
        if (at != std::string::npos) {
            const std::vector<std::string> s = QuotedStrings(line.substr(at + key.size() + 3));
            if (!s.empty()) return s[0];
        }
    }
    ADD_FAILURE() << "no \"" << key << "\" in the entry";
    return "";
}

int Line2(const std::string& dropFile) {
    std::istringstream in(ReadFile(dropFile));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    return std::stoi(line);
}

std::string UserName() {
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : std::to_string(getuid());
}

// A DOOR32.SYS as Mystic documents it: comm type, handle, baud rate, BBS
// software, user record, real name, alias, level, minutes, emulation, node.
std::string MysticDoor32(int handle) {
    const std::string lines[] = {
        "2", std::to_string(handle), "38400", "Mystic BBS v1.12 A49", "3", "Pedro Socio", "psocio", "20", "45", "1",
        "1"};
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

struct Entry {
    const char* mark;
    const char* caller;  // the name the bar shows
    bool utf8Keys;       // the caller's terminal, as in the capture
};

}  // namespace

TEST(ReadmeEntries, EachBbsEntryRunsAsPastedOnThatBbsesDropFile) {
    const Entry entries[] = {
        {"synchronet-stdio", "NightOwl", true}, {"synchronet-socket", "NightOwl", true},
        {"enigma-stdio", "carla", true},        {"enigma-socket", "carla", true},
        {"wwiv", "JUAN CALLER", false},         {"mystic", "psocio", false},
    };
    std::set<std::string> tested;
    for (const Entry& e : entries) tested.insert(e.mark);
    EXPECT_EQ(EntryNames(), tested) << "every marked README entry has a row here";

    const std::vector<std::string> setup = MarkedBlock("bbs-setup");
    ASSERT_FALSE(setup.empty());
    // The set-up writes the configuration where the installed launcher looks.
    const Result help = RunTool({Launcher(), "--help"});
    const std::string conf = kDataDir + "/applydoor.conf";
    if (help.out.find("/usr/local/") != std::string::npos) {
        EXPECT_NE(help.out.find(conf), std::string::npos) << help.out;
    }

    for (const Entry& e : entries) {
        SCOPED_TRACE(e.mark);
        TempDir dir;
        // Step 2 as written, in a scratch directory, owned by whoever runs the test.
        std::string script = "set -e\n";
        bool chown = false;
        for (const std::string& line : setup) {
            chown = chown || line.find("chown bbs: ") != std::string::npos;
            script += Replace(Replace(line, kDataDir, dir / "var/lib/applydoor"),
                              "chown bbs: ", "chown " + UserName() + ": ") +
                      "\n";
        }
        EXPECT_TRUE(chown) << "the set-up no longer gives the data directory to the BBS's user";
        const Result made = RunTool({"/bin/sh", "-c", script});
        ASSERT_EQ(made.code, 0) << script << made.err;

        const std::vector<std::string> block = MarkedBlock(std::string("bbs-entry: ") + e.mark);
        if (block.empty()) continue;
        BbsStart start;
        start.env = {{"APPLY_RUN_CONFIG", dir / "var/lib/applydoor/applydoor.conf"}};
        start.utf8Keys = e.utf8Keys;
        Listener server;
        const std::string bbs(e.mark);
        if (bbs.rfind("synchronet", 0) == 0) {
            std::map<std::string, std::string> f = ScfgFields(block);
            EXPECT_EQ(f["Native Executable"], "Yes");
            EXPECT_EQ(f["Place Drop File In"], "Node Directory");
            const std::string io = f["I/O Method"];
            ASSERT_TRUE(io == "Standard" || io == "Socket") << io;
            const std::string type = f["BBS Drop File Type"];
            ASSERT_TRUE(type == "DOOR32.SYS" || type == "DOOR.SYS") << type;
            const std::string fixture = kDrops + "/synchronet/" + (type == "DOOR32.SYS" ? "door32-" : "doorsys-") +
                                        (io == "Standard" ? "stdio/" : "socket/") + type;
            const std::string nodeDir = dir / "sbbs/node1/";
            RunCommand({"mkdir", "-p", nodeDir});
            WriteFile(nodeDir + type, ReadFile(fixture));
            for (const std::string& w : Words(f["Command Line"]))
                start.argv.push_back(Replace(Replace(w, "%n", nodeDir), "%#", "1"));
            start.env.push_back({"TERM", "ansi-bbs"});
            start.link = io == "Standard" ? Link::Terminal : Link::InheritedSocket;
            if (io == "Socket") start.socketFd = Line2(fixture);
        } else if (bbs.rfind("enigma", 0) == 0) {
            EXPECT_EQ(HjsonValue(block, "module"), "abracadabra");
            EXPECT_EQ(HjsonValue(block, "encoding"), "cp437");
            const std::string type = HjsonValue(block, "dropFileType");
            const std::string io = HjsonValue(block, "io");
            ASSERT_TRUE(io == "stdio" || io == "socket") << io;
            const std::map<std::string, std::string> fixtures = {{"DOOR32", "DOOR32-" + io + "/door32.sys"},
                                                                 {"DOOR", "DOOR-stdio/DOOR.SYS"},
                                                                 {"DORINFO", "DORINFO-stdio/DORINFO1.DEF"}};
            ASSERT_TRUE(fixtures.count(type)) << type;
            const std::string fixture = fixtures.at(type);
            const std::string dropFile = dir / "enigma/drop/node1/" + fixture.substr(fixture.find('/') + 1);
            RunCommand({"mkdir", "-p", dir / "enigma/drop/node1"});
            WriteFile(dropFile, ReadFile(kDrops + "/enigma/" + fixture));
            start.argv = {HjsonValue(block, "cmd")};
            for (const std::string& a : QuotedStrings(HjsonValue(block, "args")))
                start.argv.push_back(Replace(Replace(Replace(a, "{dropFilePath}", dropFile), "{node}", "1"),
                                             "{srvPort}", std::to_string(server.port())));
            start.env.push_back({"TERM", "ansi-bbs"});
            if (io == "stdio") {
                start.link = Link::Terminal;
                start.cwd = BuildDir();  // ENiGMA½ runs cmd in its own directory
                // The menu item leads to this entry.
                const std::vector<std::string> item = MarkedBlock("bbs-menu-item: " + bbs);
                EXPECT_EQ(HjsonValue(item, "action"), "@menu:" + block[0].substr(0, block[0].find(':')));
            } else {
                start.link = Link::TemporaryServer;
                start.server = &server;
            }
        } else if (bbs == "wwiv") {
            EXPECT_EQ(JsonString(block, "exec_mode"), "STDIO");
            const std::string bbsDir = dir / "wwiv";
            const std::string temp = bbsDir + "/e/1/temp/";
            RunCommand({"mkdir", "-p", temp});
            // WWIV writes every drop file for every chain.
            for (const char* name : {"door.sys", "door32.sys", "dorinfo1.def"})
                WriteFile(temp + name, ReadFile(kDrops + "/wwiv/" + name));
            const std::map<std::string, std::string> codes = {
                {"%R", temp + "door.sys"}, {"%E", temp + "door32.sys"}, {"%D", temp + "dorinfo1.def"}, {"%N", "1"}};
            for (const std::string& w : Words(JsonString(block, "filename"))) {
                if (w.size() == 2 && w[0] == '%') {
                    EXPECT_TRUE(codes.count(w)) << w << " names no drop file that is here";
                    start.argv.push_back(codes.count(w) ? codes.at(w) : w);
                } else {
                    start.argv.push_back(w);
                }
            }
            EXPECT_EQ(JsonString(block, "dir"), "bbs");
            start.cwd = bbsDir;
            start.env.push_back({"TERM", "xterm"});
            start.link = Link::Terminal;
            start.socketFd = 4;  // WWIV's own socket, open in the chain's process
        } else if (bbs == "mystic") {
            std::map<std::string, std::string> f;
            for (const std::string& line : block) {
                const std::vector<std::string> w = Words(line);
                if (w.size() >= 2) f[w[0]] = line.substr(line.find(w[1], w[0].size()));
            }
            EXPECT_EQ(f["Command"].substr(0, 3), "D3 ");
            constexpr int kHandle = 5;
            const std::string temp = dir / "mystic/temp1/";
            RunCommand({"mkdir", "-p", temp});
            WriteFile(temp + "DOOR32.SYS", MysticDoor32(kHandle));
            for (const std::string& w : Words(f["Data"]))
                start.argv.push_back(Replace(Replace(w, "%P", temp), "%N", "1"));
            start.link = Link::InheritedSocket;
            start.socketFd = kHandle;
        }
        ASSERT_FALSE(start.argv.empty());
        start.argv[0] = Program(start.argv[0]);

        const CallerSaw saw = CallDoor(start);
        if (saw.missedPrompt != -1) {
            ADD_FAILURE() << "question " << saw.missedPrompt + 1 << " did not come:\n" << saw.bytes << saw.err;
            continue;
        }
        EXPECT_EQ(Trimmed(saw.screen[0].substr(0, 29)), e.caller) << saw.screen[0];
        EXPECT_EQ(saw.exitCode, 0) << saw.err;
        EXPECT_EQ(ReadFile(dir / "var/lib/applydoor/applys.txt"), ReferenceBlock());
        // CP437 for the BBS to convert: the box before the first question
        // arrives as its CP437 byte, never as UTF-8.
        size_t row = 0;
        while (row < saw.screen.size() && saw.screen[row].find(" Handle:") == std::string::npos) ++row;
        ASSERT_LT(row, saw.screen.size());
        const size_t at = saw.screen[row].find(" Handle:");
        EXPECT_EQ(at > 0 ? saw.screen[row][at - 1] : 0, '\xD6') << saw.screen[row];
        EXPECT_EQ(saw.bytes.find("\xE2\x95\x93"), std::string::npos) << "UTF-8 box drawing reached the caller";
        EXPECT_EQ(saw.faults, std::vector<std::string>{});
        EXPECT_FALSE(saw.bbsSocketUsed);
    }
}
