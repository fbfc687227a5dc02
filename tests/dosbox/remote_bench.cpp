// The mirror's figures in DOSBox, for `make bench`: APPLYDOR.EXE with
// APPLY_REMOTE=fossil on COM1 at 38400 bps (DOSBox times the line by the
// divisor the driver set), a caller on a TCP connection answering the
// reference session, its terminal one that never answers the door's query
// at start, or one that answers it with or without a scroll region.
//   - bytes sent to the caller against the visible-text floor: the form's
//     lines (title, logo, credits, the blank line, eight prompts, eight
//     answers, the two closing lines) plus CR LF each;
//   - the time from the caller's first byte (the call answered) until the
//     first prompt has reached the caller, which includes DOS loading the
//     door and its start-up.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/console/bbs_term.h"
#include "tests/support/dosbox.h"
#include "tests/support/reference_form.h"
#include "tests/support/session.h"

using testsupport::DosBox;
using testsupport::kAnswers;
using testsupport::kPrompts;
using testsupport::LineClient;

namespace {

// The form's own lines, by length: title, five logo lines, credits, the
// line holding one space, the eight prompts, the two closing lines.
constexpr int kFormLines[] = {55, 68, 74, 74, 74, 74, 47, 1, 9, 9, 9, 9, 9, 9, 46, 9, 44, 14};

}  // namespace

int main() {
    const std::string missing = testsupport::DosToolsMissing();
    if (!missing.empty()) {
        std::fprintf(stderr, "bench_remote: %s\n", missing.c_str());
        return 1;
    }
    testsupport::TempDir records;
    const std::vector<std::string> settings = {
        "dropFileDir=C:\\BBS", "captureDir=C:\\BBS", "fossilPort=1",  "modemSpeed=38400", "parity=N",
        "dataBits=8",          "stopBits=1",         "barColor=15",   "barBackground=1",  "callerName=Ana Torres",
        "timeAllowed=3600",    "statusBarOn=1",      "emulation=ANS", "localSession=0",   "connectBaud=38400"};
    if (testsupport::WriteRecordsWith(records.path(), "1", settings).first != 0) {
        std::fprintf(stderr, "bench_remote: applydoor-records failed\n");
        return 1;
    }
    long floor = 0;
    for (int n : kFormLines) floor += n + 2;
    for (const char* answer : kAnswers) floor += static_cast<long>(std::string(answer).size()) + 2;
    // The caller's terminal: one that never answers the door's query, and
    // ones that answer it with or without a scroll region.
    const struct {
        const char* name;
        bool answers, region;
    } terminals[] = {{"never answers", false, false}, {"region", true, true}, {"neither", true, false}};
    for (const auto& terminal : terminals) {
        DosBox box;
        for (const char* name : {"CONFIG.1", "HVDOOR.1"})
            box.Put(std::string("BBS/") + name, testsupport::ReadFile(records / name));
        box.Install(testsupport::BuildDir() + "/dos/APPLYDOR.EXE");
        box.SetEnv("SYSTEM", "C:\\BBS\\");
        box.SetEnv("APPLY_REMOTE", "fossil");
        box.UseSerialLine();
        box.RunBefore("D:\\ANSWER.COM");
        box.SetKeysMayRunOut(false);
        box.SetTimeoutMs(60000);
        box.Start("C:\\APPLYDOR.EXE", "1");
        LineClient caller(box.LinePort());
        const auto answered = std::chrono::steady_clock::now();
        caller.Send("\r");
        if (terminal.answers) {
            BbsTerm term(80, 25, false);
            term.region = terminal.region;
            if (AnswerStartupQuery(caller, term, 30000) == 0) {
                std::fprintf(stderr, "bench_remote: no terminal query\n");
                return 1;
            }
        }
        if (!caller.WaitFor(kPrompts[0], 30000)) {
            std::fprintf(stderr, "bench_remote: no first prompt\n");
            return 1;
        }
        const double firstPromptMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - answered).count();
        size_t from = 0;
        const int missed = testsupport::AnswerForm(caller, 30000, "\r", from);
        if (missed >= 0) {
            std::fprintf(stderr, "bench_remote: no prompt %d\n", missed + 1);
            return 1;
        }
        caller.WaitFor("Velmo Staff.", 30000, from);
        const testsupport::DosRun run = box.Finish();
        caller.Drain(300);
        if (!run.finished || run.exitCode != 0) {
            std::fprintf(stderr, "bench_remote: the door did not end normally\n%s", run.Describe().c_str());
            return 1;
        }
        const long sent = static_cast<long>(caller.Received().size());
        std::printf("remote caller (ansi-bbs, 23 rows), terminal %-13s sent %ld bytes, floor %ld, ratio %.3f\n",
                    terminal.name, sent, floor, static_cast<double>(sent) / static_cast<double>(floor));
        std::printf(
            "remote caller at 38400 bps in DOSBox, terminal %-13s first prompt %.0f ms after the call was "
            "answered\n",
            terminal.name, firstPromptMs);
    }
    return 0;
}
