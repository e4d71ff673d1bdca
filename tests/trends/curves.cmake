# Tests of curve recording and the curve panel: curve.xml, the polling, save, reload and
# export workers against their own data.db3, the 24-hour chart and the panel, and the
# polling of the other listed devices through the simulated line.
add_library(curvetestsupport STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/curvefolder.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/curvefolder.h
)
target_include_directories(curvetestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(curvetestsupport PUBLIC storetestsupport link Qt5::Core Qt5::Sql)

karvel_add_test(tst_curvedescription SOURCES tst_curvedescription.cpp
                LIBS store curvetestsupport)
karvel_add_test(tst_readadddevicethread SOURCES tst_readadddevicethread.cpp
                LIBS store curvetestsupport)
karvel_add_test(tst_curvepolling_line SOURCES tst_curvepolling_line.cpp
                LIBS store curvetestsupport testsupport TIMEOUT 240)
karvel_add_test(tst_savecurvethread SOURCES tst_savecurvethread.cpp LIBS store curvetestsupport)
karvel_add_test(tst_readdbcurvethread SOURCES tst_readdbcurvethread.cpp LIBS store curvetestsupport)
karvel_add_test(tst_exportcurvethread SOURCES tst_exportcurvethread.cpp
                LIBS store xlsx curvetestsupport)
target_compile_definitions(tst_exportcurvethread PRIVATE
    OPENPYXL_READ_SCRIPT="${PROJECT_SOURCE_DIR}/tests/xlsx/openpyxl_read.py")
karvel_add_test(tst_datetimevaluecurvepanel SOURCES tst_datetimevaluecurvepanel.cpp LIBS trends)
karvel_add_test(tst_curvepanel SOURCES tst_curvepanel.cpp
                LIBS trends resources curvetestsupport xlsx)
