# Cross build for Debian's armhf (32-bit Raspberry Pi OS and Debian on
# ARMv7); needs g++-arm-linux-gnueabihf, zlib1g-dev:armhf and qemu-user.
set(SUITE_TRIPLE arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(SUITE_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
