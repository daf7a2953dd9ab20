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

# krn_platform_sources(VAR DIR [RECURSE] [POSIX_ONLY file...]): the .cpp files of DIR that this
# platform builds. The POSIX files sit in DIR; on Windows, win32/X.cpp beside them takes the place
# of X.cpp, the other files of win32/ join, and the POSIX_ONLY files (no Windows counterpart is
# needed) stay out. Elsewhere every win32/ folder stays out.
function(krn_platform_sources out dir)
    cmake_parse_arguments(ARG "RECURSE" "" "POSIX_ONLY" ${ARGN})
    if(ARG_RECURSE)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    else()
        file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/win32/*.cpp)
    endif()
    set(chosen)
    foreach(source ${sources})
        get_filename_component(folder ${source} DIRECTORY)
        get_filename_component(name ${source} NAME)
        get_filename_component(folderName ${folder} NAME)
        file(RELATIVE_PATH relative ${dir} ${source})
        if(folderName STREQUAL "win32")
            if(WIN32)
                list(APPEND chosen ${source})
            endif()
        elseif(NOT WIN32)
            list(APPEND chosen ${source})
        elseif(NOT EXISTS ${folder}/win32/${name} AND NOT relative IN_LIST ARG_POSIX_ONLY)
            list(APPEND chosen ${source})
        endif()
    endforeach()
    set(${out} ${chosen} PARENT_SCOPE)
endfunction()

# krn_add_core_library(NAME [DEPS lib...] [POSIX_ONLY file...]): a static library of the .cpp
# files in the current directory (see krn_platform_sources), its headers included as
# "<part>/<Header>.h" from src/core.
function(krn_add_core_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;POSIX_ONLY" ${ARGN})
    krn_platform_sources(sources ${CMAKE_CURRENT_SOURCE_DIR} POSIX_ONLY ${ARG_POSIX_ONLY})
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src/core)
        target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src/core)
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# krn_add_test_directory(NAME [LIBS lib...] [PROPERTIES prop value...] [POSIX_ONLY file...]): one
# test executable of every *Test.cpp in the current directory that this platform builds (see
# krn_platform_sources); nothing while there is none.
function(krn_add_test_directory name)
    cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES;POSIX_ONLY" ${ARGN})
    krn_platform_sources(sources ${CMAKE_CURRENT_SOURCE_DIR} POSIX_ONLY ${ARG_POSIX_ONLY})
    list(FILTER sources INCLUDE REGEX "Test\\.cpp$")
    if(sources)
        krn_add_gtest(${name} SOURCES ${sources} LIBS ${ARG_LIBS} PROPERTIES ${ARG_PROPERTIES})
    endif()
endfunction()
