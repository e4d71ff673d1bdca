# Tests of the shell's panels: message box, communication page, serial port and search panel.
karvel_add_test(tst_msgbox SOURCES tst_msgbox.cpp LIBS shell resources)
karvel_add_test(tst_communication SOURCES tst_communication.cpp LIBS shell testsupport)
karvel_add_test(tst_searchdevicepanel SOURCES tst_searchdevicepanel.cpp
                LIBS shell resources testsupport Qt5::Sql)
# The search resets the table Device, so each run builds its own database from the
# installed schema.
target_compile_definitions(tst_searchdevicepanel PRIVATE
    KARVEL_DEPLOY_DIR="${CMAKE_SOURCE_DIR}/deploy")
