// Drives the real programs for end-to-end tests: on a pseudo-terminal whose
// output bytes the test reads, or inside tmux, which renders the screen as a
// terminal would. Both give the exit code.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

std::string BuildDir();  // the CMake build directory (programs are here)

// Polls pred every few milliseconds until it holds; false when the time ran out.
template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
std::string SourceDir();  // the repository

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);  // throws when it cannot be read
void WriteFile(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);

// Fills what process `pid` writes its descriptor `fd` to (a terminal, pipe
// or socket, as its reader sees it) until it takes no more, and returns the
// bytes that took: the program's next write there waits, as it would for a
// caller who reads nothing. 0 when the descriptor cannot be opened anew.
size_t FillOutput(pid_t pid, int fd = 1);

// Whether `pid` has ended (a zombie or gone), without reaping it.
bool Ended(pid_t pid);

// The process's peak resident set (VmHWM) and resident set now (VmRSS), kB;
// -1 when it cannot be read.
long PeakRssKb(pid_t pid);
long RssKb(pid_t pid);

// Runs argv (no shell) and returns its exit code and standard output.
std::pair<int, std::string> RunCommand(const std::vector<std::string>& argv);

struct SessionOptions {
    std::vector<std::string> argv;                         // program and arguments
    std::vector<std::pair<std::string, std::string>> env;  // set (empty value = unset)
    std::string cwd;                                       // empty: the test's cwd
    int columns = 80;
    int rows = 25;
    // Pseudo-terminal only: false gives it no window size (0x0, as a
    // serial line or a relay that was not told one); the terminal that
    // answers is columns x rows all the same.
    bool windowSize = true;
    // Pseudo-terminal only: the terminal answers cursor-position requests
    // (ESC [ 6 n) as one of `columns` x `rows` does, its cursor starting at
    // this 1-based row;column and followed through what the program writes
    // (PtyCursor). 0 = do not answer.
    int cursorRow = 0;
    int cursorColumn = 0;
    // A CP437 terminal: every byte of a UTF-8 character takes a column.
    bool cp437 = false;
    // A terminal with scroll regions (a VT); without, DECSTBM is ignored, as
    // on ANSI.SYS and the strict ANSI-BBS model the tests check output on.
    bool scrollRegion = false;
    // The answers come this much later (a slow line); 0: at once.
    int answerDelayMs = 0;
    // Each answer's row reads this instead (a terminal that reports a bad
    // row); -1: the cursor's own.
    int answerRow = -1;
    // The program's file-creation mask; -1 leaves the test's own.
    int umask = -1;
    // Pseudo-terminal only: descriptors of the test's left open in the
    // program, each {the test's descriptor, the number the program has it as}
    // (a BBS's own socket that a door inherits).
    std::vector<std::pair<int, int>> passFds;
};

// A terminal's cursor, followed through the bytes written to it far
// enough to answer cursor-position requests as the terminal would: text
// (with the pending wrap at the right edge), CR, LF, BS, TAB, cursor
// moves (CUP, HVP, CUU/CUD/CUF/CUB, CHA, VPA, CNL, CPL) clamped to the
// screen, save and restore (CSI s/u, ESC 7/8), and the scroll region
// (DECSTBM homes the cursor; LF on its bottom row stays there) where the
// terminal has one.
class PtyCursor {
public:
    PtyCursor(int columns, int rows, int row, int column, bool cp437, bool scrollRegion = true)
        : columns_(columns),
          rows_(rows),
          row_(row),
          column_(column),
          cp437_(cp437),
          regions_(scrollRegion),
          bottom_(rows) {}
    // Follows one byte; true when it ended a request ESC [ 6 n.
    bool Feed(unsigned char b);
    int row() const { return row_; }
    int column() const { return column_; }

private:
    void Text();
    void LineFeed();
    void Csi(unsigned char final);
    int Param(int i, int fallback) const;
    void MoveTo(int row, int column);

    int columns_, rows_;
    int row_, column_;
    bool cp437_;
    bool regions_;
    bool wrap_ = false;  // the last column was written: the next text wraps
    int savedRow_ = 1, savedColumn_ = 1;
    int top_ = 1, bottom_;
    enum class State { Text, Esc, EscSkip, Csi } state_ = State::Text;
    bool privateCsi_ = false;
    int params_[8] = {};
    int paramCount_ = 0;
};

// Exit status as a shell reports it: the code, or 128 + signal number.
constexpr int kTimedOut = -1;

class PtySession {
public:
    explicit PtySession(const SessionOptions& options);
    ~PtySession();  // kills whatever is still running
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void Send(std::string_view bytes);
    // Reads output until it contains needle (after byte offset `from`).
    bool WaitFor(std::string_view needle, int timeoutMs = 5000, size_t from = 0);
    // Reads whatever arrives within the time.
    void Drain(int timeoutMs = 100);
    const std::string& Output() const { return output_; }
    // Waits for the program to end; reads all its output meanwhile.
    int WaitExit(int timeoutMs = 5000);
    void Signal(int sig);
    void CloseTerminal();  // the caller hangs up: the master side closes
    pid_t pid() const { return pid_; }

private:
    bool ReadSome(int timeoutMs);
    void AnswerQueries();
    void SendDueAnswers();

    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = kTimedOut;
    bool exited_ = false;
    size_t answered_ = 0;  // output followed by the cursor so far
    bool answers_ = false;
    int answerDelayMs_ = 0;
    int answerRow_ = -1;
    PtyCursor cursor_;
    std::vector<std::pair<long, std::string>> due_;  // late answers: when, what
    std::string output_;
};

class TmuxSession {
public:
    explicit TmuxSession(const SessionOptions& options);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    void SendText(std::string_view text);      // literal UTF-8 text
    void SendKey(const std::string& keyName);  // tmux key name: Enter, Escape, Up, F1, C-c
    void SendHex(std::string_view bytes);      // raw bytes, whatever they are

    std::vector<std::string> ScreenLines();  // as rendered, one string per row
    std::string Screen();                    // rows joined with '\n'
    std::string ScreenWithAttributes();      // with SGR sequences (capture-pane -e)
    std::pair<int, int> Cursor();            // 0-based column, row
    bool WaitForScreen(std::string_view needle, int timeoutMs = 5000);
    bool Dead();
    int WaitExit(int timeoutMs = 5000);  // the program's exit status (128 + signal)
    pid_t PanePid();                     // the shell behind the program; leads its process group

private:
    std::string Tmux(std::vector<std::string> args);
    std::string socket_;
    std::string dir_;
};

}  // namespace testsupport
