# quill_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2)
# Adds a Qt Test executable and registers it with CTest. Every test runs on the offscreen
# platform with its own settings file, so no test touches the operator's settings, and has
# tests/support/EventWait.h put before its code, so that every wait for the event loop is long
# enough for a busy machine.
function(quill_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quill_settings quill_test_support ${ARG_LIBS} Qt6::Test)
    target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/EventWait.h)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 900)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/${name}-registry.ini")
endfunction()

# quill_add_room(name LIBS ...): the static library of one room of src/, made of every .cpp
# file in its folder.
function(quill_add_room name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(quill_${name} STATIC ${sources})
    target_link_libraries(quill_${name} PUBLIC quill_settings ${ARG_LIBS})
endfunction()

# quill_add_tests(LIBS ...): one test executable per tst_*.cpp file of the folder.
function(quill_add_tests)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
    foreach(source ${tests})
        get_filename_component(name ${source} NAME_WE)
        quill_add_test(${name} SOURCES ${source} LIBS ${ARG_LIBS})
    endforeach()
endfunction()
