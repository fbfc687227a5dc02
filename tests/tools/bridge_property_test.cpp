// Randomised, seeded drop files for the bridge: good files mutated (lines
// replaced with random bytes, cut short, blown up, dropped, line ends mixed,
// NUL bytes, numbers out of range) and plain random bytes. The parser must
// either take a file or name it and the line at fault; the program must end
// in time, write both records whole or leave the old ones byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/session.h"
#include "tests/tools/runner.h"
#include "tools/launcher/dropfile.h"

using namespace testsupport;
using namespace toolstest;

namespace {

uint32_t Seed(uint32_t fixed) {
    const char* s = std::getenv("PROPERTY_SEED");
    return s != nullptr && *s != '\0' ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : fixed;
}

struct Base {
    const char* fileName;
    records::DropFormat format;
    std::vector<std::string> lines;
};

std::vector<Base> Bases() {
    std::vector<std::string> doorSys(52, "");
    const char* filled[][2] = {{"1", "COM1:"}, {"2", "19200"},  {"3", "8"},        {"4", "3"},
                               {"5", "38400"}, {"10", "ANA"},   {"11", "Sevilla"}, {"15", "80"},
                               {"19", "60"},   {"20", "GR"},    {"23", "abc"},     {"28", "17"},
                               {"29", "230"},  {"36", "anita"}, {"48", "1024"},    {"49", "20480"}};
    for (auto& f : filled) doorSys[std::atoi(f[0]) - 1] = f[1];
    return {
        {"DOOR32.SYS",
         records::DropFormat::Door32,
         {"2", "5", "38400", "Mystic", "12", "Ana Perez", "anita", "50", "45", "1", "3"}},
        {"DOOR.SYS", records::DropFormat::DoorSys, doorSys},
        {"DORINFO1.DEF",
         records::DropFormat::DorInfo,
         {"Zephyr", "Sysop", "Name", "COM1", "19200 BAUD,O,7,2", "0", "PEDRO", "RUIZ", "Madrid", "1", "30", "25"}},
    };
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
    std::string s;
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(byte(rng));
    return s;
}

// A good file, then a few random faults.
std::string MutatedFile(std::mt19937& rng, const Base& base) {
    std::uniform_int_distribution<int> pct(0, 99);
    if (pct(rng) < 8) return RandomBytes(rng, std::uniform_int_distribution<size_t>(0, 3000)(rng));
    std::vector<std::string> lines = base.lines;
    static const char* const kNumbers[] = {"-1",
                                           "-0",
                                           "256",
                                           "65536",
                                           "2147483648",
                                           "-2147483649",
                                           "9223372036854775807",
                                           "9223372036854775808",
                                           "99999999999999999999999",
                                           "1e3",
                                           "0x10",
                                           " 7",
                                           "+5",
                                           "",
                                           "1 2",
                                           "COM256:",
                                           "COM",
                                           "COM9999:",
                                           "LPT1:",
                                           "0 BAUD,N,9,1",
                                           "BAUD",
                                           "2400 BAUD,",
                                           "GR\t",
                                           "NGX"};
    const int faults = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int f = 0; f < faults && !lines.empty(); ++f) {
        const size_t at = std::uniform_int_distribution<size_t>(0, lines.size() - 1)(rng);
        switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
        case 0: lines[at] = RandomBytes(rng, std::uniform_int_distribution<size_t>(0, 60)(rng)); break;
        case 1: lines[at] = kNumbers[std::uniform_int_distribution<size_t>(0, std::size(kNumbers) - 1)(rng)]; break;
        case 2: lines[at] = std::string(std::uniform_int_distribution<size_t>(5000, 300000)(rng), 'x'); break;
        case 3: lines.erase(lines.begin() + static_cast<long>(at)); break;
        case 4: lines.resize(at); break;
        case 5: lines[at].insert(std::uniform_int_distribution<size_t>(0, lines[at].size())(rng), 1, '\0'); break;
        case 6: lines[at] += std::string(std::uniform_int_distribution<size_t>(1, 5)(rng), ' '); break;
        }
    }
    static const char* const kEnds[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
    std::string text;
    for (const std::string& l : lines)
        text += l + (pct(rng) < 85 ? kEnds[0] : kEnds[std::uniform_int_distribution<size_t>(0, 4)(rng)]);
    if (pct(rng) < 15) text.resize(std::uniform_int_distribution<size_t>(0, text.size())(rng));
    if (pct(rng) < 5) text += '\x1a' + RandomBytes(rng, 40);
    return text;
}

std::string Abbrev(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size() && i < 400; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
        else out += "<" + std::to_string(c) + ">";
    }
    return s.size() > 400 ? out + "...(" + std::to_string(s.size()) + " bytes)" : out;
}

// In process, many files: a file is taken, or the message starts with its
// name and names a line that is in the file or the first one missing.
TEST(DropFileProperty, ParserTakesAFileOrNamesTheLine) {
    const uint32_t seed = Seed(31337);
    std::mt19937 rng(seed);
    const std::vector<Base> bases = Bases();
    for (int round = 0; round < 600; ++round) {
        const Base& base = bases[static_cast<size_t>(round) % bases.size()];
        const std::string text = MutatedFile(rng, base);
        records::DropInfo info;
        std::string error;
        const std::string name = std::string("/bbs/node3/") + base.fileName;
        if (records::ParseDropFile(text, base.format, name, info, error)) {
            EXPECT_GE(info.securityLevel, 0);
            EXPECT_LE(info.securityLevel, 255);
            continue;
        }
        const std::string prefix = name + " line ";
        ASSERT_EQ(error.rfind(prefix, 0), 0u) << "seed " << seed << " round " << round << ": " << error;
        const int line = std::atoi(error.c_str() + prefix.size());
        ASSERT_GE(line, 1) << error;
        ASSERT_LE(line, static_cast<int>(base.lines.size())) << error;
    }
}

// The real program over fewer files: it ends within the time limit, and
// either writes both records whole, or says which file is at fault on
// stderr and leaves the records there were before untouched.
TEST(DropFileProperty, ProgramWritesBothRecordsOrLeavesTheOldOnes) {
    const uint32_t seed = Seed(4242);
    std::mt19937 rng(seed);
    const std::vector<Base> bases = Bases();
    const std::string oldConfig = "old config record\n", oldCaller = std::string("old\0caller", 10);
    int written = 0, refused = 0;
    for (int round = 0; round < 90; ++round) {
        const Base& base = bases[static_cast<size_t>(round) % bases.size()];
        TempDir dir;
        const std::string text = MutatedFile(rng, base);
        const std::string drop = dir / base.fileName;
        WriteFile(drop, text);
        WriteFile(dir / "CONFIG.3", oldConfig);
        WriteFile(dir / "HVDOOR.3", oldCaller);
        const Result r = RunTool({"timeout", "10", Tool(), "bridge", drop, dir.path(), "3"});
        const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round) + " file " +
                                  Abbrev(text) + "\nstderr: " + r.err;
        ASSERT_TRUE(r.code == 0 || r.code == 1) << "exit " << r.code << ", " << where;
        if (r.code == 0) {
            ++written;
            EXPECT_EQ(ReadFile(dir / "CONFIG.3").size(), 10000u) << where;
            EXPECT_EQ(ReadFile(dir / "HVDOOR.3").size(), 1453u) << where;
            continue;
        }
        ++refused;
        EXPECT_EQ(r.err.rfind("applydoor-records: " + drop + " line ", 0), 0u) << where;
        EXPECT_EQ(ReadFile(dir / "CONFIG.3"), oldConfig) << where;
        EXPECT_EQ(ReadFile(dir / "HVDOOR.3"), oldCaller) << where;
    }
    // Both ways out were taken, so neither half above went unchecked.
    EXPECT_GT(written, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
