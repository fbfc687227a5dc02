// The drop-file reader, in process: every format from a real-looking file
// with its quirks, the real files of WWIV and Synchronet agreeing with that
// board's DOOR.SYS, the refusals, and the 8-byte reals it writes.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "doorkit/records.h"
#include "dropfile/dropfile.h"
#include "tests/support/session.h"
#include "tools/launcher/dropfile.h"

using namespace testsupport;
using dropfile::Format;

namespace {

const std::string kDrops = APPLY_REALDROPS_DIR;

// What the records say of the caller, as the bar shows it.
struct Caller {
    std::string name;    // callerName
    std::string detail;  // callerDetail
    int level = 0;
    int minutes = 0;  // timeAllowed / 60
    int node = 0;     // the file's own, 0 for none
    bool ansi = false;
};

std::string TextOf(const uint8_t* rec, uint16_t offset) {
    return std::string(reinterpret_cast<const char*>(rec + offset + 1), rec[offset]);
}

int32_t Int32Of(const uint8_t* rec, uint16_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(rec[offset + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// Reads `path` as its name says (USERS.SYS beside a PCBOARD.SYS when
// `users` names one) and maps it; fails the test when it is refused.
bool Read(const std::string& path, Caller& out, records::RecordImages& images, const std::string& users = "") {
    records::DropFormat format;
    int nodeFromName = 0;
    if (!records::FormatFromName(path, format, nodeFromName)) {
        ADD_FAILURE() << path << ": name not known";
        return false;
    }
    records::DropInfo info;
    std::string error;
    if (!records::ParseDropFile(ReadFile(path), format, path, info, error) ||
        (!users.empty() && !records::AddUsersSys(ReadFile(users), users, info, error))) {
        ADD_FAILURE() << error;
        return false;
    }
    records::MapDropInfo(info, "/bbs/node1", true, {}, false, images);
    out.name = TextOf(images.caller, caller_offset::callerName);
    out.detail = TextOf(images.caller, caller_offset::callerDetail);
    out.level = images.caller[caller_offset::securityLevel];
    out.minutes = Int32Of(images.caller, caller_offset::timeAllowed) / 60;
    out.node = info.node != 0 ? info.node : nodeFromName;
    out.ansi = TextOf(images.caller, caller_offset::emulation) == "ANS";
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

}  // namespace

// Each real file: the fields the bar shows, as the capture's note says the
// BBS wrote them.
TEST(DropFileFormats, RealFilesGiveTheCallersFields) {
    struct Case {
        const char* file;
        const char* users;  // USERS.SYS beside it
        Caller want;
    };
    const Case cases[] = {
        {"wwiv/door.sys", "", {"JUAN CALLER", "San Francisco, CA", 10, 8, 1, true}},
        // The seconds left, 598, are 9 whole minutes; WWIV's other files keep
        // a minute back.
        {"wwiv/chain.txt", "", {"JUAN CALLER", "My WWIV BBS", 10, 9, 0, true}},
        {"wwiv/callinfo.bbs", "", {"Juan Caller", "", 10, 8, 0, true}},
        // WWIV writes its seconds into PCBOARD.SYS's minutes, and node 0.
        {"wwiv/pcboard.sys", "", {"JUAN CALLER", "", 0, 598, 0, true}},
        {"synchronet/chain-stdio/CHAIN.TXT", "", {"NIGHTOWL", "ALICE TESTER", 50, 238, 0, true}},
        {"synchronet/callinfo-stdio/CALLINFO.BBS", "", {"NightOwl", "Springfield, IL", 50, 238, 1, true}},
        {"synchronet/pcboard-stdio/PCBOARD.SYS",
         "synchronet/pcboard-stdio/USERS.SYS",
         {"NightOwl", "Springfield, IL", 50, 238, 1, true}},
        // Without its USERS.SYS a PCBOARD.SYS has no city and no level.
        {"synchronet/pcboard-stdio/PCBOARD.SYS", "", {"NightOwl", "", 0, 238, 1, true}},
        {"synchronet/sfdoors-stdio/SFDOORS.DAT", "", {"NightOwl", "Springfield, IL", 50, 238, 1, true}},
        {"synchronet/doorfile-sr-stdio/DOORFILE.SR", "", {"NightOwl", "Alice Tester", 0, 237, 0, true}},
        {"synchronet/tribbs-stdio/TRIBBS.SYS", "", {"NightOwl", "Springfield, IL", 50, 237, 1, true}},
        // EXITINFO.BBS holds the call's limit, not the minutes left.
        {"synchronet/dorinfo-stdio/EXITINFO.BBS", "", {"NightOwl", "Springfield, IL", 50, 240, 0, true}},
        {"synchronet/dorinfo1-stdio/DORINFO1.DEF", "", {"NIGHTOWL", "SPRINGFIELD, IL", 50, 238, 1, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Caller got;
        records::RecordImages images;
        if (!Read(kDrops + "/" + c.file, got, images, *c.users ? kDrops + "/" + c.users : "")) continue;
        EXPECT_EQ(got.name, c.want.name);
        EXPECT_EQ(got.detail, c.want.detail);
        EXPECT_EQ(got.level, c.want.level);
        EXPECT_EQ(got.minutes, c.want.minutes);
        EXPECT_EQ(got.node, c.want.node);
        EXPECT_EQ(got.ansi, c.want.ansi);
    }
}

// For one caller, each file of a board gives what that board's DOOR.SYS
// gives, wherever the format carries the field; the fields a format lacks
// and the board's own disagreements are named.
TEST(DropFileFormats, EachBoardsFilesAgreeWithItsDoorSys) {
    enum Field { kName = 1, kLocation = 2, kLevel = 4, kMinutes = 8, kNode = 16 };
    struct Case {
        const char* file;
        const char* users;
        int lacks;   // fields the format has no place for (or the board left empty)
        int differ;  // fields the board itself wrote otherwise
    };
    struct Board {
        const char* doorSys;
        std::vector<Case> files;
    };
    const Board boards[] = {
        {"wwiv/door.sys",
         {
             {"wwiv/door32.sys", "", kLocation, 0},
             {"wwiv/dorinfo1.def", "", kNode, 0},                  // a node by its name only: DORINFO1 is node 1
             {"wwiv/chain.txt", "", kLocation | kNode, kMinutes},  // the seconds: 9 minutes, not 8
             {"wwiv/callinfo.bbs", "", kLocation | kNode, 0},      // no node line in WWIV's 31
             {"wwiv/pcboard.sys", "", kLocation | kLevel, kMinutes | kNode},  // seconds as minutes, node 0
         }},
        {"synchronet/doorsys-stdio/DOOR.SYS",
         {
             {"synchronet/door32-stdio/DOOR32.SYS", "", kLocation, 0},
             {"synchronet/gap-doorsys-stdio/DOOR.SYS", "", 0, 0},
             {"synchronet/dorinfo1-stdio/DORINFO1.DEF", "", 0, 0},
             {"synchronet/chain-stdio/CHAIN.TXT", "", kLocation | kNode, 0},
             {"synchronet/callinfo-stdio/CALLINFO.BBS", "", 0, 0},
             {"synchronet/pcboard-stdio/PCBOARD.SYS", "synchronet/pcboard-stdio/USERS.SYS", 0, 0},
             {"synchronet/sfdoors-stdio/SFDOORS.DAT", "", 0, 0},
             // Written a few seconds later: 237 minutes.
             {"synchronet/doorfile-sr-stdio/DOORFILE.SR", "", kLocation | kLevel | kNode, kMinutes},
             {"synchronet/tribbs-stdio/TRIBBS.SYS", "", 0, kMinutes},
             // The call's limit (240) where the others have the minutes left.
             {"synchronet/dorinfo-stdio/EXITINFO.BBS", "", kNode, kMinutes},
         }},
    };
    for (const Board& board : boards) {
        Caller base;
        records::RecordImages baseImages;
        ASSERT_TRUE(Read(kDrops + "/" + board.doorSys, base, baseImages));
        for (const Case& c : board.files) {
            SCOPED_TRACE(c.file);
            Caller got;
            records::RecordImages images;
            if (!Read(kDrops + "/" + c.file, got, images, *c.users ? kDrops + "/" + c.users : "")) continue;
            const int compared = ~(c.lacks | c.differ);
            // DORINFO1.DEF and CHAIN.TXT write the names in upper case.
            if (compared & kName) {
                EXPECT_EQ(Lower(got.name), Lower(base.name));
            }
            if (compared & kLocation) {
                EXPECT_EQ(Lower(got.detail), Lower(base.detail));
            }
            if (compared & kLevel) {
                EXPECT_EQ(got.level, base.level);
            }
            if (compared & kMinutes) {
                EXPECT_EQ(got.minutes, base.minutes);
            }
            if (compared & kNode) {
                EXPECT_EQ(got.node, base.node);
            }
            // A difference named is one there is.
            if (c.differ & kMinutes) {
                EXPECT_NE(got.minutes, base.minutes);
            }
            if (c.differ & kNode) {
                EXPECT_NE(got.node, base.node);
            }
        }
    }
}

// Real-looking files of each format with the quirks BBSes write: names in
// any case, CR LF and LF, lines left off at the end, DOS and Unix paths, a
// DOS end-of-file mark.
TEST(DropFileFormats, EachFormatWithItsQuirks) {
    struct Case {
        const char* fileName;
        std::string text;
        Caller want;
    };
    const Case cases[] = {
        {"chain.txt",
         "7\r\nSPARKY\r\nRosa Diaz\r\n\r\n33\r\nF\r\n0\r\n01/02/95\r\n80\r\n25\r\n90\r\n0\r\n0\r\n0\r\n1\r\n"
         "3600.5\r\nC:\\WWIV\\GFILES\\\r\nC:\\WWIV\\DATA\\\r\n950102.LOG\r\n14400\r\n2\r\n\x1A",
         {"SPARKY", "Rosa Diaz", 90, 60, 0, false}},
        // Local log-on: "KB" for the speed; the uploads lines left off.
        {"Chain.Txt",
         "1\nSYSOP\nSam "
         "Op\n\n40\nM\n0\n01/02/95\n80\n25\n255\n1\n1\n1\n0\n59\n/bbs/gfiles/\n/bbs/data/\nx.log\nKB\n0\n",
         {"SYSOP", "Sam Op", 255, 0, 0, true}},
        {"CALLINFO.BBS",
         "Rosa Diaz\r\n3\r\nLisboa, PT\r\n20\r\n45\r\nMONO\r\nSECRET\r\n3\r\n0\r\n10:00\r\n10:00 01/02/95\r\n",
         {"Rosa Diaz", "Lisboa, PT", 20, 45, 0, false}},
        {"callinfo.bbs",
         std::string("Rosa Diaz\n5\nLisboa, PT\n20\n45\ncolor\nSECRET\n3\n0\n10:00\n10:00 01/02/95\nA\n0\n9\n0\n9\n"
                     "555\n01/02/95 10:00\nNOVICE\nAll\n01/01/95\n4\n25\n0\n3\n4\n8\nLOCAL\nCOM0\n01/01/70\n0\n"
                     "FALSE\nNormal Connection\n01/02/95 10:00\n12\n0\n"),
         {"Rosa Diaz", "Lisboa, PT", 20, 45, 12, true}},
        {"SFDOORS.DAT",
         "4\r\nRosa Diaz\r\nSECRET\r\nRosa\r\n2400\r\n2\r\n30\r\n36000\r\nC:\\SF\\\r\nTRUE\r\n60\r\n5\r\n6\r\n",
         {"Rosa Diaz", "", 60, 30, 0, true}},
        {"sfdoors.dat",
         "4\nRosa Diaz\nSECRET\nRosa\n0\n0\n30\n36000\n/sf/\nfalse\n60\n5\n6\n60\n35000\n0\nFALSE\nFALSE\nTRUE\n0\n"
         "FALSE\n1\n1\n3\n20\n0\n1000\n0\n12\n34\n555\nFaro, PT\n",
         {"Rosa Diaz", "Faro, PT", 60, 30, 3, false}},
        {"DOORFILE.SR", "Rosa Diaz\r\n0\r\n1\r\n24\r\n0\r\n0\r\n-1\r\n", {"Rosa Diaz", "", 0, -1, 0, false}},
        {"doorfile.sr", "SPARKY\n1\n1\n25\n28800\n1\n15\nRosa Diaz\n", {"SPARKY", "Rosa Diaz", 0, 15, 0, true}},
        {"TRIBBS.SYS",
         "9\r\nRosa Diaz\r\nSECRET\r\n70\r\nN\r\nY\r\n44\r\n555\r\nPorto, PT\r\n01/01/70\r\n2\r\n",
         {"Rosa Diaz", "Porto, PT", 70, 44, 2, true}},
        {"tribbs.sys",
         "9\nRosa Diaz\nSECRET\n70\nY\nn\n44\n555\nPorto, PT\n01/01/70\n2\n1\n19200\n38400\nY\nY\nThe Board\nSam\n"
         "SPARKY\n",
         {"SPARKY", "Porto, PT", 70, 44, 2, false}},
        {"DorInfo3.Def",
         "B\nS\n\nCOM0\n0 BAUD\n0\nRosa\nDiaz\nBraga\n1\n5\n9\n",
         {"Rosa Diaz", "Braga", 5, 9, 3, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        TempDir dir;
        WriteFile(dir / c.fileName, c.text);
        Caller got;
        records::RecordImages images;
        if (!Read(dir / c.fileName, got, images)) continue;
        EXPECT_EQ(got.name, c.want.name);
        EXPECT_EQ(got.detail, c.want.detail);
        EXPECT_EQ(got.level, c.want.level);
        EXPECT_EQ(got.minutes, c.want.minutes);
        EXPECT_EQ(got.node, c.want.node);
        EXPECT_EQ(got.ansi, c.want.ansi);
    }
}

// The records' totals from the formats that carry them.
TEST(DropFileFormats, TransfersWhereTheFormatHasThem) {
    struct Case {
        const char* fileName;
        std::string text;
        int32_t uploads, downloads;
        double uploadKb, downloadKb;
    };
    std::string chain;
    for (const char* l : {"1",   "A",  "B",  "",  "1",    "M", "0",   "d",  "80", "25", "10",  "0", "0",    "1", "1",
                          "600", "/g", "/d", "l", "2400", "1", "BBS", "Sy", "0",  "0",  "120", "3", "4096", "7"})
        chain += std::string(l) + "\n";
    const Case cases[] = {
        {"CHAIN.TXT", chain, 3, 7, 120, 4096},
        {"SFDOORS.DAT", "4\nR\nS\nR\n0\n0\n30\n0\n/\nTRUE\n60\n5\n6\n", 5, 6, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        TempDir dir;
        WriteFile(dir / c.fileName, c.text);
        Caller got;
        records::RecordImages images;
        if (!Read(dir / c.fileName, got, images)) continue;
        EXPECT_EQ(Int32Of(images.caller, caller_offset::uploadCount), c.uploads);
        EXPECT_EQ(Int32Of(images.caller, caller_offset::downloadCount), c.downloads);
        double up, down;
        memcpy(&up, images.caller + caller_offset::uploadAmount, 8);
        memcpy(&down, images.caller + caller_offset::downloadAmount, 8);
        EXPECT_EQ(up, c.uploadKb);
        EXPECT_EQ(down, c.downloadKb);
    }
}

// A file that cannot be used is refused with its name and, for a text
// format, the line and what it should hold.
TEST(DropFileFormats, RefusalsNameTheFileAndTheLine) {
    struct Case {
        Format format;
        std::string text;
        std::string message;  // after "NAME"
    };
    std::string binary(100, '\0');
    const Case cases[] = {
        {Format::ChainTxt, "1\nA\nB\n\n1\nM\n0\nd\n80\n25\n10\n0\n0\n1\n1\nsoon\n",
         " line 16 (seconds left): \"soon\" is not a number, 0 or more"},
        {Format::ChainTxt, "1\nA\nB\n", " line 11 (security level) is missing: the file has 3 lines"},
        {Format::CallInfo, "A\n1\nB\n5\n9\nRED\n", " line 6 (graphics): \"RED\" is not COLOR or MONO"},
        {Format::SfDoors, "1\nA\nP\nA\n0\nLPT1\n",
         " line 6 (serial port): \"LPT1\" is not a port number from 0 to 255"},
        {Format::SfDoors, "1\nA\nP\nA\n0\n1\n9\n0\n/\nTRUE\n",
         " line 11 (security level) is missing: the file has 10 lines"},
        {Format::TriBbs, "1\nA\nP\n5\nN\nmaybe\n", " line 6 (ANSI): \"maybe\" is not Y or N"},
        {Format::DoorFileSr, "A\n1\n1\n25\nfast\n", " line 5 (baud rate): \"fast\" is not a whole number, 0 or more"},
        {Format::PcboardSys, binary, ": 100 bytes, too short for PCBOARD.SYS (128 or more)"},
        {Format::ExitInfo, "", ": 0 bytes, too short for EXITINFO.BBS (437 or more)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        dropfile::Info info;
        char text[300];
        const std::string name = std::string("/bbs/") + dropfile::FormatName(c.format);
        ASSERT_FALSE(dropfile::Parse(c.format, c.text.data(), c.text.size(), name.c_str(), info, {text, sizeof text}));
        EXPECT_EQ(std::string(text), name + c.message);
    }
    // A USERS.SYS too short to hold the caller is refused too, and a message
    // longer than its room is cut, not overrun.
    dropfile::Info info;
    char small[16];
    memset(small, 'x', sizeof small);
    EXPECT_FALSE(dropfile::ParseUsersSys("", 0, "/bbs/node1/USERS.SYS", info, {small, 12}));
    EXPECT_EQ(std::string(small), "/bbs/node1/");
    EXPECT_EQ(small[12], 'x');
}

// The 8-byte reals come from whole numbers, rounded as a conversion to a
// double rounds: past 2^53 to the nearest, ties to even.
TEST(DropFileFormats, RealsFromWholeNumbers) {
    std::vector<uint64_t> values = {0,
                                    1,
                                    2,
                                    1023,
                                    20480,
                                    (1ULL << 53) - 1,
                                    1ULL << 53,
                                    (1ULL << 53) + 1,
                                    (1ULL << 53) + 3,
                                    (1ULL << 54) + 2,
                                    (1ULL << 54) + 6,
                                    0x7FFFFFFFFFFFFFFFULL,
                                    0xFFFFFFFFFFFFFFFFULL};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) values.push_back(rng() >> (rng() % 64));
    for (uint64_t v : values) {
        uint8_t got[8];
        dropfile::RealFromWhole(v, got);
        const double want = static_cast<double>(v);
        uint8_t bytes[8];
        memcpy(bytes, &want, 8);
        ASSERT_EQ(memcmp(got, bytes, 8), 0) << v;
    }
}
