# Run at build time (cmake -P) after a split test executable is linked: lists what CTest runs
# of it, one a line, into OUTPUT: each test function, or with BY_ROW each data row of a
# function that has rows ("function:row", as the executable takes it on its command line).
# CTest reads the list through the include file karvel_add_test wrote, so a function or row
# added or renamed needs no change to the build files.
cmake_minimum_required(VERSION 3.16)
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            "${TEST_EXECUTABLE}" -datatags
    OUTPUT_VARIABLE listed
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} -datatags failed (${result}): ${errors}")
endif()
# Each line is "TestClass function" or "TestClass function row". A row's name becomes part of
# a CTest test's name and of CMake lists: the characters those cannot carry are refused here,
# where the row is named, rather than lost later.
string(REGEX REPLACE "\r?\n" ";" lines "${listed}")
set(entries "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]* ([A-Za-z_][A-Za-z0-9_]*)( (.*))?$")
        continue()
    endif()
    set(function "${CMAKE_MATCH_1}")
    set(row "${CMAKE_MATCH_3}")
    if(BY_ROW AND NOT row STREQUAL "")
        if(row MATCHES "[][;\"\\\\$#]")
            message(FATAL_ERROR "${TEST_EXECUTABLE}: the row \"${row}\" of ${function} has a "
                                "character a test's name cannot hold ([ ] ; \" \\ $ #)")
        endif()
        set(entry "${function}:${row}")
    else()
        set(entry "${function}")
    endif()
    if(NOT entry IN_LIST entries)
        list(APPEND entries "${entry}")
    endif()
endforeach()
if(NOT entries)
    message(FATAL_ERROR "${TEST_EXECUTABLE} -datatags listed nothing: ${errors}")
endif()
string(REPLACE ";" "\n" text "${entries}")
set(old "")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL "${text}\n")
    file(WRITE "${OUTPUT}" "${text}\n")
endif()
