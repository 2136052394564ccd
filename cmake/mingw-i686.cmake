# Cross-build of the 32-bit Windows program with Debian's mingw-w64 toolchain:
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# The root CMakeLists adds -msse2 -mfpmath=sse for 32-bit targets, so the
# program computes the same floats as the 64-bit Linux build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TARNWISP_MINGW i686-w64-mingw32)
# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# of this compiler version lacks. Linked statically like the rest.
set(CMAKE_C_COMPILER ${TARNWISP_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNWISP_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNWISP_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNWISP_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable, the tests included, runs on a bare Windows: the C and
# C++ runtimes are linked in, only system DLLs are left.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the cross-built tests through Wine, in the build tree's own
# prefix (scripts/test-windows.sh prepares it).
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
    wine)
