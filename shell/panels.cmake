# The shell's panels: message box, communication page, serial port and search panel.
set(SHELL_PANEL_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/communication.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/communication.h
    ${CMAKE_CURRENT_SOURCE_DIR}/communication.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/msgbox.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/msgbox.h
    ${CMAKE_CURRENT_SOURCE_DIR}/msgbox.ui
    ${CMAKE_CURRENT_SOURCE_DIR}/searchdevicepanel.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/searchdevicepanel.h
    ${CMAKE_CURRENT_SOURCE_DIR}/searchdevicepanel.ui
)
