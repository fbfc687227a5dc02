// The records' atomic writing on Windows: each file written whole under a
// name of its own beside the target and flushed to the disk, then moved
// over the target (MoveFileEx replaces it in one step), so a door that
// opens the records finds the old or the new ones, never half of either.
#include <windows.h>

#include "tools/common/atomic_write.h"
#include "tools/common/win32_error.h"

namespace records {
namespace {

std::string ErrorText(DWORD code) {
    const std::string s = Win32Text(code);
    return s.empty() ? "Windows error " + std::to_string(code) : s;
}

bool WriteAll(HANDLE h, const uint8_t* data, size_t size) {
    while (size > 0) {
        DWORD n = 0;
        const DWORD piece = size > 65536 ? 65536 : static_cast<DWORD>(size);
        if (!WriteFile(h, data, piece, &n, nullptr) || n == 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

bool WriteFilesAtomically(const std::vector<PendingFile>& files, std::string& error) {
    std::vector<std::string> temps;
    const auto fail = [&](const std::string& what, const std::string& path) {
        error = what + " " + path + ": " + ErrorText(GetLastError());
        for (const std::string& t : temps) DeleteFileA(t.c_str());
        return false;
    };
    for (const PendingFile& f : files) {
        const std::string temp = f.path + "." + std::to_string(GetCurrentProcessId()) + ".new";
        const HANDLE h =
            CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail("cannot create", temp);
        temps.push_back(temp);
        const bool ok = WriteAll(h, f.data, f.size) && FlushFileBuffers(h);
        const DWORD saved = GetLastError();
        CloseHandle(h);
        SetLastError(saved);
        if (!ok) return fail("cannot write", f.path);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (!MoveFileExA(temps[i].c_str(), files[i].path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            temps.erase(temps.begin(), temps.begin() + static_cast<long>(i));
            return fail("cannot rename into", files[i].path);
        }
    }
    return true;
}

}  // namespace records
