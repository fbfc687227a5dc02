#include "session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

long NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kTimedOut;
}

std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

void ApplyEnv(const std::vector<std::pair<std::string, std::string>>& env) {
    for (const auto& [name, value] : env) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
    }
}

}  // namespace

size_t FillOutput(pid_t pid, int fd) {
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const int out = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (out < 0) return 0;
    // The reader of a relayed terminal takes bytes on for a while: full is
    // when nothing more has gone in for a moment.
    // Writes get smaller as they stop fitting, down to a byte: a terminal's
    // buffer is kept in chunks, and a short write may fit the last one.
    static const char kBlock[4096] = {};
    size_t total = 0, size = sizeof kBlock;
    long quietSince = NowMs();
    while (size > 1 || NowMs() - quietSince < 200) {
        const ssize_t n = write(out, kBlock, size);
        if (n > 0) {
            total += static_cast<size_t>(n);
            quietSince = NowMs();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        } else if (size > 1 && NowMs() - quietSince >= 20) {
            size /= 2;
            quietSince = NowMs();
        } else {
            pollfd p{out, POLLOUT, 0};
            poll(&p, 1, 5);
        }
    }
    close(out);
    return total;
}

bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close == std::string::npos || line.compare(close + 1, 3, " Z ") == 0 ||
           line.compare(close + 1, 3, " X ") == 0;
}

namespace {

long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return atol(line.c_str() + field.size() + 1);
    return -1;
}

}  // namespace

long PeakRssKb(pid_t pid) { return StatusKb(pid, "VmHWM"); }
long RssKb(pid_t pid) { return StatusKb(pid, "VmRSS"); }

std::pair<int, std::string> RunCommand(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    // Read until the program has ended and the pipe is empty. A program may
    // leave a daemon holding the pipe open (tmux starts its server so), so
    // end of file is not waited for.
    std::string out;
    char buf[4096];
    int status = 0;
    bool ended = false;
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        poll(&p, 1, ended ? 0 : 20);
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (ended || n == 0) {
            if (!ended) waitpid(pid, &status, 0);
            break;
        }
        if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
    }
    close(fds[0]);
    return {DecodeStatus(status), out};
}

// As a BBS starts a door: every signal at its default disposition and none
// blocked, whatever the test runner inherited (an ignored SIGXFSZ or SIGHUP
// would hide what the program does about them).
static void DefaultSignals() {
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);  // some cannot be set: no matter
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// ---------------------------------------------------------------------------

bool PtyCursor::Feed(unsigned char b) {
    switch (state_) {
    case State::Esc:
        state_ = State::Text;
        if (b == '[') {
            state_ = State::Csi;
            privateCsi_ = false;
            paramCount_ = 0;
            params_[0] = 0;
        } else if (b == '7') {
            savedRow_ = row_;
            savedColumn_ = column_;
        } else if (b == '8') {
            MoveTo(savedRow_, savedColumn_);
        } else if (b == '(' || b == ')' || b == '#') {
            state_ = State::EscSkip;
        }
        return false;
    case State::EscSkip: state_ = State::Text; return false;
    case State::Csi:
        if (b >= '0' && b <= '9') {
            if (paramCount_ == 0) paramCount_ = 1;
            int& p = params_[paramCount_ - 1];
            if (p < 100000) p = p * 10 + (b - '0');
        } else if (b == ';') {
            if (paramCount_ == 0) paramCount_ = 1;
            if (paramCount_ < 8) params_[paramCount_++] = 0;
        } else if (b >= 0x3c && b <= 0x3f) {
            privateCsi_ = true;
        } else if (b >= 0x40 && b <= 0x7e) {
            state_ = State::Text;
            if (privateCsi_) return false;
            if (b == 'n' && Param(0, 0) == 6) return true;
            Csi(b);
        }
        return false;
    case State::Text: break;
    }
    switch (b) {
    case 0x1b: state_ = State::Esc; break;
    case '\r':
        column_ = 1;
        wrap_ = false;
        break;
    case '\n':
    case 0x0b:
    case 0x0c: LineFeed(); break;
    case '\b':
        if (column_ > 1) --column_;
        wrap_ = false;
        break;
    case '\t': MoveTo(row_, std::min(columns_, (column_ - 1) / 8 * 8 + 9)); break;
    default:
        if (b < 0x20 || b == 0x7f) break;
        if (!cp437_ && b >= 0x80 && b < 0xc0) break;  // a UTF-8 continuation byte
        Text();
    }
    return false;
}

void PtyCursor::Text() {
    if (wrap_) {
        column_ = 1;
        LineFeed();
    }
    if (column_ < columns_) ++column_;
    else wrap_ = true;
}

void PtyCursor::LineFeed() {
    wrap_ = false;
    if (row_ != bottom_ && row_ < rows_) ++row_;
}

int PtyCursor::Param(int i, int fallback) const { return i < paramCount_ && params_[i] != 0 ? params_[i] : fallback; }

void PtyCursor::MoveTo(int row, int column) {
    row_ = std::clamp(row, 1, std::max(rows_, 1));
    column_ = std::clamp(column, 1, std::max(columns_, 1));
    wrap_ = false;
}

void PtyCursor::Csi(unsigned char final) {
    const int n = Param(0, 1);
    switch (final) {
    case 'H':
    case 'f': MoveTo(Param(0, 1), Param(1, 1)); break;
    case 'A': MoveTo(row_ >= top_ ? std::max(row_ - n, top_) : row_ - n, column_); break;
    case 'B':
    case 'e': MoveTo(row_ <= bottom_ ? std::min(row_ + n, bottom_) : row_ + n, column_); break;
    case 'C':
    case 'a': MoveTo(row_, column_ + n); break;
    case 'D': MoveTo(row_, column_ - n); break;
    case 'E': MoveTo(row_ + n, 1); break;
    case 'F': MoveTo(row_ - n, 1); break;
    case 'G':
    case '`': MoveTo(row_, n); break;
    case 'd': MoveTo(n, column_); break;
    case 's':
        savedRow_ = row_;
        savedColumn_ = column_;
        break;
    case 'u': MoveTo(savedRow_, savedColumn_); break;
    case 'r': {
        const int top = Param(0, 1), bottom = std::min(Param(1, rows_), rows_);
        if (!regions_ || top >= bottom) break;  // not a region: ignored
        top_ = top;
        bottom_ = bottom;
        MoveTo(1, 1);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------------------

PtySession::PtySession(const SessionOptions& options)
    : answers_(options.cursorRow != 0),
      answerDelayMs_(options.answerDelayMs),
      answerRow_(options.answerRow),
      cursor_(options.columns, options.rows, options.cursorRow, options.cursorColumn, options.cp437,
              options.scrollRegion) {
    winsize ws{};
    if (options.windowSize) {
        ws.ws_col = static_cast<unsigned short>(options.columns);
        ws.ws_row = static_cast<unsigned short>(options.rows);
    }
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        DefaultSignals();
        // The program gets the terminal and the descriptors it is passed,
        // as from a BBS: nothing the test holds open leaks into it.
        for (int fd = 3; fd < 1024; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
        for (const auto& [from, as] : options.passFds) {
            if (from == as) fcntl(as, F_SETFD, 0);
            else dup2(from, as);  // dup2 leaves close-on-exec off
        }
        ApplyEnv(options.env);
        if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : options.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) close(master_);
}

void PtySession::Send(std::string_view bytes) {
    size_t done = 0;
    long deadline = NowMs() + 5000;
    while (done < bytes.size() && NowMs() < deadline) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            ReadSome(10);  // let the program drain its input
        }
    }
}

bool PtySession::ReadSome(int timeoutMs) {
    if (master_ < 0) return false;
    SendDueAnswers();
    if (!due_.empty()) timeoutMs = static_cast<int>(std::clamp(due_.front().first - NowMs(), 0L, long{timeoutMs}));
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    SendDueAnswers();
    if (r <= 0) return false;
    char buf[8192];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
        output_.append(buf, static_cast<size_t>(n));
        AnswerQueries();
        return true;
    }
    if (n == 0 || (n < 0 && errno == EIO)) {
        // The slave side is closed by everything: the program is gone.
        close(master_);
        master_ = -1;
    }
    return false;
}

void PtySession::AnswerQueries() {
    if (!answers_) return;
    for (; answered_ < output_.size(); ++answered_) {
        if (!cursor_.Feed(static_cast<unsigned char>(output_[answered_]))) continue;
        const int row = answerRow_ >= 0 ? answerRow_ : cursor_.row();
        std::string reply = "\x1b[" + std::to_string(row) + ";" + std::to_string(cursor_.column()) + "R";
        due_.emplace_back(NowMs() + answerDelayMs_, std::move(reply));
    }
    SendDueAnswers();
}

void PtySession::SendDueAnswers() {
    if (master_ < 0) return;
    const long now = NowMs();
    size_t sent = 0;
    while (sent < due_.size() && due_[sent].first <= now) {
        const std::string& reply = due_[sent].second;
        if (write(master_, reply.data(), reply.size()) < 0) break;
        ++sent;
    }
    due_.erase(due_.begin(), due_.begin() + static_cast<long>(sent));
}

bool PtySession::WaitFor(std::string_view needle, int timeoutMs, size_t from) {
    long deadline = NowMs() + timeoutMs;
    for (;;) {
        if (output_.size() >= from && output_.find(needle, from) != std::string::npos) return true;
        long left = deadline - NowMs();
        if (left <= 0 || master_ < 0) return output_.find(needle, from) != std::string::npos;
        ReadSome(static_cast<int>(std::min(left, 50L)));
    }
}

void PtySession::Drain(int timeoutMs) {
    long deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline && master_ >= 0) ReadSome(static_cast<int>(deadline - NowMs()));
}

int PtySession::WaitExit(int timeoutMs) {
    if (exited_) return status_;
    long deadline = NowMs() + timeoutMs;
    for (;;) {
        int status;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            status_ = DecodeStatus(status);
            // Collect what the program wrote before it ended.
            while (master_ >= 0 && ReadSome(20)) {
            }
            return status_;
        }
        if (NowMs() >= deadline) return kTimedOut;
        if (master_ >= 0) ReadSome(20);
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void PtySession::Signal(int sig) {
    if (!exited_) kill(pid_, sig);
}

void PtySession::CloseTerminal() {
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

// ---------------------------------------------------------------------------

TmuxSession::TmuxSession(const SessionOptions& options) {
    char pattern[] = "/tmp/apply-tmux-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    socket_ = dir_ + "/sock";
    WriteFile(dir_ + "/tmux.conf",
              "set -g remain-on-exit on\n"
              // No "Pane is dead" line: it would scroll the final screen.
              "set -g remain-on-exit-format ''\n"
              "set -g status off\n"
              "set -g escape-time 0\n"
              "set -g history-limit 0\n");
    std::string cmd;
    if (!options.cwd.empty()) cmd += "cd " + ShellQuote(options.cwd) + " && ";
    // tmux does not always learn a dead pane's exit status (seen under
    // load), so a shell behind the program writes it to a file.
    cmd += "env";
    // env takes its options (-u) before the first assignment.
    for (const auto& [name, value] : options.env)
        if (value.empty()) cmd += " -u " + ShellQuote(name);
    for (const auto& [name, value] : options.env)
        if (!value.empty()) cmd += " " + ShellQuote(name + "=" + value);
    for (const auto& a : options.argv) cmd += " " + ShellQuote(a);
    cmd += "; echo $? > " + ShellQuote(dir_ + "/status.tmp") + " && mv " + ShellQuote(dir_ + "/status.tmp") + " " +
           ShellQuote(dir_ + "/status");
    Tmux({"-f", dir_ + "/tmux.conf", "new-session", "-d", "-s", "t", "-x", std::to_string(options.columns), "-y",
          std::to_string(options.rows), cmd});
}

TmuxSession::~TmuxSession() {
    // The pane's shell leads the process group the program runs in.
    pid_t pid = PanePid();
    if (pid > 0 && !Dead()) kill(-pid, SIGKILL);
    Tmux({"kill-server"});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string TmuxSession::Tmux(std::vector<std::string> args) {
    std::vector<std::string> argv = {"tmux", "-u", "-S", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv).second;
}

void TmuxSession::SendText(std::string_view text) { Tmux({"send-keys", "-t", "t", "-l", std::string(text)}); }
void TmuxSession::SendKey(const std::string& keyName) { Tmux({"send-keys", "-t", "t", keyName}); }

void TmuxSession::SendHex(std::string_view bytes) {
    std::vector<std::string> args = {"send-keys", "-t", "t", "-H"};
    char hex[3];
    for (unsigned char c : bytes) {
        snprintf(hex, sizeof hex, "%02x", c);
        args.push_back(hex);
    }
    Tmux(args);
}

std::vector<std::string> TmuxSession::ScreenLines() {
    std::string s = Tmux({"capture-pane", "-p", "-N", "-t", "t"});
    std::vector<std::string> lines;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string TmuxSession::Screen() {
    std::string out;
    for (const auto& l : ScreenLines()) out += l + "\n";
    return out;
}

std::string TmuxSession::ScreenWithAttributes() { return Tmux({"capture-pane", "-p", "-e", "-N", "-t", "t"}); }

std::pair<int, int> TmuxSession::Cursor() {
    std::string s = Tmux({"display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}"});
    int x = -1, y = -1;
    std::istringstream(s) >> x >> y;
    return {x, y};
}

bool TmuxSession::WaitForScreen(std::string_view needle, int timeoutMs) {
    long deadline = NowMs() + timeoutMs;
    for (;;) {
        if (Screen().find(needle) != std::string::npos) return true;
        if (NowMs() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

bool TmuxSession::Dead() { return FileExists(dir_ + "/status"); }

int TmuxSession::WaitExit(int timeoutMs) {
    long deadline = NowMs() + timeoutMs;
    for (;;) {
        if (Dead()) return atoi(ReadFile(dir_ + "/status").c_str());
        if (NowMs() >= deadline) return kTimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

pid_t TmuxSession::PanePid() {
    std::string s = Tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"});
    return static_cast<pid_t>(atoi(s.c_str()));
}

}  // namespace testsupport
