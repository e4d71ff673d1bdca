# The device main page: the read cycle of the selected device's registers, their decoding into
# the page's labels and the power-flow panel, the device log and the fault texts.
set(MONITOR_PAGE_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/curvesink.h
    ${CMAKE_CURRENT_SOURCE_DIR}/devicemainpage.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/devicemainpage.h
    ${CMAKE_CURRENT_SOURCE_DIR}/devicemainpage.ui
)
