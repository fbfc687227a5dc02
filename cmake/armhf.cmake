# Cross build for 32-bit ARM Linux (hard float) with Debian's cross compiler;
# the test programs run under qemu-user (make test-armhf). GoogleTest comes
# from Debian's multiarch package libgtest-dev:armhf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
