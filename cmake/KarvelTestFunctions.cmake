# Run at build time (cmake -P) after a split test executable is linked: lists its test
# functions, one a line, into OUTPUT. CTest reads the list through the include file
# karvel_add_test wrote, so a function added or renamed needs no change to the build files.
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            "${TEST_EXECUTABLE}" -functions
    OUTPUT_VARIABLE listed
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listed}")
if(NOT result EQUAL 0 OR NOT functions)
    message(FATAL_ERROR "${TEST_EXECUTABLE} -functions listed nothing (${result}): ${errors}")
endif()
string(REPLACE "()" "" functions "${functions}")
string(REPLACE ";" "\n" text "${functions}")
set(old "")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL "${text}\n")
    file(WRITE "${OUTPUT}" "${text}\n")
endif()
