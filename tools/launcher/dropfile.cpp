#include "tools/launcher/dropfile.h"

#include <vector>

namespace records {
namespace {

std::string Str(const dropfile::Text& t) { return std::string(t.bytes, t.size); }

// The hosted copy of what the reader took.
void Fill(DropInfo& info) {
    const dropfile::Info& f = info.fields;
    info.realName = Str(f.realName);
    info.alias = Str(f.alias);
    info.location = Str(f.location);
    info.bbsName = Str(f.bbsName);
    info.software = Str(f.software);
    info.securityLevel = f.securityLevel;
    info.minutesLeft = f.minutesLeft;
    info.local = f.local;
    info.port = f.port;
    info.node = f.node;
    info.commType = f.commType;
    info.commHandle = f.commHandle;
}

// Room for the longest message: the file's name and a quoted part of a line.
std::vector<char> MessageRoom(const std::string& name) { return std::vector<char>(name.size() + 512, '\0'); }

}  // namespace

bool ParseFormatName(std::string_view name, DropFormat& format) {
    const DropFormat f = dropfile::FormatFromOption(name.data(), name.size());
    if (f == DropFormat::Unknown) return false;
    format = f;
    return true;
}

bool FormatFromName(std::string_view path, DropFormat& format, int& nodeFromName) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.rfind('/');
#endif
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const DropFormat f = dropfile::FormatFromName(base.data(), base.size(), nodeFromName);
    if (f == DropFormat::Unknown) return false;
    format = f;
    return true;
}

bool ParseDropFile(std::string_view text, DropFormat format, const std::string& name, DropInfo& info,
                   std::string& error) {
    info = DropInfo();
    std::vector<char> room = MessageRoom(name);
    const bool ok =
        dropfile::Parse(format, text.data(), text.size(), name.c_str(), info.fields, {room.data(), room.size()});
    // What was read before a fault is kept: the caller's name for the log,
    // the comm handle for telling a socket caller the run is refused.
    Fill(info);
    if (!ok) error = room.data();
    return ok;
}

bool AddUsersSys(std::string_view bytes, const std::string& name, DropInfo& info, std::string& error) {
    std::vector<char> room = MessageRoom(name);
    if (!dropfile::ParseUsersSys(bytes.data(), bytes.size(), name.c_str(), info.fields, {room.data(), room.size()})) {
        error = room.data();
        return false;
    }
    Fill(info);
    return true;
}

void MapDropInfo(const DropInfo& d, const std::string& dir, bool statusBar, const BarColours& colours, bool portMapped,
                 RecordImages& images) {
    const dropfile::RecordSettings settings{dir.data(),   dir.size(),    statusBar, colours.text,
                                            colours.back, colours.alert, portMapped};
    dropfile::BuildRecords(d.fields, settings, images.config, images.caller);
}

}  // namespace records
