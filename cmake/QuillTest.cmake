# quill_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2)
# Adds a Qt Test executable and registers it with CTest. Every test runs on the offscreen
# platform with its own settings file, so no test touches the operator's settings.
function(quill_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quill_settings quill_test_support ${ARG_LIBS} Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUILLMERE_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/${name}-registry.ini")
endfunction()
