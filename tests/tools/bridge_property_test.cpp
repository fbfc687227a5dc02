// Randomised, seeded drop files for the bridge: good files mutated (lines
// replaced with random bytes, cut short, blown up, dropped, line ends mixed,
// NUL bytes, numbers out of range) and plain random bytes. The parser must
// either take a file or name it and the line at fault; the program must end
// in time, write both records whole or leave the old ones byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "doorkit/records.h"
#include "dropfile/dropfile.h"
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
        {"CHAIN.TXT",
         records::DropFormat::ChainTxt,
         {"2",  "ANITA",  "Ana Perez", "",      "41", "F",        "100.00", "12/25/26", "80",    "25",
          "50", "0",      "0",         "1",     "1",  "  598.00", "/g/",    "/d/",      "x.log", "38400",
          "1",  "Zephyr", "Sysop",     "82801", "2",  "12",       "3",      "40",       "5",     "8N1"}},
        {"CALLINFO.BBS",
         records::DropFormat::CallInfo,
         {"Ana Perez",
          "6",
          "Madrid",
          "50",
          "238",
          "COLOR",
          "SECRET",
          "2",
          "14287",
          "23:38",
          "23:38 12/25/26",
          "ABC",
          "0",
          "99",
          "0",
          "20240",
          "555-0142",
          "12/25/26 23:36",
          "NOVICE",
          "All",
          "01/01/70",
          "1",
          "25",
          "0",
          "3",
          "4",
          "8",
          "REMOTE",
          "COM1",
          "01/01/00",
          "38400",
          "FALSE",
          "Normal Connection",
          "12/25/26 23:38",
          "3",
          "0"}},
        {"SFDOORS.DAT",
         records::DropFormat::SfDoors,
         {"2", "Ana Perez", "SECRET", "Ana",   "38400", "1",     "238",   "85137", "/sbbs/node3/", "TRUE",  "50",
          "3", "4",         "240",    "85017", "0",     "FALSE", "FALSE", "FALSE", "38400",        "FALSE", "0",
          "0", "3",         "99",     "0",     "1000",  "0",     "12",    "34",    "555-0142",     "Madrid"}},
        {"DOORFILE.SR", records::DropFormat::DoorFileSr, {"anita", "1 ", "1", "25", "38400", "1", "237", "Ana Perez"}},
        {"TRIBBS.SYS",
         records::DropFormat::TriBbs,
         {"2", "Ana Perez", "SECRET", "50", "N", "Y", "237", "555-0142", "Madrid", "01/01/00", "3", "1", "38400",
          "38400", "Y", "Y", "Zephyr", "Sysop", "anita"}},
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

// The binary formats: the real files with bytes changed, cut short and
// lengthened. A file long enough is taken, and its texts stay within their
// record fields; a shorter one is refused for its size.
TEST(DropFileProperty, BinaryFilesAreTakenOrRefusedForTheirSize) {
    struct Bin {
        const char* file;
        dropfile::Format format;  // Unknown: USERS.SYS
        size_t least;
        const char* message;  // after "NAME: N bytes, "
    };
    const Bin bins[] = {
        {"synchronet/pcboard-stdio/PCBOARD.SYS", dropfile::Format::PcboardSys, 128, "too short for PCBOARD.SYS (128"},
        {"wwiv/pcboard.sys", dropfile::Format::PcboardSys, 128, "too short for PCBOARD.SYS (128"},
        {"synchronet/pcboard-stdio/USERS.SYS", dropfile::Format::Unknown, 154, "too short for USERS.SYS (154"},
        {"synchronet/dorinfo-stdio/EXITINFO.BBS", dropfile::Format::ExitInfo, 437, "too short for EXITINFO.BBS (437"},
    };
    const uint32_t seed = Seed(2718);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pct(0, 99);
    int taken = 0, refused = 0;
    for (int round = 0; round < 2000; ++round) {
        const Bin& bin = bins[static_cast<size_t>(round) % std::size(bins)];
        std::string bytes = ReadFile(std::string(APPLY_REALDROPS_DIR) + "/" + bin.file);
        const int flips = std::uniform_int_distribution<int>(1, 40)(rng);
        for (int f = 0; f < flips; ++f)
            bytes[std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng)] = static_cast<char>(rng());
        if (pct(rng) < 30) bytes.resize(std::uniform_int_distribution<size_t>(0, bytes.size())(rng));
        if (pct(rng) < 20) bytes += RandomBytes(rng, std::uniform_int_distribution<size_t>(1, 2000)(rng));
        const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round) + " " + bin.file;
        dropfile::Info info{};
        char message[200];
        const bool ok =
            bin.format == dropfile::Format::Unknown
                ? dropfile::ParseUsersSys(bytes.data(), bytes.size(), "F", info, {message, sizeof message})
                : dropfile::Parse(bin.format, bytes.data(), bytes.size(), "F", info, {message, sizeof message});
        if (!ok) {
            ++refused;
            EXPECT_LT(bytes.size(), bin.least) << where;
            EXPECT_EQ(std::string(message), "F: " + std::to_string(bytes.size()) +
                                                (bytes.size() == 1 ? " byte, " : " bytes, ") + bin.message +
                                                " or more)")
                << where;
            continue;
        }
        ++taken;
        EXPECT_GE(bytes.size(), bin.least) << where;
        records::RecordImages images;
        dropfile::BuildRecords(info, {"/n", 2, true, 15, 1, 12, false}, images.config, images.caller);
        EXPECT_LE(images.caller[caller_offset::callerName], 30) << where;
        EXPECT_LE(images.caller[caller_offset::callerDetail], 170) << where;
    }
    EXPECT_GT(taken, 0);
    EXPECT_GT(refused, 0);
}

// Every parser on bytes of no format at all (lines of random bytes, NULs,
// a Ctrl-Z anywhere): it ends, and refuses with the file's name or takes
// the file with its texts within their fields.
TEST(DropFileProperty, EveryParserOnRandomBytes) {
    const uint32_t seed = Seed(1618);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pct(0, 99);
    for (int round = 0; round < 3000; ++round) {
        const auto format = static_cast<dropfile::Format>(1 + round % dropfile::kFormatCount);
        std::string bytes;
        const int lines = std::uniform_int_distribution<int>(0, 60)(rng);
        for (int l = 0; l < lines; ++l) {
            bytes += pct(rng) < 50 ? std::to_string(static_cast<int>(rng() % 300))
                                   : RandomBytes(rng, std::uniform_int_distribution<size_t>(0, 40)(rng));
            bytes += pct(rng) < 50 ? "\r\n" : "\n";
        }
        if (pct(rng) < 10) bytes = RandomBytes(rng, std::uniform_int_distribution<size_t>(0, 1500)(rng));
        const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round) + " " +
                                  dropfile::FormatName(format) + ": " + Abbrev(bytes);
        dropfile::Info info{};
        char message[120];
        memset(message, 'x', sizeof message);
        if (!dropfile::Parse(format, bytes.data(), bytes.size(), "/n/F", info, {message, sizeof message - 20})) {
            ASSERT_LT(strlen(message), sizeof message - 20) << where;
            EXPECT_TRUE(std::string(message).rfind("/n/F line ", 0) == 0 ||
                        std::string(message).rfind("/n/F: ", 0) == 0)
                << message << "; " << where;
            continue;
        }
        records::RecordImages images;
        dropfile::BuildRecords(info, {"/n", 2, true, 15, 1, 12, info.port == 1}, images.config, images.caller);
        EXPECT_LE(images.caller[caller_offset::callerName], 30) << where;
        EXPECT_LE(images.caller[caller_offset::callerDetail], 170) << where;
        EXPECT_LE(images.caller[caller_offset::conferenceAccess], 11) << where;
    }
}

}  // namespace
