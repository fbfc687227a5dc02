// The bridge decides from the port map whether a drop file's COM port gets a
// device; it must read the map exactly as the door does, or a node would
// need a driver the door then lacks (or the other way round).
#include <gtest/gtest.h>

#include <string>

#include "platform/hosted_pc/serial_fossil.h"
#include "platform/hosted_pc/serial_services.h"
#include "tools/launcher/portmap.h"

TEST(PortMap, BridgeReadsTheMapAsTheDoorDoes) {
    const char* const maps[] = {
        "",
        "1=/dev/ttyS0,2=/dev/pts/7",
        "255=/x,1=/y",
        "1=/a,,2=/b,",
        "1=/a,1=/b",
        "0=/a,256=/b,x=/c,=/d,2=,/dev/ttyS1,+3=/e, 4=/f",
        "1=/a=b",
        "007=/seven,99999999999=/big",
        "1=/1,2=/2,3=/3,4=/4,5=/5,6=/6,7=/7,8=/8,9=/9",
        "1=/1,1=/1,2=/2,3=/3,4=/4,5=/5,6=/6,7=/7,8=/8,9=/9",
    };
    const std::string longDevice = "5=/" + std::string(254, 'd');  // a name of 255 characters: kept
    const std::string tooLong = "6=/" + std::string(255, 'd');     // 256: left out
    const std::string both = longDevice + "," + tooLong;
    EXPECT_TRUE(records::PortMapNames(both, 5));
    EXPECT_FALSE(records::PortMapNames(both, 6));
    std::vector<const char*> all(std::begin(maps), std::end(maps));
    all.push_back(both.c_str());
    for (const char* map : all) {
        SCOPED_TRACE(map);
        SerialReset();
        ParsePortMap(map);
        for (int port = 1; port <= 255; ++port)
            EXPECT_EQ(records::PortMapNames(map, port), FossilPort(static_cast<uint16_t>(port - 1)) != nullptr)
                << "port " << port;
    }
    SerialReset();
}
