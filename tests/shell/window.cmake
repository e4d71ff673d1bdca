# Tests of the main window, its start-up and language switch, and the branding file.
set(karvel_window_fixture
    ${CMAKE_CURRENT_SOURCE_DIR}/windowfixture.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/windowfixture.h
)
foreach(test tst_home_startup tst_home_window tst_logoinfodialog)
    karvel_add_test(${test}
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${test}.cpp ${karvel_window_fixture}
        LIBS shell resources testsupport)
    target_compile_definitions(${test} PRIVATE
        KARVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        KARVEL_BIN_DIR="${KARVEL_APP_DIR}")
    add_dependencies(${test} karvel_translations)
endforeach()
# The device tree against the simulated line; each test builds its own data.db3.
karvel_add_test(tst_devicetree
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_devicetree.cpp ${karvel_window_fixture}
    LIBS shell resources testsupport Qt5::Sql)
target_compile_definitions(tst_devicetree PRIVATE
    KARVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KARVEL_BIN_DIR="${KARVEL_APP_DIR}")
