// list, show and export: the applications in applys.txt for the sysop, in
// UTF-8, each with the date, time and node of its run from the launcher's
// log. Read only, without the append lock, except for one look at a tail
// that is not a whole block: a door may be writing it right then.
#include "tools/records/applications.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "tools/common/cli.h"
#ifndef _WIN32
#include "tools/launcher/run.h"
#endif
#include "tools/records/applys_file.h"
#include "tools/records/applys_reader.h"

namespace records {
namespace {

enum class Output { List, Show, Csv, Json };

struct Request {
    Output output = Output::List;
    std::string configOption;
    std::string file;
    std::string log;
    bool logGiven = false;
    std::string which;  // show: N or HANDLE
};

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool SameHandle(const std::string& cp437, const std::string& typed) {
    const std::string a = Cp437ToUtf8(cp437);
    if (a.size() != typed.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(typed[i])) return false;
    }
    return true;
}

class Printer {
public:
    Printer(const Request& request, const std::unordered_map<uint32_t, RunLogEntry>& log)
        : request_(request), log_(log) {}

    void Start() {
        if (request_.output == Output::Csv) {
            fputs("number,offset,date,time,node", stdout);
            for (const char* key : kApplyKeys) printf(",%s", key);
            fputs("\r\n", stdout);
        } else if (request_.output == Output::Json) {
            fputs("[", stdout);
        }
    }

    void Block(const ApplyBlock& b) {
        ++number_;
        const auto found = log_.find(static_cast<uint32_t>(b.offset));
        const RunLogEntry* when = found == log_.end() ? nullptr : &found->second;
        std::string answers[kApplyFields];
        for (int i = 0; i < kApplyFields; ++i) answers[i] = Cp437ToUtf8(b.answers[i]);
        const std::string node = when != nullptr && when->node > 0 ? std::to_string(when->node) : "";
        switch (request_.output) {
        case Output::List: {
            const std::string at = when != nullptr ? when->date + " " + when->time : "-";
            printf("%4lu  %-19s  %-8s  %s | %s | %s | %s\n", number_, at.c_str(),
                   node.empty() ? "-" : ("node " + node).c_str(), answers[0].c_str(), answers[1].c_str(),
                   answers[2].c_str(), answers[3].c_str());
            break;
        }
        case Output::Show: {
            const bool byNumber = AllDigits(request_.which);
            if (byNumber ? std::to_string(number_) != request_.which : !SameHandle(b.answers[0], request_.which))
                return;
            if (shown_++ > 0) fputs("\n", stdout);
            printf("Application %lu, %lu bytes at byte %lu", number_, static_cast<unsigned long>(b.length),
                   static_cast<unsigned long>(b.offset));
            if (when != nullptr) printf(", saved in the run of %s %s", when->date.c_str(), when->time.c_str());
            if (!node.empty()) printf(" on node %s", node.c_str());
            fputs("\n", stdout);
            for (int i = 0; i < kApplyFields; ++i) printf("%s\n%s\n", kApplyLabels[i], answers[i].c_str());
            break;
        }
        case Output::Csv: {
            printf("%lu,%lu,%s,%s,%s", number_, static_cast<unsigned long>(b.offset),
                   when != nullptr ? when->date.c_str() : "", when != nullptr ? when->time.c_str() : "", node.c_str());
            for (const std::string& a : answers) printf(",%s", CsvField(a).c_str());
            fputs("\r\n", stdout);
            break;
        }
        case Output::Json: {
            printf("%s\n  {\"number\": %lu, \"offset\": %lu, \"date\": %s, \"time\": %s, \"node\": %s",
                   number_ > 1 ? "," : "", number_, static_cast<unsigned long>(b.offset),
                   when != nullptr ? JsonString(when->date).c_str() : "null",
                   when != nullptr ? JsonString(when->time).c_str() : "null", node.empty() ? "null" : node.c_str());
            for (int i = 0; i < kApplyFields; ++i)
                printf(", \"%s\": %s", kApplyKeys[i], JsonString(answers[i]).c_str());
            fputs("}", stdout);
            break;
        }
        }
    }

    void Finish() {
        if (request_.output == Output::Json) fputs(number_ > 0 ? "\n]\n" : "]\n", stdout);
    }

    unsigned long shown() const { return shown_; }
    unsigned long count() const { return number_; }

private:
    const Request& request_;
    const std::unordered_map<uint32_t, RunLogEntry>& log_;
    unsigned long number_ = 0;
    unsigned long shown_ = 0;
};

int Read(const Request& request) {
    std::string file = request.file;
    std::string logPath = request.log;
#ifdef _WIN32
    // The Windows launcher's configuration is its own program's: the file
    // and the log are named.
    if (!request.configOption.empty()) return UsageError("-c: not on Windows; name FILE and --log LOG");
    if (file.empty()) return UsageError("FILE: needed on Windows (the applys.txt to read)");
#else
    if (file.empty() || !request.logGiven) {
        std::string defaultFile, defaultLog;
        if (!LauncherDataFiles(request.configOption, defaultFile, defaultLog)) return kExitBadInput;
        if (file.empty()) file = defaultFile;
        if (!request.logGiven) logPath = defaultLog;
    }
#endif
    std::unordered_map<uint32_t, RunLogEntry> log;
    std::string error;
    if (!logPath.empty() && !LoadRunLog(logPath, log, error)) Complain(error);

    std::string why;
    const int fd = OpenApplys(file, why);
    if (fd < 0) {
        Complain("cannot read " + file + ": " + why);
        return kExitBadInput;
    }
    Printer printer(request, log);
    ApplysScan scan;
    scan.onBlock = [&](const ApplyBlock& b) { printer.Block(b); };
    scan.onBad = [&](const BadStretch& bad) { Complain(DescribeBadStretch(file, bad)); };
    printer.Start();
    bool read = ScanApplys(fd, 0, scan);
    if (read && scan.tail.length > 0) {
        // A door may be writing the tail now: read it once more, under the
        // lock when it can be had, and report what still is not whole.
        const uint64_t from = scan.tail.offset;
        const bool locked = ShareAppendLock(fd);
        read = ScanApplys(fd, from, scan);
        if (locked) ReleaseAppendLock(fd);
        if (read && scan.tail.length > 0) Complain(DescribeBadStretch(file, scan.tail));
    }
    CloseApplys(fd);
    printer.Finish();
    fflush(stdout);
    if (!read) {
        Complain("cannot read " + file + ": " + scan.error);
        return kExitBadInput;
    }
    if (request.output == Output::Show && printer.shown() == 0) {
        // Say how many there are, so the sysop knows where to look.
        const unsigned long n = printer.count();
        Complain(file + ": no application " + request.which + " (" + (n == 0 ? "none" : std::to_string(n)) +
                 " in the file" + (n == 0 ? ")" : ": list shows them)"));
        return kExitBadInput;
    }
    return 0;
}

}  // namespace

int Applications(const std::string& command, int argc, char** argv) {
    Request request;
    std::vector<std::string> positional;
    if (command == "show") request.output = Output::Show;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-c" || a == "--log") {
            if (i + 1 >= argc) return UsageError(a + ": needs a value");
            (a == "-c" ? request.configOption : request.log) = argv[++i];
            if (a == "--log") request.logGiven = true;
        } else if (command == "export" && (a == "--csv" || a == "--json")) {
            request.output = a == "--csv" ? Output::Csv : Output::Json;
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError(a + ": unknown option");
        } else {
            positional.push_back(a);
        }
    }
    if (command == "export" && request.output == Output::List) return UsageError("export: needs --csv or --json");
    if (command == "show") {
        if (positional.empty() || positional.size() > 2) return UsageError("show: needs N or HANDLE [FILE]");
        request.which = positional[0];
        positional.erase(positional.begin());
    }
    if (positional.size() > 1) return UsageError(command + ": takes one FILE");
    if (!positional.empty()) request.file = positional[0];
    return Read(request);
}

}  // namespace records
