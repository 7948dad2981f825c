# Cross-compiling for 64-bit Windows with mingw-w64 (the posix thread model,
# so that std::thread and std::mutex work). Programs are linked statically:
# they need none of the compiler's DLLs and run on a clean Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DEMOMEND_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DEMOMEND_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DEMOMEND_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DEMOMEND_MINGW_TRIPLE}-windres)

# Libraries and packages are looked up only in the target's root and in the
# prefixes given with CMAKE_PREFIX_PATH (built with this toolchain), never
# among the build machine's own; programs only on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${DEMOMEND_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine; ctest and GoogleTest's discovery go through it.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(DEMOMEND_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(DEMOMEND_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DEMOMEND_WINE})
  endif()
endif()
