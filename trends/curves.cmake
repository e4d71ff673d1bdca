# The curve panel of the device main page and its 24-hour charts.
set(TRENDS_CURVE_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/curvepanel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/curvepanel.h
    ${CMAKE_CURRENT_SOURCE_DIR}/curvepanel.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/datetimevaluecurvepanel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/datetimevaluecurvepanel.h
    ${CMAKE_CURRENT_SOURCE_DIR}/datetimevaluecurvepanel.ui
)
