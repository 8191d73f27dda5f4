# What a cross build for one of Debian's Linux architectures needs, given
# SUITE_TRIPLE, CMAKE_SYSTEM_PROCESSOR and SUITE_QEMU: the cross compiler,
# the target's libraries from Debian's multiarch packages, and qemu's user-mode
# emulation to run what is built.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${SUITE_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SUITE_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${SUITE_TRIPLE})
# The target's C library from the cross compiler's own root, where no
# multiarch package of it is installed (qemu falls back to / for the rest).
set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_QEMU} -L /usr/${SUITE_TRIPLE})
# pkg-config reads the target's .pc files alone.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${SUITE_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
