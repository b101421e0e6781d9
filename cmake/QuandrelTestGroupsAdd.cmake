# Run after a test executable links: lists its tests and writes one CTest entry per
# group of at most GROUP_SIZE consecutive tests (cmake -P, see quandrel_test_groups).
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${TEST_EXECUTABLE}")
    message(FATAL_ERROR "no test executable at ${TEST_EXECUTABLE}")
endif()
set(filter "")
if(TEST_FILTER)
    set(filter "--gtest_filter=${TEST_FILTER}")
endif()
execute_process(
    COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests ${filter}
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
endif()

# Test and suite names are C++ identifiers with "/" and digits added by
# parameterised and typed tests: nothing here needs escaping but the list separator.
string(REPLACE ";" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(tests "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
        set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)")
        list(APPEND tests "${suite}.${CMAKE_MATCH_1}")
    endif()
endforeach()

function(quoted out value)
    set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()
quoted(exe "${TEST_EXECUTABLE}")
quoted(dir "${TEST_WORKING_DIR}")

# Consecutive tests in the executable's own order, up to GROUP_SIZE a group; a group
# is named after the suite it starts in, with "+N" when it reaches N further suites
# and "#N" when it is the N-th group to hold tests of the suite it starts in.
set(script "")
set(all_names "")
set(last_suite "")
set(groups_of_last_suite 0)
function(add_group)
    list(GET group_suites 0 first)
    if(first STREQUAL last_suite)
        math(EXPR part "${groups_of_last_suite} + 1")
        set(name "${first}#${part}")
    else()
        set(name "${first}")
    endif()
    list(LENGTH group_suites suite_count)
    if(suite_count GREATER 1)
        math(EXPR further "${suite_count} - 1")
        string(APPEND name "+${further}")
    endif()
    list(LENGTH names in_group)
    list(JOIN names ":" joined)
    quoted(qname "${name}")
    quoted(qfilter "--gtest_filter=${joined}")
    # Four minutes, and a minute for each test: a lone test keeps the five it had.
    math(EXPR timeout "240 + 60 * ${in_group}")
    string(APPEND script "add_test(${qname} ${exe} ${qfilter})\n")
    string(APPEND script "set_tests_properties(${qname} PROPERTIES WORKING_DIRECTORY ${dir} TIMEOUT ${timeout}")
    if(in_group EQUAL 1)
        # A lone test that skips shows as skipped; in a group a skip would hide the
        # other tests' results, so there it shows only in the output.
        string(APPEND script " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
    endif()
    string(APPEND script ")\n")
    list(APPEND all_names "${qname}")
    # The group's last suite: the next group continues it if it starts there.
    list(GET group_suites -1 last)
    if(suite_count EQUAL 1 AND last STREQUAL last_suite)
        math(EXPR groups_of_last_suite "${groups_of_last_suite} + 1")
    else()
        set(groups_of_last_suite 1)
    endif()
    set(script "${script}" PARENT_SCOPE)
    set(all_names "${all_names}" PARENT_SCOPE)
    set(last_suite "${last}" PARENT_SCOPE)
    set(groups_of_last_suite "${groups_of_last_suite}" PARENT_SCOPE)
endfunction()

set(names "")
set(group_suites "")
foreach(name IN LISTS tests)
    string(REGEX REPLACE "\\.[^.]*$" "" suite "${name}")
    list(APPEND names "${name}")
    list(APPEND group_suites "${suite}")
    list(REMOVE_DUPLICATES group_suites)
    list(LENGTH names in_group)
    if(NOT in_group LESS GROUP_SIZE)
        add_group()
        set(names "")
        set(group_suites "")
    endif()
endforeach()
if(names)
    add_group()
endif()
# The include file that CTest reads gives these the module's own properties.
list(JOIN all_names " " all_names)
string(APPEND script "set(${TEST_LIST} ${all_names})\n")
file(WRITE "${CTEST_FILE}" "${script}")
