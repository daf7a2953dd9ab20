if(KRN_BUILD_TESTS)
    enable_testing()
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

# krn_add_gtest(NAME SOURCES src... [LIBS lib...] [PROPERTIES prop value...])
# One GoogleTest executable; every test case becomes a CTest test.
function(krn_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
endfunction()

# Adds the subdirectories of the current directory that have a CMakeLists.txt, in the given order.
function(krn_add_existing_subdirectories)
    foreach(dir ${ARGN})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# The platform convention: a class's shared code in X.cpp, its platform code beside it in
# X_posix.cpp and X_win.cpp; a file that one platform alone builds carries that platform's suffix
# too. Every directory names its files explicitly, per platform: no file replaces another.

# krn_platform_sources(VAR [SHARED file...] [POSIX file...] [WIN32 file...]): the files that this
# platform builds, as absolute paths under the current source directory. Every .cpp file of the
# directory and its subdirectories must be named in one of the lists, so that a file added and forgotten stops the
# configure instead of leaving a platform without it.
function(krn_platform_sources out)
    cmake_parse_arguments(ARG "" "" "SHARED;POSIX;WIN32" ${ARGN})
    set(named ${ARG_SHARED} ${ARG_POSIX} ${ARG_WIN32})
    file(GLOB_RECURSE present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(file ${present})
        if(NOT file IN_LIST named)
            message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${file} is in no list of sources")
        endif()
    endforeach()
    foreach(file ${named})
        if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
            message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${file} is listed but missing")
        endif()
    endforeach()
    set(chosen ${ARG_SHARED})
    if(WIN32)
        list(APPEND chosen ${ARG_WIN32})
    else()
        list(APPEND chosen ${ARG_POSIX})
    endif()
    list(TRANSFORM chosen PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set(${out} ${chosen} PARENT_SCOPE)
endfunction()

# krn_add_core_library(NAME [DEPS lib...] SHARED/POSIX/WIN32 file...): a static library of the
# files that this platform builds (see krn_platform_sources), its headers included as
# "<part>/<Header>.h" from src/core.
function(krn_add_core_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;SHARED;POSIX;WIN32" ${ARGN})
    krn_platform_sources(sources SHARED ${ARG_SHARED} POSIX ${ARG_POSIX} WIN32 ${ARG_WIN32})
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src/core)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# krn_add_test_directory(NAME [LIBS lib...] [PROPERTIES prop value...] SHARED/POSIX/WIN32
# file...): one test executable of the files that this platform builds; nothing when there is
# none.
function(krn_add_test_directory name)
    cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES;SHARED;POSIX;WIN32" ${ARGN})
    krn_platform_sources(sources SHARED ${ARG_SHARED} POSIX ${ARG_POSIX} WIN32 ${ARG_WIN32})
    if(sources)
        krn_add_gtest(${name} SOURCES ${sources} LIBS ${ARG_LIBS} PROPERTIES ${ARG_PROPERTIES})
    endif()
endfunction()

# krn_windows_resources(TARGET RC_TEMPLATE DESCRIPTION): a Windows program's resources, its
# version, its icon where it has one, and the manifest of data/windows/program.manifest.in.
function(krn_windows_resources target template description)
    set(KRN_PROGRAM ${target})
    set(KRN_PROGRAM_DESCRIPTION ${description})
    set(KRN_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/data/windows/program.manifest.in ${KRN_MANIFEST} @ONLY)
    configure_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    # windres reads the manifest: a changed one builds the resources again.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
        OBJECT_DEPENDS ${KRN_MANIFEST})
endfunction()
