# Cross build for 64-bit ARM with Debian's cross compiler and the arm64 libraries of Debian's
# multiarch (tools/setup.sh cross); the built programs and tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The multiarch libraries lie beside the host's (/usr/lib/aarch64-linux-gnu), found through the
# compiler's library architecture; only pkg-config must be kept from the host's own.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The loader and C library of the arm64 multiarch packages (Debian's libc6:arm64); with the cross
# tool chain's own copy under /usr/aarch64-linux-gnu a forked child spins for ever in qemu 7.2.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
