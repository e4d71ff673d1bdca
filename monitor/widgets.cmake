# The live monitoring widgets: gauges, power-flow panel, device information dialog with its
# start/shutdown/reset control, and the description and decoding helpers they share with the
# main page.
set(MONITOR_WIDGET_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/batteryprogress.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/batteryprogress.h
    ${CMAKE_CURRENT_SOURCE_DIR}/devicedescription.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/devicedescription.h
    ${CMAKE_CURRENT_SOURCE_DIR}/deviceinformation.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/deviceinformation.h
    ${CMAKE_CURRENT_SOURCE_DIR}/deviceinformation.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/deviceselection.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/deviceselection.h
    ${CMAKE_CURRENT_SOURCE_DIR}/devicestatuspanel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/devicestatuspanel.h
    ${CMAKE_CURRENT_SOURCE_DIR}/devicestatuspanel.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/meteorlinecontrol.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/meteorlinecontrol.h
    ${CMAKE_CURRENT_SOURCE_DIR}/meteorlinecontrol.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/progress.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/progress.h
    ${CMAKE_CURRENT_SOURCE_DIR}/progress.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/registerdecoder.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/registerdecoder.h
    ${CMAKE_CURRENT_SOURCE_DIR}/ringprogress.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ringprogress.h
)
