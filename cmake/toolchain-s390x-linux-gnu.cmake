# Cross build for Debian's s390x, a big-endian processor: its unit tests under
# qemu show that the portable code assumes no byte order. Needs
# g++-s390x-linux-gnu and qemu-user.
set(SUITE_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(SUITE_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
