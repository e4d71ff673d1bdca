# karvel_add_test(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <seconds>])
# One Qt Test executable registered with CTest, run headless.
# Instrumented builds run several times slower: tools/sanitize.sh stretches every test's limit.
set(KARVEL_TEST_TIMEOUT_SCALE 1 CACHE STRING "Factor on every test's time limit")

function(karvel_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # A test is one source: a unity build would only wrap it, and GCC then warns of every
    # test class that keeps a helper type of the test's own file.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                             UNITY_BUILD OFF)
    # testsupport: every test runs through TestMessages::exec.
    target_link_libraries(${name} PRIVATE Qt5::Test testsupport ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    # All test executables under one target: naming them one by one builds them one after
    # another, each on its own two sources, however many jobs the build is given.
    if(NOT TARGET karvel-tests)
        add_custom_target(karvel-tests)
    endif()
    add_dependencies(karvel-tests ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${KARVEL_TEST_TIMEOUT_SCALE}")
    foreach(cost IN LISTS KARVEL_TEST_COSTS)
        if(cost MATCHES "^${name}=([0-9]+)$")
            set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KARVEL_BUILD_DIR=${CMAKE_BINARY_DIR};KARVEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
