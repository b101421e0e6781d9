# One folder is one library: every .cpp below it belongs to the module.
# Warnings stop the build of our code in the developers' trees (./scripts/test and its
# checks turn this on); a user's own build (the README's, ./scripts/run) only shows them,
# so that a later compiler release's new warning does not keep the application from building.
option(QUANDREL_WARNINGS_AS_ERRORS "Stop the build at a warning in our code" OFF)
set(QUANDREL_WARNINGS -Wall -Wextra -Wpedantic)
if(QUANDREL_WARNINGS_AS_ERRORS)
    list(APPEND QUANDREL_WARNINGS -Werror)
endif()

# g++ 12 at -O2/-O3 reports -Warray-bounds, -Wstringop-overflow and
# -Wstringop-overread inside libstdc++'s own string and vector copies once it has
# inlined a test's literal data (false positives, GCC bugs 105329 and 106199 among
# others). In test code only they stay warnings instead of errors; product code
# keeps every warning an error.
set(QUANDREL_TEST_WARNINGS ${QUANDREL_WARNINGS}
    $<$<CXX_COMPILER_ID:GNU>:-Wno-error=array-bounds -Wno-error=stringop-overflow -Wno-error=stringop-overread>)

# The tests' and benchmarks' own code leaves out one sanitizer check: -fsanitize=vptr
# (a member call on an object of another dynamic type). It costs their compiles over a
# quarter of their time, and the product code they call keeps it, with every other check.
set(QUANDREL_TEST_CODE_OPTIONS "")
if(QUANDREL_SANITIZE)
    set(QUANDREL_TEST_CODE_OPTIONS -fno-sanitize=vptr)
endif()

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

# Modules and their test executables compile their files in batches: one compiler
# run instantiates the common templates and generates their code once for a batch
# instead of once a file (a batch of 16 builds in well under half the time).
# The files listed in CompiledAlone.txt are compiled alone (it says why), or in one
# run with others that CompiledTogether.txt puts in the same unit.
option(QUANDREL_UNITY_BUILD "Compile the files of each module in batches" ON)
set(QUANDREL_UNITY_BATCH_SIZE 16 CACHE STRING "Files a batch of a module or test executable holds")
# A path that names no file (a file renamed or removed) or is listed twice stops the
# configure, so that a list never silently stops applying to the file it meant.
# Tests/Scripts/batch-rules checks what the batches themselves must keep to.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/CompiledAlone.txt QUANDREL_COMPILED_ALONE REGEX "^[^#]")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/CompiledTogether.txt quandrel_units REGEX "^[^#]")
foreach(line IN LISTS quandrel_units)
    if(NOT line MATCHES "^([A-Za-z0-9_-]+) +([^ ]+)$")
        message(FATAL_ERROR "CompiledTogether.txt: \"${line}\" is not a unit name and a path")
    endif()
    set("QUANDREL_UNIT_OF_${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}")
    list(APPEND QUANDREL_COMPILED_ALONE "${CMAKE_MATCH_2}")
endforeach()
set(quandrel_listed "")
foreach(path IN LISTS QUANDREL_COMPILED_ALONE)
    if(NOT EXISTS "${PROJECT_SOURCE_DIR}/${path}" OR IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${path}")
        message(FATAL_ERROR "cmake/CompiledAlone.txt or CompiledTogether.txt: ${path} names no file")
    endif()
    if(path IN_LIST quandrel_listed)
        message(FATAL_ERROR "cmake/CompiledAlone.txt and CompiledTogether.txt: ${path} is listed twice")
    endif()
    list(APPEND quandrel_listed "${path}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/CompiledTogether.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/CompiledAlone.txt)
function(quandrel_batch_sources target)
    if(NOT QUANDREL_UNITY_BUILD)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUANDREL_UNITY_BATCH_SIZE})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(units "")
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
        if(relative IN_LIST QUANDREL_COMPILED_ALONE)
            set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            set(unit "${QUANDREL_UNIT_OF_${relative}}")
            if(unit)
                # Compiled through its unit's file only.
                set_source_files_properties(${source} PROPERTIES HEADER_FILE_ONLY ON)
                list(APPEND units ${unit})
                string(APPEND unit_text_${unit} "#include \"${source}\"\n")
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES units)
    foreach(unit IN LISTS units)
        set(unit_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_apart/${unit}.cxx)
        file(CONFIGURE OUTPUT ${unit_file} CONTENT "${unit_text_${unit}}" @ONLY)
        target_sources(${target} PRIVATE ${unit_file})
        set_source_files_properties(${unit_file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
endfunction()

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
    target_compile_options(${name} PRIVATE ${QUANDREL_WARNINGS} ${QUANDREL_FUZZ_COVERAGE})
    target_compile_definitions(${name} PUBLIC OPENSSL_API_COMPAT=30000 OPENSSL_NO_DEPRECATED)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    foreach(dep IN LISTS ARG_SYSTEM_DEPENDS)
        target_link_libraries(${name} PRIVATE ${dep})
    endforeach()
    if(QUANDREL_PRECOMPILED_HEADERS)
        target_precompile_headers(${name} PRIVATE ${QUANDREL_PRECOMPILED})
    endif()
    quandrel_batch_sources(${name})
endfunction()

# One GoogleTest executable per module, mirroring Sources/. SOURCE_DIRS adds the
# tests of another folder to the executable (a module whose tests share it).
# ORDER_BY_FILE_NAME compiles and runs the files in the order of their names,
# whatever their folder: a CTest entry is named after the test it starts with, so
# moving a test file between folders then renames no entry.
function(quandrel_test_module name)
    cmake_parse_arguments(ARG "ORDER_BY_FILE_NAME" "TEST_FILTER" "DEPENDS;LABELS;FIXTURES;SOURCE_DIRS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(dir IN LISTS ARG_SOURCE_DIRS)
        file(GLOB_RECURSE more CONFIGURE_DEPENDS ${dir}/*.cpp)
        list(APPEND sources ${more})
    endforeach()
    if(NOT sources)
        return()
    endif()
    if(ARG_ORDER_BY_FILE_NAME)
        set(keyed "")
        foreach(source IN LISTS sources)
            get_filename_component(file_name ${source} NAME)
            list(APPEND keyed "${file_name}|${source}")
        endforeach()
        list(SORT keyed)
        list(TRANSFORM keyed REPLACE "^[^|]*\\|" "")
        set(sources ${keyed})
    endif()
    add_executable(${name} ${sources})
    target_compile_options(${name} PRIVATE ${QUANDREL_TEST_WARNINGS} ${QUANDREL_TEST_CODE_OPTIONS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} quandrel_test_support GTest::gtest GTest::gmock)
    if(QUANDREL_PRECOMPILED_HEADERS)
        target_precompile_headers(${name} PRIVATE ${QUANDREL_PRECOMPILED} <gtest/gtest.h>)
    endif()
    quandrel_batch_sources(${name})
    set(filter "")
    if(ARG_TEST_FILTER)
        # Tests left out here run through their own ctest entry (e.g. inside a namespace).
        set(filter TEST_FILTER "${ARG_TEST_FILTER}")
    endif()
    quandrel_test_groups(${name} ${filter} LABELS ${ARG_LABELS} FIXTURES ${ARG_FIXTURES}
        ENVIRONMENT "QUANDREL_TEST_ROOT=${CMAKE_BINARY_DIR}/test-root")
endfunction()

# Like gtest_discover_tests, but one CTest entry runs up to QUANDREL_TEST_GROUP_SIZE
# consecutive tests in one process. Starting a sanitized test executable costs about
# a second and a half of processor time (its globals registered, its memory scanned
# for leaks at exit), more than most tests take; the tests do not depend on running
# alone, and each executable passes whole.
set(QUANDREL_TEST_GROUP_SIZE 16 CACHE STRING "Most tests that one CTest entry runs")
set(QUANDREL_TEST_GROUPS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuandrelTestGroupsAdd.cmake)
function(quandrel_test_groups target)
    cmake_parse_arguments(ARG "" "TEST_FILTER" "LABELS;FIXTURES;ENVIRONMENT" ${ARGN})
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_groups")
    add_custom_command(TARGET ${target} POST_BUILD
        BYPRODUCTS "${base}_tests.cmake"
        COMMAND ${CMAKE_COMMAND}
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "TEST_FILTER=${ARG_TEST_FILTER}"
            -D "TEST_DISCOVERY_TIMEOUT=60"
            -D "TEST_LIST=quandrel_groups_${target}"
            -D "GROUP_SIZE=${QUANDREL_TEST_GROUP_SIZE}"
            -D "CTEST_FILE=${base}_tests.cmake"
            -P "${QUANDREL_TEST_GROUPS_SCRIPT}"
        VERBATIM)
    # Applied where CTest reads the entries, so that a list stays one value.
    set(props "")
    foreach(property IN ITEMS LABELS FIXTURES ENVIRONMENT)
        if(ARG_${property})
            set(key ${property})
            if(property STREQUAL "FIXTURES")
                set(key FIXTURES_REQUIRED)
            endif()
            string(APPEND props " ${key} [==[${ARG_${property}}]==]")
        endif()
    endforeach()
    file(WRITE "${base}_include.cmake"
        "if(EXISTS \"${base}_tests.cmake\")\n"
        "  include(\"${base}_tests.cmake\")\n"
        "  if(quandrel_groups_${target})\n"
        "    set_tests_properties(\${quandrel_groups_${target}} PROPERTIES${props})\n"
        "  endif()\n"
        "else()\n"
        "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# The QML compiled to C++ (one generated file a QML file, each including the same
# heavy QML engine headers) is compiled in batches too: in a Release build that is a
# seventh of the application's compile time less. Only those generated files are
# batched; they name everything in a namespace of their own. Runs at the end of the
# directory, after Qt has added all its generated sources to the target.
function(quandrel_batch_qml_cache target)
    if(QUANDREL_UNITY_BUILD AND QUANDREL_QML_CACHEGEN)
        # A deferred call reads its arguments when it runs: the name is written in now.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL quandrel_batch_qml_cache_now [[${target}]])")
    endif()
endfunction()
function(quandrel_batch_qml_cache_now target)
    get_target_property(sources ${target} SOURCES)
    set(batched 0)
    foreach(source IN LISTS sources)
        if(source MATCHES "/\\.rcc/qmlcache/.*_(qml|js|mjs)\\.cpp$")
            math(EXPR batched "${batched} + 1")
        else()
            set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
    if(batched GREATER 1)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
endfunction()
