// The caller's socket of a DOOR32.SYS door, as a BBS passes it: accepted by
// the BBS, inherited by the door, taken over there. The door talks to the
// caller, and when it ends the BBS still has the caller; a caller who hangs
// up ends the door at once. Each with the door of this build's bitness and
// with the other one's (a 64-bit BBS starting a 32-bit door and the other
// way round).
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/session.h"

using testsupport::BuildDir;

namespace {

// The door programs: this tree's, and the other bitness's tree's when the
// build names it (make test-windows builds both).
std::string DoorProgram(bool otherBitness) {
    if (!otherBitness) return BuildDir() + "/tests/windows/socket_door.exe";
#ifdef APPLY_WINDOWS_OTHER_TREE
    return std::string(APPLY_WINDOWS_OTHER_TREE) + "/tests/windows/socket_door.exe";
#else
    return "";
#endif
}

class SocketDoorTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        // The BBS's listener and the caller's connection to it.
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        ASSERT_EQ(listen(listener_, 1), 0);
        int size = sizeof at;
        ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size), 0);
        caller_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(connect(caller_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        bbs_ = accept(listener_, nullptr, nullptr);
        ASSERT_NE(bbs_, INVALID_SOCKET);
        // The caller's end is not the BBS's to pass on: a door that held it
        // too would keep the connection up after the caller closed it.
        for (SOCKET s : {listener_, caller_, bbs_})
            ASSERT_TRUE(SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0));
        const DWORD kWaitMs = 5000;
        setsockopt(caller_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&kWaitMs), sizeof kWaitMs);
        setsockopt(bbs_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&kWaitMs), sizeof kWaitMs);
    }
    void TearDown() override {
        if (door_.hProcess != nullptr) {
            TerminateProcess(door_.hProcess, 1);
            CloseHandle(door_.hProcess);
            CloseHandle(door_.hThread);
        }
        for (SOCKET s : {caller_, bbs_, listener_})
            if (s != INVALID_SOCKET) closesocket(s);
        WSACleanup();
    }

    // Starts the door as a BBS does: the accepted socket inherited, its
    // handle on the command line.
    void StartDoor() {
        const std::string program = DoorProgram(GetParam());
        if (program.empty() || GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "no door of the other bitness: its tree is not built (make test-windows builds it)";
        ASSERT_TRUE(SetHandleInformation(reinterpret_cast<HANDLE>(bbs_), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
        std::string command = "\"" + program + "\" " + std::to_string(static_cast<unsigned long long>(bbs_));
        STARTUPINFOA start = {};
        start.cb = sizeof start;
        ASSERT_TRUE(
            CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &door_))
            << GetLastError();
    }

    // The door's exit code, or -1 when it has not ended within waitMs.
    int DoorExit(DWORD waitMs) {
        if (WaitForSingleObject(door_.hProcess, waitMs) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(door_.hProcess, &code);
        return static_cast<int>(code);
    }

    static void Send(SOCKET s, const std::string& text) {
        ASSERT_EQ(send(s, text.data(), static_cast<int>(text.size()), 0), static_cast<int>(text.size()));
    }
    // Reads until `count` bytes came (or the wait or the connection ended).
    static std::string Receive(SOCKET s, size_t count) {
        std::string got;
        char buffer[256];
        while (got.size() < count) {
            const int n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    SOCKET listener_ = INVALID_SOCKET, caller_ = INVALID_SOCKET, bbs_ = INVALID_SOCKET;
    PROCESS_INFORMATION door_ = {};
};

TEST_P(SocketDoorTest, TheDoorTalksToTheCallerAndLeavesTheConnectionToTheBbs) {
    StartDoor();
    if (IsSkipped()) return;
    Send(caller_, "hello\n");
    EXPECT_EQ(Receive(caller_, 11), "door:hello\n");
    EXPECT_EQ(DoorExit(5000), 0);
    // The BBS goes on with the caller, both ways.
    Send(bbs_, "back at the BBS\n");
    EXPECT_EQ(Receive(caller_, 16), "back at the BBS\n");
    Send(caller_, "menu\n");
    EXPECT_EQ(Receive(bbs_, 5), "menu\n");
}

TEST_P(SocketDoorTest, ACallerWhoHangsUpEndsTheDoorWithinASecond) {
    StartDoor();
    if (IsSkipped()) return;
    Sleep(300);  // the door is waiting for the caller's line by now, or soon
    const ULONGLONG hungUp = GetTickCount64();
    closesocket(caller_);
    caller_ = INVALID_SOCKET;
    EXPECT_EQ(DoorExit(1000), 255);
    EXPECT_LT(GetTickCount64() - hungUp, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Bitness, SocketDoorTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OtherBitness" : "SameBitness";
                         });

}  // namespace
