# Cross build for Debian's arm64 (64-bit Raspberry Pi OS, Raspberry Pi 3 and
# later); needs g++-aarch64-linux-gnu, zlib1g-dev:arm64 and qemu-user.
set(SUITE_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SUITE_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
