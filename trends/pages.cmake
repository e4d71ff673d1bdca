# The statistics page with its eight-day bar chart, the fault history page and the hidden
# curve recording page; the library itself is defined in CMakeLists.txt.
set(TRENDS_PAGE_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/curve.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/curve.h
    ${CMAKE_CURRENT_SOURCE_DIR}/curve.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/history.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/history.h
    ${CMAKE_CURRENT_SOURCE_DIR}/history.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/statistics.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/statistics.h
    ${CMAKE_CURRENT_SOURCE_DIR}/statistics.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/statisticsbarpanel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/statisticsbarpanel.h
    ${CMAKE_CURRENT_SOURCE_DIR}/statisticsbarpanel.ui
)
