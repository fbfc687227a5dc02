// make install lays out the programs, the launcher and the manual pages, and
// every manual page renders without a warning.
#include <gtest/gtest.h>

#include <ctype.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/session.h"
#include "tests/tools/runner.h"

using namespace testsupport;
using namespace toolstest;

namespace {

const char* const kPages[] = {"applydoor.1", "applylocal.1", "applydoor-records.1", "applydoor-run.1"};

bool Executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

}  // namespace

TEST(Install, LaysOutProgramsLauncherAndPages) {
    TempDir dest;
    RunOptions opts;
    opts.env.push_back({"DESTDIR", dest.path()});
    const Result r = RunTool({"cmake", "--install", BuildDir(), "--prefix", "/usr"}, opts);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const char* program : {"applydoor", "applylocal", "applydoor-records", "applydoor-run"})
        EXPECT_TRUE(Executable(dest / "usr/bin/" + program)) << program;
    for (const char* page : {"applydoor.1", "applylocal.1", "applydoor-records.1"})
        EXPECT_EQ(ReadFile(dest / "usr/share/man/man1/" + page), ReadFile(SourceDir() + "/man/" + page)) << page;

    // The installed launcher finds the installed tool beside it.
    const Result usage = RunTool({dest / "usr/bin/applydoor-run"});
    EXPECT_EQ(usage.code, 2);
    EXPECT_NE(usage.err.find("applydoor-run: command line: expected DROPFILE [NODE]"), std::string::npos) << usage.err;

    // Its page names the default configuration the launcher uses, which
    // follows the prefix the build was configured with (make's default
    // /usr/local: not the source page's /usr path); the rest of the page is
    // the source's.
    const Result help = RunTool({dest / "usr/bin/applydoor-run", "--help"});
    ASSERT_EQ(help.code, 0) << help.err;
    const std::string lead = "else $APPLY_RUN_CONFIG, else\n";
    const size_t at = help.out.find(lead);
    ASSERT_NE(at, std::string::npos) << help.out;
    const size_t from = help.out.find_first_not_of(' ', at + lead.size());
    const std::string config = help.out.substr(from, help.out.find(')', from) - from);
    ASSERT_EQ(config.rfind('/', 0), 0u) << help.out;
    const std::string sourceDefault = ".ds Cf /var/lib/applydoor/applydoor.conf\n";
    std::string expected = ReadFile(SourceDir() + "/man/applydoor-run.1");
    const size_t line = expected.find(sourceDefault);
    ASSERT_NE(line, std::string::npos);
    expected.replace(line, sourceDefault.size(), ".ds Cf " + config + "\n");
    EXPECT_EQ(ReadFile(dest / "usr/share/man/man1/applydoor-run.1"), expected);
}

TEST(ManualPages, RenderWithoutWarnings) {
    for (const char* page : kPages) {
        SCOPED_TRACE(page);
        RunOptions opts;
        opts.env.push_back({"MANWIDTH", "80"});
        const Result r = RunTool({"man", "--warnings", "-l", SourceDir() + "/man/" + page}, opts);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("EXIT STATUS"), std::string::npos);
    }
}

// Every APPLY_* setting the programs read is in the door's manual page and
// in a row of the README's settings table.
TEST(ManualPages, NameEverySettingTheProgramsRead) {
    std::set<std::string> names;
    for (const char* dir : {"platform", "doorkit", "form", "videoprobe", "programs", "tools"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(SourceDir() + "/" + dir)) {
            const std::string ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            const std::string text = ReadFile(entry.path());
            // String literals "APPLY_..." (a bare prefix such as "APPLY_" is no setting).
            for (size_t at = text.find("\"APPLY_"); at != std::string::npos; at = text.find("\"APPLY_", at + 1)) {
                size_t end = at + 7;
                while (end < text.size() && (isupper(static_cast<unsigned char>(text[end])) ||
                                             isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_'))
                    ++end;
                if (end < text.size() && text[end] == '"' && text[end - 1] != '_')
                    names.insert(text.substr(at + 1, end - at - 1));
            }
        }
    ASSERT_TRUE(names.count("APPLY_FOSSIL")) << "the source scan found nothing";

    RunOptions opts;
    opts.env.push_back({"MANWIDTH", "200"});
    const Result page = RunTool({"man", "-l", SourceDir() + "/man/applydoor.1"}, opts);
    ASSERT_EQ(page.code, 0) << page.err;
    std::string table;
    std::istringstream readme(ReadFile(SourceDir() + "/README.md"));
    for (std::string line; std::getline(readme, line);)
        if (line.rfind("|", 0) == 0) table += line + "\n";
    for (const std::string& name : names) {
        EXPECT_NE(page.out.find(name), std::string::npos) << name << " is not in applydoor(1)";
        EXPECT_NE(table.find("`" + name + "`"), std::string::npos) << name << " is not in the README's table";
    }
}

namespace {

// A manual page as man renders it, on one line per paragraph: whitespace
// runs are one blank, so a text is found wherever the page broke it.
std::string RenderedSection(const std::string& page, const std::string& section) {
    RunOptions opts;
    opts.env = {{"MANWIDTH", "2000"}, {"LC_ALL", "C"}};
    const Result r = RunTool({"man", "-l", SourceDir() + "/man/" + page}, opts);
    EXPECT_EQ(r.code, 0) << r.err;
    std::string text;
    bool in = false;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ') in = line == section;
        else if (in) text += line + " ";
    }
    std::string flat;
    for (char c : text)
        if (!isspace(static_cast<unsigned char>(c)) || (!flat.empty() && flat.back() != ' '))
            flat += isspace(c) ? ' ' : c;
    return flat;
}

// The string literals of each call of `function` in `text` (the calls'
// parentheses matched, literals skipped over), unescaped.
std::vector<std::vector<std::string>> CallLiterals(const std::string& text, const std::string& function) {
    std::vector<std::vector<std::string>> calls;
    for (size_t at = text.find(function + "("); at != std::string::npos; at = text.find(function + "(", at + 1)) {
        if (at > 0 && (isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        std::vector<std::string> literals;
        int depth = 0;
        for (size_t i = at + function.size(); i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\'') {
                i += text[i + 1] == '\\' ? 3 : 2;
            } else if (c == '"') {
                std::string literal;
                for (++i; text[i] != '"'; ++i) literal += text[i] == '\\' ? text[++i] : text[i];
                literals.push_back(literal);
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                break;
            }
        }
        calls.push_back(literals);
    }
    return calls;
}

// A fragment of a message as the page can hold it: without the blanks and
// punctuation it meets the message's values with; empty when too short to
// say anything.
std::string Fragment(std::string s) {
    const char* edge = " :;,()\"";
    s.erase(0, s.find_first_not_of(edge) == std::string::npos ? s.size() : s.find_first_not_of(edge));
    s.erase(s.find_last_not_of(edge) + 1);
    return s.size() < 4 ? "" : s;
}

}  // namespace

// Every refusal the programs and the launcher can write is listed in the
// DIAGNOSTICS of their manual pages: each fixed piece of text of each
// message, as the sources hold it.
TEST(ManualPages, ListEveryRefusal) {
    const std::string door = RenderedSection("applydoor.1", "DIAGNOSTICS");
    const std::string tools =
        RenderedSection("applydoor-run.1", "DIAGNOSTICS") + RenderedSection("applydoor-records.1", "DIAGNOSTICS");
    ASSERT_FALSE(door.empty());
    ASSERT_FALSE(tools.empty());
    int pieces = 0;
    // The launcher, the records tool, what they share and the drop-file reader.
    for (const char* dir : {"tools/common", "tools/launcher", "tools/records", "dropfile"})
        for (const auto& entry : std::filesystem::directory_iterator(SourceDir() + "/" + dir)) {
            if (entry.path().extension() != ".cpp") continue;
            const std::string text = ReadFile(entry.path());
            std::vector<std::string> found;
            for (const char* f : {"Complain", "UsageError", "fail"})
                for (const auto& call : CallLiterals(text, f)) found.insert(found.end(), call.begin(), call.end());
            // A drop file's field: what it takes is the last text argument.
            for (const char* f : {"Bad", "Choice"})
                for (const auto& call : CallLiterals(text, f))
                    if (!call.empty()) found.push_back(call.back());
            // Messages built into an error text first.
            for (const char* var : {"error = ", "error_ = "})
                for (size_t at = text.find(var); at != std::string::npos; at = text.find(var, at + 1)) {
                    const size_t end = text.find(";\n", at);
                    const auto statement = CallLiterals("error(" + text.substr(at, end - at) + ")", "error");
                    found.insert(found.end(), statement[0].begin(), statement[0].end());
                }
            for (const std::string& literal : found) {
                const std::string piece = Fragment(literal);
                if (piece.empty()) continue;
                ++pieces;
                EXPECT_NE(tools.find(piece), std::string::npos)
                    << "\"" << piece << "\" (" << entry.path().filename().string() << ") is not in the DIAGNOSTICS";
            }
        }
    for (const char* dir : {"platform", "doorkit"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(SourceDir() + "/" + dir)) {
            if (entry.path().extension() != ".cpp") continue;
            const std::string text = ReadFile(entry.path());
            for (const char* f : {"RefuseSetting", "Refuse"})
                for (const auto& call : CallLiterals(text, f)) {
                    if (call.size() < 2) continue;  // the setting's name and what it takes
                    ++pieces;
                    EXPECT_NE(door.find(call[0] + "=value: " + call.back()), std::string::npos)
                        << call[0] << ": " << call.back() << " is not in applydoor(1)'s DIAGNOSTICS";
                }
        }
    EXPECT_GT(pieces, 50) << "the source scan found too little";
}
