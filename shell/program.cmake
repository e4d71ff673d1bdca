# The program: main, its page factory and the pictures, beside its installed files.
add_executable(karvel
    ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/apppages.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/apppages.h
)
target_link_libraries(karvel PRIVATE shell monitor parameters trends resources)
if(TARGET karvel_translations)
    add_dependencies(karvel karvel_translations)
endif()
