# karvel_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>])
# One Qt Test executable registered with CTest, run headless. A test named in
# KARVEL_SPLIT_TESTS is split: each of its test functions is a test of its own
# ("<name>:<function>") in a process of its own, run beside the others, so a test whose
# functions each wait on the line a while takes the time of its longest function, not their
# sum. Such a test's functions must not lean on each other's order. A test also named in
# KARVEL_ROW_SPLIT_TESTS is split further: each data row of a function with rows is a test of
# its own ("<name>:<function>:<row>"), and its rows must not lean on each other's order either.
# Instrumented builds run several times slower: tools/sanitize.sh stretches every test's limit.
set(KARVEL_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor on every test's time limit")
# How much slower than a quiet machine the tests run (./test measures it from the load): every
# test gets it as KARVEL_TEST_SLOWDOWN, which stretches the bounds it keeps in time, and its
# time limit grows by the factor rounded up.
set(KARVEL_TEST_SLOWDOWN 1 CACHE STRING "Factor on the bounds the tests keep in time")
set(KARVEL_TEST_SCRIPT_DIR "${CMAKE_CURRENT_LIST_DIR}")
# What a test prints when it skipped cases on purpose (KARVEL_SKIP_ON_PURPOSE) and nothing
# failed: CTest then reports it as skipped rather than passed. A test that failed never prints
# it, as CTest would call the failure a skip.
set(KARVEL_SKIP_MARK "Skipped on purpose, nothing failed")

function(karvel_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # A test is one source: a unity build would only wrap it, and GCC then warns of every
    # test class that keeps a helper type of the test's own file.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                             UNITY_BUILD OFF)
    # testsupport: every test runs through TestMessages::exec.
    target_link_libraries(${name} PRIVATE Qt5::Test testsupport ${ARG_LIBS})
    # All test executables under one target: naming them one by one builds them one after
    # another, each on its own two sources, however many jobs the build is given.
    if(NOT TARGET karvel-tests)
        add_custom_target(karvel-tests)
    endif()
    add_dependencies(karvel-tests ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    if(KARVEL_TEST_SLOWDOWN MATCHES "^([0-9]+)(\\.0*)?$")
        set(slowdown_limit ${CMAKE_MATCH_1})
    elseif(KARVEL_TEST_SLOWDOWN MATCHES "^([0-9]+)\\.[0-9]+$")
        math(EXPR slowdown_limit "${CMAKE_MATCH_1} + 1")
    else()
        message(FATAL_ERROR "KARVEL_TEST_SLOWDOWN is not a number: ${KARVEL_TEST_SLOWDOWN}")
    endif()
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${KARVEL_TEST_TIMEOUT_SCALE} * ${slowdown_limit}")
    set(cost_value "")
    foreach(cost IN LISTS KARVEL_TEST_COSTS)
        if(cost MATCHES "^${name}=([0-9]+)$")
            set(cost_value ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(environment
        "QT_QPA_PLATFORM=offscreen;KARVEL_BUILD_DIR=${CMAKE_BINARY_DIR};KARVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};KARVEL_TEST_SLOWDOWN=${KARVEL_TEST_SLOWDOWN}")
    if(NOT name IN_LIST KARVEL_SPLIT_TESTS)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}"
                                                SKIP_REGULAR_EXPRESSION "${KARVEL_SKIP_MARK}")
        if(cost_value)
            set_tests_properties(${name} PROPERTIES COST ${cost_value})
        endif()
        return()
    endif()
    # The functions are listed once the executable is built; until then CTest names the test
    # as not built, which fails like a missing executable does.
    set(listed "${CMAKE_CURRENT_BINARY_DIR}/${name}.functions")
    set(by_row OFF)
    if(name IN_LIST KARVEL_ROW_SPLIT_TESTS)
        set(by_row ON)
    endif()
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -DTEST_EXECUTABLE=$<TARGET_FILE:${name}> -DOUTPUT=${listed}
                -DBY_ROW=${by_row} -P "${KARVEL_TEST_SCRIPT_DIR}/KarvelTestFunctions.cmake"
        BYPRODUCTS "${listed}"
        VERBATIM)
    set(properties
        "TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT \"${environment}\" SKIP_REGULAR_EXPRESSION \"${KARVEL_SKIP_MARK}\"")
    if(cost_value)
        string(APPEND properties " COST ${cost_value}")
    endif()
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}.tests.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT "\
if(EXISTS \"${listed}\")
    file(STRINGS \"${listed}\" functions)
    foreach(function IN LISTS functions)
        add_test(\"${name}:\${function}\" \"$<TARGET_FILE:${name}>\" \"\${function}\")
        set_tests_properties(\"${name}:\${function}\" PROPERTIES ${properties})
    endforeach()
else()
    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
