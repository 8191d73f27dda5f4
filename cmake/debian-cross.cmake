# What a cross build for one of Debian's Linux architectures needs, given
# SUITE_TRIPLE, CMAKE_SYSTEM_PROCESSOR and SUITE_QEMU: the cross compiler,
# the target's libraries from Debian's multiarch packages, and qemu's user-mode
# emulation to run what is built.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${SUITE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SUITE_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${SUITE_TRIPLE})
# The dynamic loader and the C library must come from one package: the
# loader reads this machine's ld.so.cache, which names the multiarch C
# library once one is installed (zlib1g-dev:arm64 brings it), and the cross
# compiler's loader with another build's C library fails once a thread starts.
# So the multiarch root where it is installed, the cross compiler's own root
# otherwise (qemu falls back to / for the rest).
if(EXISTS /lib/${SUITE_TRIPLE}/libc.so.6)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_QEMU} -L /)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_QEMU} -L /usr/${SUITE_TRIPLE})
endif()
# pkg-config reads the target's .pc files alone.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${SUITE_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
