# Cross-build for Windows with MinGW-w64 (posix thread model, C++20). The
# target is QXR_MINGW_ARCH (i686 or x86_64), set by the wrapper of each
# (mingw-i686.cmake, mingw-x86_64.cmake) before it includes this file.
if(NOT QXR_MINGW_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "QXR_MINGW_ARCH must be i686 or x86_64, not '${QXR_MINGW_ARCH}'")
endif()

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${QXR_MINGW_ARCH})

set(QXR_MINGW_PREFIX ${QXR_MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${QXR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QXR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QXR_MINGW_PREFIX}-windres)
set(QXR_WIDL ${QXR_MINGW_PREFIX}-widl)

set(CMAKE_FIND_ROOT_PATH /usr/${QXR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs beside the modules: the C++ runtime, libgcc and winpthread
# are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
