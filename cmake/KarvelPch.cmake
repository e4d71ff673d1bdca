# Precompiled Qt headers.
#
# Parsing Qt's headers is most of the compile time of a translation unit here, and most
# targets have one or two of them, so a precompiled header per target would cost as much as
# it saves. Instead every target that reaches the same Qt modules shares one precompiled
# header, built once by a small anchor library for that set of modules. The set decides
# the QT_*_LIB definitions that QtTest's headers test, so a header shared within a set is
# always valid for its users (GCC checks with -Winvalid-pch, which CMake turns on).

# The Qt modules whose usage requirements a target compiles with: those of its own link
# libraries and, through them, of their interface links. Sorted, without "Qt5::".
function(karvel_qt_modules out target)
    set(seen)
    set(modules)
    get_target_property(pending ${target} LINK_LIBRARIES)
    if(NOT pending)
        set(pending)
    endif()
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        if(current MATCHES "^Qt5::(.+)$")
            list(APPEND modules ${CMAKE_MATCH_1})
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS interface)
            # $<LINK_ONLY:x>, a static library's private link, brings no usage requirements.
            if(link AND NOT link MATCHES "^\\$<")
                list(APPEND pending ${link})
            endif()
        endforeach()
    endwhile()
    list(REMOVE_DUPLICATES modules)
    list(SORT modules)
    set(${out} ${modules} PARENT_SCOPE)
endfunction()

# The headers worth precompiling for a set of modules: the ones most of the sources include.
function(karvel_pch_headers out modules)
    set(headers
        <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QElapsedTimer>
        <QEventLoop> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QMutex> <QObject>
        <QPointer> <QRegularExpression> <QString> <QStringList> <QTextStream> <QThread>
        <QTimer> <QVariant> <QVector> <QXmlStreamReader> <QXmlStreamWriter>)
    if("Gui" IN_LIST modules)
        list(APPEND headers <QColor> <QFont> <QImage> <QMouseEvent> <QPainter> <QPixmap>)
    endif()
    if("Widgets" IN_LIST modules)
        list(APPEND headers
            <QAbstractButton> <QApplication> <QComboBox> <QDialog> <QFileDialog> <QFrame>
            <QGridLayout> <QHBoxLayout> <QLabel> <QLineEdit> <QPushButton> <QScrollArea>
            <QSpinBox> <QTextBrowser> <QToolButton> <QVBoxLayout> <QWidget>)
    endif()
    if("Sql" IN_LIST modules)
        list(APPEND headers <QSqlDatabase> <QSqlError> <QSqlQuery>)
    endif()
    if("Xml" IN_LIST modules)
        list(APPEND headers <QDomDocument>)
    endif()
    if("Test" IN_LIST modules)
        list(APPEND headers <QtTest>)
    endif()
    set(${out} ${headers} PARENT_SCOPE)
endfunction()

# Gives a target the shared precompiled header of its Qt modules; a target without Qt is
# left alone.
function(karvel_precompile_qt target)
    karvel_qt_modules(modules ${target})
    if(NOT "Core" IN_LIST modules)
        return()
    endif()
    string(JOIN "_" key ${modules})
    set(anchor karvel_pch_${key})
    if(NOT TARGET ${anchor})
        set(source ${CMAKE_BINARY_DIR}/pch/anchor.cpp)
        if(NOT EXISTS ${source})
            file(WRITE ${source} "// Builds the shared precompiled header of its Qt modules.\n")
        endif()
        add_library(${anchor} STATIC ${source})
        set_target_properties(${anchor} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
        list(TRANSFORM modules PREPEND "Qt5::" OUTPUT_VARIABLE qt_targets)
        target_link_libraries(${anchor} PRIVATE ${qt_targets})
        karvel_pch_headers(headers "${modules}")
        target_precompile_headers(${anchor} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${anchor})
endfunction()

# Every library and executable defined so far below a folder, the anchors excepted.
function(karvel_precompile_qt_below dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if((type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
           AND NOT target MATCHES "^karvel_pch_")
            karvel_precompile_qt(${target})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        karvel_precompile_qt_below(${subdir})
    endforeach()
endfunction()
