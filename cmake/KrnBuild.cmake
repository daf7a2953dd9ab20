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

# krn_add_core_library(NAME [DEPS lib...]): a static library of the .cpp files in the current
# directory, its headers included as "<part>/<Header>.h" from src/core.
function(krn_add_core_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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

# krn_add_test_directory(NAME [LIBS lib...] [PROPERTIES prop value...]): one test executable of
# every *Test.cpp in the current directory; nothing while there is none.
function(krn_add_test_directory name)
    cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    if(sources)
        krn_add_gtest(${name} SOURCES ${sources} LIBS ${ARG_LIBS} PROPERTIES ${ARG_PROPERTIES})
    endif()
endfunction()
