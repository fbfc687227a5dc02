// Runs DOS programs in a headless DOSBox for tests. Each DosBox owns a
// scratch directory that DOS sees as drive C:; the test helpers built from
// tests/dosbox/asm are drive D:. A run writes a generated configuration
// whose [autoexec] sets the environment, changes to the working directory,
// clears the screen and starts the program under D:\TESTRUN.COM, which feeds
// it keys and records its exit code, its screen and its int 14h calls.
//
//   testsupport::DosBox box;                 // machine svga_s3
//   box.Put("BBS\\CONFIG.1", config);
//   box.SetEnv("SYSTEM", "C:\\BBS\\");
//   box.Install(BuildDir() + "/dos/APPLYDOR.EXE");
//   box.SetKeys(dosbox::TypeText("Juan\r"));
//   DosRun run = box.Run("C:\\APPLYDOR.EXE", "1");
//   EXPECT_EQ(run.exitCode, 0);
//   EXPECT_EQ(run.screen.Row(1), "...");
//
// With a serial line (UseSerialLine) COM1 is DOSBox's nullmodem, listening
// on a free TCP port; the tests' FOSSIL driver (D:\FOSSIL.COM) is loaded
// before the program, and a caller connects with LineClient or telnet:
//
//   box.UseSerialLine();
//   box.Start("D:\\SERECHO.COM");
//   LineClient caller(box.LinePort());
//   ...
//   DosRun run = box.Finish();
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session.h"

namespace testsupport {

namespace dosbox {

// Key words as int 16h returns them: scan code in the high byte, ASCII in
// the low byte.
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kEscape = 0x011B;
constexpr uint16_t kTab = 0x0F09;
constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr uint16_t kHome = 0x4700, kEnd = 0x4F00, kInsert = 0x5200, kDelete = 0x5300;
constexpr uint16_t F(int n) { return static_cast<uint16_t>((0x3A + n) << 8); }  // F1..F10

// Commands to TESTRUN in the key queue.
constexpr uint16_t kDumpScreen = 0xFFFF;  // dump the text page when reached
constexpr uint16_t kCtrlBreak = 0xFFFE;   // int 1Bh, then the key word 0000h

// The exit code TESTRUN ends a child with when it wants a key and none is
// left.
constexpr int kKeysRanOut = 0xF9;

// The words a US keyboard gives for each byte of text (CR is Enter, BS
// Backspace, ESC Escape); CP437 bytes above 7Fh come with scan code 0, as
// typed on the numeric pad with Alt.
std::vector<uint16_t> TypeText(std::string_view text);

// The DOSBox machine types the tests use.
inline constexpr const char* kMachines[] = {"svga_s3", "vgaonly", "ega", "cga", "hercules"};

}  // namespace dosbox

// The text page as TESTRUN dumped it.
struct DosScreen {
    int mode = -1;
    int columns = 0;
    int rows = 0;
    int cursorColumn = 0;  // 1-based, as the console counts columns
    int cursorRow = 0;
    std::vector<uint8_t> cells;  // rows x columns x (character, attribute)

    bool Valid() const { return mode >= 0; }
    uint8_t Char(int row, int column) const;  // 1-based
    uint8_t Attr(int row, int column) const;
    std::string Row(int row) const;    // the characters, trailing blanks cut
    std::string Text() const;          // every row, joined with '\n'
    std::string Attrs(int row) const;  // the attribute bytes of a row
};

struct DosRegisters {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0, flags = 0;
};

// One int 14h call as the stand-in logged it.
struct Int14Call {
    DosRegisters in;
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0, flags = 0;  // coming out
};

enum class FossilMode { None, StandIn, LogOnly };

struct DosRun {
    bool finished = false;  // DOSBox ended in time and TESTRUN wrote its result
    bool timedOut = false;
    int execError = 0;     // DOS error of the EXEC, 0 when the program ran
    int exitCode = -1;     // int 21h AH=4Dh: AL
    int termination = -1;  //                 AH (0 normal, 1 Ctrl-C, 2 critical error)
    bool keysRanOut = false;
    int keysServed = 0;
    double seconds = 0;            // wall time of the DOSBox process
    DosScreen screen;              // at the end
    std::vector<DosScreen> dumps;  // asked for with dosbox::kDumpScreen
    std::vector<Int14Call> int14;  // with FossilMode other than None
    std::string log;               // DOSBox's own output
    std::string Describe() const;  // for failure messages
};

// Whether the tools of the DOSBox cases are here; else the one line that
// names the Debian package to install.
std::string DosToolsMissing();

class DosBox {
public:
    explicit DosBox(std::string machine = "svga_s3");
    ~DosBox();  // a DOSBox still running (a failed test) is killed
    DosBox(const DosBox&) = delete;
    DosBox& operator=(const DosBox&) = delete;

    // Host path of a DOS name on C: ("BBS\\CONFIG.1" or "C:\\BBS\\CONFIG.1").
    std::string HostPath(std::string_view dosName) const;
    const std::string& Drive() const { return drive_; }

    void Put(std::string_view dosName, std::string_view bytes);  // makes directories
    std::string Get(std::string_view dosName) const;             // throws when missing
    bool Has(std::string_view dosName) const;
    void MakeDir(std::string_view dosName);
    // Copies a host file into C:\ (or dosName) and returns its DOS name.
    std::string Install(const std::string& hostPath, std::string_view dosName = "");

    void SetEnv(std::string name, std::string value) { env_.emplace_back(std::move(name), std::move(value)); }
    void SetKeys(std::vector<uint16_t> keys) { keys_ = std::move(keys); }
    void SetWorkingDir(std::string dosDir) { cwd_ = std::move(dosDir); }  // "C:\\NODE1"
    void SetFossil(FossilMode mode) { fossil_ = mode; }
    void SetTimeoutMs(int ms) { timeoutMs_ = ms; }
    // More options for the MOUNT of drive C: ("-t floppy -freesize 0": a
    // drive of 512-byte clusters with none free, as DOS reports it).
    void SetDriveOptions(std::string options) { driveOptions_ = std::move(options); }
    // An empty key queue only says "no key": the program's keys come from
    // elsewhere (the serial line), and only the time limit ends it.
    void SetKeysMayRunOut(bool mayEnd) { keysEndRun_ = mayEnd; }

    // COM1 as a nullmodem on a free port of this machine (DOSBox's own
    // listener; callers connect to 127.0.0.1), with the tests' FOSSIL
    // driver resident (carrier taken from DSR, which DOSBox drops when the
    // caller goes) and LINGER run after the program so that nothing DOSBox
    // still holds for the line is lost when it quits. DOSBox's telnet layer
    // is off: it answers a client's DO ECHO with WONT ECHO, which leaves a
    // telnet client echoing every key itself.
    void UseSerialLine();
    int LinePort() const { return linePort_; }
    // The FOSSIL driver's options ("/D" unless told; see fossil.asm).
    void SetFossilDriverOptions(std::string options) { driverOptions_ = std::move(options); }

    // Runs `program` (a DOS name, D:\ for the test helpers) with the command
    // tail `args` and collects what TESTRUN wrote. The scratch files of the
    // previous run are removed first.
    DosRun Run(std::string_view program, std::string_view args = "");
    // The same in two halves: Start returns once DOSBox runs (with a serial
    // line: once its nullmodem listens); Finish waits for the end.
    void Start(std::string_view program, std::string_view args = "");
    DosRun Finish();
    // The DOS batch lines run before the program (a BBS answering the call).
    void RunBefore(std::string line) { before_.push_back(std::move(line)); }

private:
    std::string Autoexec(std::string_view program, std::string_view args) const;

    TempDir dir_;
    std::string drive_;
    std::string machine_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::vector<uint16_t> keys_;
    std::string cwd_;
    FossilMode fossil_ = FossilMode::None;
    int timeoutMs_ = 30000;
    std::string driveOptions_;
    bool keysEndRun_ = true;
    int linePort_ = 0;
    std::string driverOptions_ = "/D";
    std::vector<std::string> before_;
    pid_t pid_ = -1;
    double started_ = 0;
};

// The caller's end of the serial line: a TCP connection to 127.0.0.1.
class LineClient {
public:
    // Connects, trying again for up to timeoutMs while nothing listens.
    explicit LineClient(int port, int timeoutMs = 10000);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool Connected() const { return fd_ >= 0; }
    void Send(std::string_view bytes);
    // Reads until what came holds needle (searched from byte `from`).
    bool WaitFor(std::string_view needle, int timeoutMs = 10000, size_t from = 0);
    // Reads until at least `count` bytes came in all.
    bool WaitForBytes(size_t count, int timeoutMs = 10000);
    // Reads whatever comes within the time.
    void Drain(int timeoutMs);
    // True once the other side closed the connection.
    bool Closed() const { return closed_; }
    const std::string& Received() const { return received_; }
    void Close();

private:
    bool ReadSome(int timeoutMs);
    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
};

// A TCP port of 127.0.0.1 that nothing listened on a moment ago.
int FreeLoopbackPort();

std::string DosHelpersDir();  // where the test helpers were assembled (drive D:)

}  // namespace testsupport
