// applydoor-records: writes the door's two drop-file records.
//   write   from readable settings (demo BBSes, tests)
//   bridge  from a standard drop file (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF)
//   run     the launcher: bridge, then exec the door in its data directory
//   list, show, export   the applications in applys.txt, for the sysop
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <string>
#include <vector>

#include "tools/common/atomic_write.h"
#include "tools/common/cli.h"
#include "tools/common/images.h"
#include "tools/launcher/bridge.h"
#ifndef _WIN32
#include "tools/launcher/run.h"
#endif
#include "tools/records/applications.h"
#include "tools/records/dump.h"

namespace records {
namespace {

void PrintHelp(FILE* out) {
    fputs(
        "Usage: applydoor-records write [-f FILE] [--caller-dir DIR2] DIR NODE [SETTING=VALUE]...\n"
        "       applydoor-records bridge [OPTIONS] DROPFILE DIR [NODE] [SETTING=VALUE]...\n",
        out);
#ifdef _WIN32
    fputs(
        "       applydoor-records dump DIR NODE\n"
        "       applydoor-records list [--log LOG] FILE\n"
        "       applydoor-records show [--log LOG] N|HANDLE FILE\n"
        "       applydoor-records export --csv|--json [--log LOG] FILE\n",
        out);
#else
    fputs(
        "       applydoor-records run [-c CONF] [--socket | --connect HOST:PORT [--telnet]] DROPFILE [NODE]\n"
        "       applydoor-records dump DIR NODE\n"
        "       applydoor-records list [-c CONF] [--log LOG] [FILE]\n"
        "       applydoor-records show [-c CONF] [--log LOG] N|HANDLE [FILE]\n"
        "       applydoor-records export --csv|--json [-c CONF] [--log LOG] [FILE]\n",
        out);
#endif
    fputs(
        "\n"
        "write: writes DIR/CONFIG.NODE (10000 bytes) and HVDOOR.NODE (1453 bytes, in DIR\n"
        "  or DIR2) from the settings given; every byte that no setting fills is zero.\n"
        "  -f FILE reads SETTING=VALUE lines ('#' starts a comment); settings on the\n"
        "  command line come after the file's and win.\n"
        "\n"
        "bridge: reads a standard drop file (DOOR.SYS, DOOR32.SYS, DORINFOn.DEF,\n"
        "  CHAIN.TXT, PCBOARD.SYS, CALLINFO.BBS, SFDOORS.DAT, DOORFILE.SR, TRIBBS.SYS or\n"
        "  EXITINFO.BBS, told apart by name in any case, or by --format) and writes\n"
        "  CONFIG.NODE and HVDOOR.NODE into DIR, which becomes dropFileDir and\n"
        "  captureDir. NODE defaults to the drop file's node. A directory as DROPFILE\n"
        "  stands for its newest drop file. A COM port the file names becomes\n"
        "  fossilPort and modemSpeed only when $APPLY_FOSSIL maps that port to a\n"
        "  device; otherwise the records describe a caller on the door's standard\n"
        "  input and output. Options:\n"
        "    --format NAME                     the drop file's format: door32, doorsys,\n"
        "                                      dorinfo, chain, pcboard, callinfo,\n"
        "                                      sfdoors, doorfile, tribbs or exitinfo\n"
        "    --no-status-bar                   statusBarOn=0 (the bar is on by default)\n"
        "    --bar-color N, --bar-background N, --bar-alert-color N\n"
        "                                      status bar colours (default 15, 1, 12)\n"
        "    -f FILE                           SETTING=VALUE lines applied last\n"
        "\n",
        out);
#ifndef _WIN32
    fprintf(out,
            "run: writes the records as bridge does into the node's directory, then runs\n"
            "  applydoor there (see applydoor-run(1)); on the caller's socket (a DOOR32.SYS\n"
            "  socket handle, required with --socket, or --connect to the BBS's server)\n"
            "  behind a relay. Configuration: -c CONF, else\n"
            "  $APPLY_RUN_CONFIG, else %s\n"
            "\n",
            DefaultRunConfig());
#endif
    fputs(
        "dump: every field of DIR/CONFIG.NODE and of the HVDOOR.NODE its dropFileDir\n"
        "  names, by name, with its value as the door reads it; a record shorter than\n"
        "  the door reads is refused.\n"
        "\n"
#ifdef _WIN32
        "list, show, export: the applications in FILE (applys.txt in the launcher's\n"
        "  data directory), in UTF-8, with the date, time and node of the run that\n"
        "  saved each from the launcher's log LOG, when given. list: one line\n"
#else
        "list, show, export: the applications in FILE (default: applys.txt in the\n"
        "  launcher's data directory), in UTF-8, with the date, time and node of the\n"
        "  run that saved each (from the launcher's log, or --log LOG). list: one line\n"
#endif
        "  each; show: the whole application, by number or handle; export: CSV (RFC\n"
        "  4180) or JSON. Text that is not a whole block is reported on stderr with\n"
        "  its byte offset; the file is only read.\n"
        "\n"
        "Settings (names in any case; texts may hold CP437 bytes as \\xNN):\n"
        "  name              record+offset  value              meaning\n",
        out);
    for (const SettingInfo& s : Settings()) {
        std::string kind;
        switch (s.kind) {
        case Kind::Text: kind = "text, up to " + std::to_string(s.room); break;
        case Kind::Byte: kind = "0-255"; break;
        case Kind::Flag: kind = "0/1 (or a byte)"; break;
        case Kind::Int32: kind = "32-bit number"; break;
        case Kind::Seconds: kind = "seconds or Nm"; break;
        case Kind::Real: kind = "real number"; break;
        case Kind::Char: kind = "one character"; break;
        }
        fprintf(out, "  %-17s %s+%-5u %-18s %s\n", s.name, s.target == Target::Config ? "CONFIG" : "HVDOOR", s.offset,
                kind.c_str(), s.help);
    }
    fputs(
        "\n"
        "Exit codes: 0 written; 1 bad drop file, setting or directory; 2 usage;\n"
        "3 the records could not be written (nothing is left half-written).\n",
        out);
}

int Write(int argc, char** argv) {
    std::vector<std::string> positional;
    std::vector<KeyValue> settings;
    std::string callerDir;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-f" || a == "--caller-dir") {
            if (i + 1 >= argc) return UsageError(a + ": needs a value");
            const std::string v = argv[++i];
            if (a == "--caller-dir") {
                callerDir = v;
            } else if (!ReadSettingsFile(v, settings)) {
                return kExitBadInput;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return UsageError(a + ": unknown option");
        } else if (a.find('=') != std::string::npos) {
            settings.push_back(SplitSetting(a));
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return UsageError("write: needs DIR and NODE");
    int node;
    if (!ParseNode(positional[1], node))
        return UsageError("NODE " + positional[1] + ": must be a number from 1 to 255");

    RecordImages images;
    if (!ApplySettings(images, settings)) return kExitBadInput;
    const std::string nodeText = std::to_string(node);
    const std::string& dir = positional[0];
    return WriteRecords(images, dir + "/CONFIG." + nodeText,
                        (callerDir.empty() ? dir : callerDir) + "/HVDOOR." + nodeText);
}

}  // namespace
}  // namespace records

int main(int argc, char** argv) {
    using namespace records;
#ifdef _WIN32
    // What it prints is the Linux tool's, byte for byte: no CR added.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    if (argc < 2) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    const std::string sub = argv[1];
    if (sub == "--help" || sub == "-h" || sub == "help") {
        PrintHelp(stdout);
        return 0;
    }
    if (sub == "write") return Write(argc - 2, argv + 2);
    if (sub == "bridge") return Bridge(argc - 2, argv + 2);
#ifdef _WIN32
    // The Windows launcher is a program of its own.
    if (sub == "run") return UsageError("run: on Windows the launcher is applydoor-run.exe");
#else
    if (sub == "run") return Run(argc - 2, argv + 2);
#endif
    if (sub == "dump") return Dump(argc - 2, argv + 2);
    if (sub == "list" || sub == "show" || sub == "export") return Applications(sub, argc - 2, argv + 2);
    return UsageError(sub + ": unknown command (write, bridge, run, dump, list, show or export)");
}
