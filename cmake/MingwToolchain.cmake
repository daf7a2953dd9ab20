# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads flavour, which has
# std::thread and std::jthread). Used by scripts/build-windows; KRN_WINDOWS_PREFIX names the
# folder that holds the libraries built for Windows (GoogleTest, SQLite, the header-only ones),
# KRN_WINDOWS_QT the static Qt for Windows (scripts/windows-qt), when the window is built; the
# build machine's own Qt tools (moc, uic, rcc) serve it through QT_HOST_PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KRN_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KRN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KRN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KRN_MINGW}-windres)

# Nothing of the build machine's own libraries or headers: only the mingw sysroot and our prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KRN_WINDOWS_PREFIX KRN_WINDOWS_QT)
set(CMAKE_FIND_ROOT_PATH /usr/${KRN_MINGW} ${KRN_WINDOWS_PREFIX} ${KRN_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program runs on a clean Windows with no mingw DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# CTest runs each test program under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
