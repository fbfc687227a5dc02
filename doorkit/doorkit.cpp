#include "doorkit/doorkit.h"

#include "doorkit/environment.h"
#include "doorkit/fields.h"
#include "doorkit/fossil.h"
#include "doorkit/limits.h"
#include "doorkit/state.h"
#include "doorkit/statusbar.h"
#include "platform/runtime/bios.h"
#include "platform/runtime/console.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/line_mirror.h"
#include "platform/runtime/process.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/session_end.h"
#include "platform/runtime/settings.h"

DoorKitState doorKit;

namespace {

constexpr int kFileNameMax = 79;
constexpr int kArgumentMax = 80;

const char kBanner[] = "Halvorix DoorKit (Fossil) v1.1 BETA by VANTREL/ZEPHiRANT 1994.";

// The first run of bytes above the blank in the command tail.
PString FirstArgument() {
    PString tail;
    DosCommandTail(tail);
    int i = 1;
    while (i <= tail.Length() && tail.At(i) <= 0x20) ++i;
    PString arg;
    while (i <= tail.Length() && tail.At(i) > 0x20) arg.AddChar(tail.At(i++));
    return arg;
}

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// [+|-] then decimal digits or "$" and hex digits, nothing after; the value
// must lie in 1..255. Large values saturate: they are out of range anyway.
bool ParseNodeNumber(const PString& text, uint8_t& node) {
    int i = 1;
    bool negative = false;
    if (i <= text.Length() && (text.At(i) == '+' || text.At(i) == '-')) negative = text.At(i++) == '-';
    int base = 10;
    if (i <= text.Length() && text.At(i) == '$') {
        base = 16;
        ++i;
    }
    if (i > text.Length()) return false;
    uint32_t value = 0;
    for (; i <= text.Length(); ++i) {
        const int d = HexDigit(text.At(i));
        if (d < 0 || d >= base) return false;
        value = value * base + d;
        if (value > 0xFFFF) value = 0xFFFF;
    }
    if (negative || value < 1 || value > 255) return false;
    node = static_cast<uint8_t>(value);
    return true;
}

[[noreturn]] void FileNotFound(const PString& directory, const PString& rest) {
    FatalDoorError(Cat("\xFE File Not Found: ", UpperText(directory), rest));
}

template <typename Record>
void LoadRecord(const PString& name, uint8_t mode, Record& record) {
    RecordFile file;
    Assign(file, name);
    runtimeFiles.fileMode = mode;
    Reset(file, sizeof(Record));
    CheckIo();
    Read(file, record.bytes);
    CheckIo();
    Close(file);
    CheckIo();
}

void OpenCaptureFile(const PString& node) {
    const PString dir = doorKit.configRecord.captureDir();
    const PString rest = Cat("\\HVCAP", node, ".CAP");
    const PString name = Cat(dir, rest);
    if (name.Length() > kFileNameMax) FileNotFound(dir, rest);
    // Opened for appending (its tail cut at a Ctrl-Z) or made anew: through
    // a link that could be some other file, so a link there is refused.
    Assign(doorKit.captureFile, name, DosLinks::Refuse);
    if (FileExists(name)) Append(doorKit.captureFile);
    else Rewrite(doorKit.captureFile);
    CheckIo();
}

// APPLY_REMOTE: unset, empty or "off" leaves the form on the local console
// alone; "fossil" also sends it to the caller over the FOSSIL line. Any other
// value is refused as every bad setting is.
bool RemoteWanted() {
    const PString value = EnvironmentValue("APPLY_REMOTE");
    const PString upper = UpperText(value);
    if (value.Empty() || upper.Equals("OFF")) return false;
    if (!upper.Equals("FOSSIL")) RefuseSetting("APPLY_REMOTE", value, "fossil or off");
    return true;
}

}  // namespace

PString ConfigRecordName(const PString& bbsPath, const PString& node) { return Cat(bbsPath, "\\CONFIG.", node); }

PString CallerRecordName(const PString& dropFileDir, const PString& node) {
    return Cat(dropFileDir, "\\HVDOOR.", node);
}

uint16_t ReadRecordFile(const PString& name, uint8_t* bytes, uint16_t size, uint16_t& got) {
    got = 0;
    DosHandle handle = 0;
    if (uint16_t err = DosOpen(name, kOpenRead, handle); err != kDosOk) return err;
    const uint16_t err = DosRead(handle, bytes, size, got);
    DosClose(handle);
    return err;
}

bool FileExists(const PString& name) {
    if (name.Length() > kFileNameMax) return false;
    uint16_t attributes = 0;
    if (DosGetAttributes(name, attributes) != kDosOk) return false;
    return (attributes & (kAttrDirectory | kAttrVolume)) == 0;
}

void FatalDoorError(const PString& message) {
    ClearWindow();
    WriteLine(kBanner);
    CheckIo();
    PString rule;
    for (int i = 0; i < 77; ++i) rule.AddChar('-');
    WriteLine(rule);
    CheckIo();
    WriteLine(message);
    CheckIo();
    NoteSessionEnd(SessionEnd::Refused);
    Halt(0);
}

void DoorKitInit() {
    doorKit.unitStartTicks = BiosTickCount();
    DoorStartup();
    StartLimits();
}

void DoorStartup() {
    const bool remote = RemoteWanted();

    // 1-3: the node number.
    PString argument = FirstArgument();
    if (argument.Empty()) FatalDoorError("Usage  : DOORNAME <Node Number>");
    argument.Cut(kArgumentMax);
    if (!ParseNodeNumber(argument, doorKit.nodeNumber)) FatalDoorError("\xFE Invalid Node Number!");
    const PString node = NumberText(doorKit.nodeNumber);

    // 4-6: the BBS directory.
    doorKit.bbsPath.Set(EnvironmentValue("SYSTEM"));
    if (!doorKit.bbsPath.Empty() && doorKit.bbsPath.At(doorKit.bbsPath.Length()) != '\\')
        doorKit.bbsPath.AddChar('\\');  // dropped again when the path is already 80 long
    if (doorKit.bbsPath.Empty())
        FatalDoorError(
            "\xFE You Must have enviroment SYSTEM set to point to your bbs path!\r\n"
            "\xFE Example: SET SYSTEM=C:\\BBS\\");

    // 7-8: the configuration record. The path's own backslash and the one
    // before CONFIG make two in a row; the name is used so.
    PString bbsPath;
    bbsPath.Set(doorKit.bbsPath);
    const PString configRest = Cat("\\CONFIG.", node);
    const PString configName = ConfigRecordName(bbsPath, node);
    if (!FileExists(configName)) FileNotFound(bbsPath, configRest);
    doorKit.configRecord.Clear();
    LoadRecord(configName, kOpenReadWrite | kShareDenyNone, doorKit.configRecord);

    // 9-10: the caller record.
    const PString dropDir = doorKit.configRecord.dropFileDir();
    const PString callerRest = Cat("\\HVDOOR.", node);
    const PString callerName = CallerRecordName(dropDir, node);
    if (!FileExists(callerName)) FileNotFound(dropDir, callerRest);
    LoadRecord(callerName, kOpenReadWrite | kShareCompat, doorKit.callerRecord);

    // 11: the capture file stays open, unwritten, until the process ends.
    if (doorKit.callerRecord.captureOn()) OpenCaptureFile(node);

    // 12: the FOSSIL driver and the caller's port.
    CheckFossil();

    // 13-17: graphics mode, the window below the bar, the bar, the cursor.
    doorKit.graphicsMode.Set(doorKit.callerRecord.emulation().Equals("ANS") ? "ANS" : "ASC");
    const uint8_t column = CursorColumn();
    const uint8_t row = CursorRow();
    const uint8_t bottom = WindowBottom();
    const bool bar = doorKit.callerRecord.statusBarOn();
    SetWindow(1, bar ? 3 : 1, 80, bottom);
    if (bar) {
        DrawStatusBar(4);
        DrawStatusBar(1);
        // Outside the window (noted rows 1 and 2) the move is ignored and
        // the cursor stays at the window's top-left corner.
        MoveCursor(column, static_cast<uint8_t>(row - 2));
    } else {
        MoveCursor(column, static_cast<uint8_t>(row - 1));
        WriteLine();
        CheckIo();
    }

    // The caller on the line sees the window (the bar stays local).
    if (remote && !doorKit.callerRecord.localSession() && fossilState.driverAnswered)
        StartLineMirror(fossilState.portIndex, bar ? 3 : 1);
}
