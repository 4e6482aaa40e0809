# Cross build of the Windows executable with mingw-w64 on Linux:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The programs run under Wine through cmake/wine-run.sh, so ctest can run the
# Windows tests on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ONDREL_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix-threads flavour of the compiler: its libstdc++ has std::thread
# and std::mutex, which GoogleTest uses.
find_program(ONDREL_MINGW_CXX NAMES ${ONDREL_MINGW_TRIPLET}-g++-posix ${ONDREL_MINGW_TRIPLET}-g++ REQUIRED)
find_program(ONDREL_MINGW_CC NAMES ${ONDREL_MINGW_TRIPLET}-gcc-posix ${ONDREL_MINGW_TRIPLET}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${ONDREL_MINGW_CXX})
set(CMAKE_C_COMPILER ${ONDREL_MINGW_CC})
find_program(CMAKE_RC_COMPILER NAMES ${ONDREL_MINGW_TRIPLET}-windres)

# Target libraries and headers come only from the mingw-w64 tree; programs
# (python, the host's tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ONDREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: libgcc, libstdc++ and winpthread linked in, so it
# runs on a Windows machine without the compiler's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
