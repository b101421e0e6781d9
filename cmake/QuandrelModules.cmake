# One folder is one library: every .cpp below it belongs to the module.
set(QUANDREL_WARNINGS -Wall -Wextra -Wpedantic -Werror)

# g++ 12 at -O2/-O3 reports -Warray-bounds, -Wstringop-overflow and
# -Wstringop-overread inside libstdc++'s own string and vector copies once it has
# inlined a test's literal data (false positives, GCC bugs 105329 and 106199 among
# others). In test code only they stay warnings instead of errors; product code
# keeps every warning an error.
set(QUANDREL_TEST_WARNINGS ${QUANDREL_WARNINGS}
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=stringop-overread>)

# Heavy headers that nearly every file includes, compiled once per target.
set(QUANDREL_PRECOMPILED <nlohmann/json.hpp> <string> <vector> <map> <memory> <functional> <optional> <mutex>
    <chrono>)
option(QUANDREL_PRECOMPILED_HEADERS "Precompile the heavy common headers" ON)

# ccache refuses every compile that uses a precompiled header unless told that the
# header's time macros and defines cannot differ between hits; without this it
# caches nothing here.
if(QUANDREL_PRECOMPILED_HEADERS AND CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_LAUNCHER STREQUAL CCACHE_PROGRAM)
    set(quandrel_ccache ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${quandrel_ccache})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${quandrel_ccache})
endif()

function(quandrel_module name)
    cmake_parse_arguments(ARG "" "" "DEPENDS;SYSTEM_DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        # A module whose first sources have not arrived yet.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/Sources ${CMAKE_BINARY_DIR}/generated)
        target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
    target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(${name} PRIVATE ${QUANDREL_WARNINGS})
    target_compile_definitions(${name} PUBLIC OPENSSL_API_COMPAT=30000 OPENSSL_NO_DEPRECATED)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    foreach(dep IN LISTS ARG_SYSTEM_DEPENDS)
        target_link_libraries(${name} PRIVATE ${dep})
    endforeach()
    if(QUANDREL_PRECOMPILED_HEADERS)
        target_precompile_headers(${name} PRIVATE ${QUANDREL_PRECOMPILED})
    endif()
endfunction()

# One GoogleTest executable per module, mirroring Sources/.
function(quandrel_test_module name)
    cmake_parse_arguments(ARG "" "TEST_FILTER" "DEPENDS;LABELS;FIXTURES" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_compile_options(${name} PRIVATE ${QUANDREL_TEST_WARNINGS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} quandrel_test_support GTest::gtest GTest::gmock)
    if(QUANDREL_PRECOMPILED_HEADERS)
        target_precompile_headers(${name} PRIVATE ${QUANDREL_PRECOMPILED} <gtest/gtest.h>)
    endif()
    set(props "")
    if(ARG_LABELS)
        list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    if(ARG_FIXTURES)
        list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
    set(filter "")
    if(ARG_TEST_FILTER)
        # Tests left out here run through their own ctest entry (e.g. inside a namespace).
        set(filter TEST_FILTER "${ARG_TEST_FILTER}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60 ${filter}
        PROPERTIES ${props} ENVIRONMENT "QUANDREL_TEST_ROOT=${CMAKE_BINARY_DIR}/test-root")
endfunction()
