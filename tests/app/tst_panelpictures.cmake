ktr_add_test(tst_panelpictures SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_panelpictures.cpp LIBS ktr_ui)
target_compile_definitions(tst_panelpictures PRIVATE KTR_PANEL_EXE="$<TARGET_FILE:kestrune-panel>")
add_dependencies(tst_panelpictures kestrune-panel)
