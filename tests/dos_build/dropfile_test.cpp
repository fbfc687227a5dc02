// DROPDOS.EXE: the drop-file reader in the 16-bit program, as the DOS
// bridge will call it: each drop file smoke.sh put beside the program read
// with DOS's own services into a buffer in near data, parsed, and the two
// records built from it. Each check writes "ok NAME" or "FAIL NAME: what" to
// DROPDOS.TXT; the last line is "end".
#include <stddef.h>
#include <stdint.h>

#include "doorkit/records.h"
#include "dropfile/dropfile.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/process.h"
#include "platform/runtime/pstring.h"
#include "platform/runtime/startup.h"

namespace {

DosHandle reportHandle = 0;
bool reportOpen = false;

// The reader's storage: near data, as the DOS bridge keeps it.
char fileBytes[4096];
uint16_t fileSize = 0;
dropfile::Info info;
char message[160];
uint8_t config[kConfigRecordSize];
uint8_t caller[kCallerRecordSize];

void Put(const PString& line) {
    if (!reportOpen) return;
    uint16_t done = 0;
    DosWrite(reportHandle, line.Data(), static_cast<uint16_t>(line.Length()), done);
    DosWrite(reportHandle, "\r\n", 2, done);
}

void Check(const char* name, bool ok, const char* what = "") {
    PString line(ok ? "ok " : "FAIL ");
    line.Add(name);
    if (!ok) {
        line.Add(": ");
        line.Add(what);
    }
    Put(line);
}

bool Load(const char* name) {
    DosHandle h = 0;
    fileSize = 0;
    if (DosOpen(PString(name), 0, h) != kDosOk) return false;
    const uint16_t status = DosRead(h, fileBytes, sizeof fileBytes, fileSize);
    DosClose(h);
    return status == kDosOk;
}

bool Same(const uint8_t* record, uint16_t offset, const char* text) {
    uint16_t n = 0;
    while (text[n] != '\0') ++n;
    if (record[offset] != n) return false;
    for (uint16_t i = 0; i < n; ++i)
        if (record[offset + 1 + i] != static_cast<uint8_t>(text[i])) return false;
    return true;
}

int32_t Long(const uint8_t* record, uint16_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(record[offset + i]) << (8 * i);
    return static_cast<int32_t>(v);
}

bool Read(const char* file, dropfile::Format format) {
    if (!Load(file)) {
        Check(file, false, "cannot be read");
        return false;
    }
    if (!dropfile::Parse(format, fileBytes, fileSize, file, info, {message, sizeof message})) {
        Check(file, false, message);
        return false;
    }
    return true;
}

void Build() {
    for (uint8_t& b : config) b = 0;
    for (uint8_t& b : caller) b = 0;
    static const char kDir[] = "C:\\BBS\\NODE1";
    dropfile::BuildRecords(info, {kDir, sizeof kDir - 1, true, 15, 1, 12, false}, config, caller);
}

// The caller's name, minutes and level in the records, as the door reads them.
void Expect(const char* check, const char* name, int32_t minutes, uint8_t level, uint16_t node) {
    Build();
    Check(check, Same(caller, caller_offset::callerName, name) &&
                     Long(caller, caller_offset::timeAllowed) == minutes * 60 &&
                     caller[caller_offset::securityLevel] == level && info.node == node &&
                     Same(config, config_offset::dropFileDir, "C:\\BBS\\NODE1"));
}

void DropFiles() {
    int node = 0;
    Check("names", dropfile::FormatFromName("door.sys", 8, node) == dropfile::Format::DoorSys &&
                       dropfile::FormatFromName("DORINFO3.DEF", 12, node) == dropfile::Format::DorInfo && node == 3 &&
                       dropfile::FormatFromName("XTRN.DAT", 8, node) == dropfile::Format::Unknown);
    if (Read("DOOR.SYS", dropfile::Format::DoorSys)) Expect("doorsys", "NightOwl", 238, 50, 1);
    if (Read("CHAIN.TXT", dropfile::Format::ChainTxt)) Expect("chain", "JUAN CALLER", 9, 10, 0);
    if (Read("TRIBBS.SYS", dropfile::Format::TriBbs)) Expect("tribbs", "NightOwl", 237, 50, 1);
    if (Read("PCBOARD.SYS", dropfile::Format::PcboardSys)) {
        static char pcboard[160];
        const uint16_t size = fileSize;
        for (uint16_t i = 0; i < size; ++i) pcboard[i] = fileBytes[i];
        const bool users = Load("USERS.SYS") &&
                           dropfile::ParseUsersSys(fileBytes, fileSize, "USERS.SYS", info, {message, sizeof message});
        Check("users", users, message);
        Build();
        Check("pcboard", users && Same(caller, caller_offset::callerDetail, "Springfield, IL") &&
                             caller[caller_offset::securityLevel] == 50 && size >= 128 && pcboard[0] == '-');
    }
    if (Read("EXITINFO.BBS", dropfile::Format::ExitInfo)) Expect("exitinfo", "NightOwl", 240, 50, 0);

    // The reals are whole kilobytes: 20480 is 40D4 0000 0000 0000.
    uint8_t real[8];
    dropfile::RealFromWhole(20480, real);
    Check("real", real[7] == 0x40 && real[6] == 0xD4 && real[5] == 0 && real[0] == 0);
    // A refusal names the file and the line.
    static const char kBad[] = "0\r\n-1\r\n38400\r\nBBS\r\n2\r\nAna\r\nana\r\nhigh\r\n";
    const bool refused = !dropfile::Parse(dropfile::Format::Door32, kBad, sizeof kBad - 1, "DOOR32.SYS", info,
                                          {message, sizeof message});
    const char kWant[] = "DOOR32.SYS line 8 (security level): \"high\" is not a whole number, 0 or more";
    bool same = refused;
    for (size_t i = 0; i < sizeof kWant && same; ++i) same = message[i] == kWant[i];
    Check("refusal", same, message);
}

}  // namespace

extern "C" int main(int argc, char** argv, char** envp) {
    RuntimeStartup(argc, argv, envp);
    reportOpen = DosCreate(PString("DROPDOS.TXT"), 0, reportHandle) == kDosOk;
    DropFiles();
    Put(PString("end"));
    DosClose(reportHandle);
    Halt(0);
}
