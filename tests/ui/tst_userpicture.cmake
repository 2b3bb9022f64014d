# An image plugin of the test's own (tests/ui/unreckonedformat.cpp), found below the test's plugin folder.
add_library(ktr_unreckonedformat MODULE ${CMAKE_CURRENT_SOURCE_DIR}/unreckonedformat.cpp)
target_link_libraries(ktr_unreckonedformat PRIVATE Qt6::Gui)
set_target_properties(ktr_unreckonedformat PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/plugins/imageformats)
ktr_add_test(tst_userpicture SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_userpicture.cpp LIBS ktr_ui)
target_compile_definitions(tst_userpicture PRIVATE KTR_TEST_PLUGIN_DIR="${CMAKE_CURRENT_BINARY_DIR}/plugins")
add_dependencies(tst_userpicture ktr_unreckonedformat)
