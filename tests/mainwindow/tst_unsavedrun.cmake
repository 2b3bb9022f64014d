# Runs with the file-system layer preloaded, which records every write-side call below the data folder the test
# names. A sanitized build wants its runtime first in the list; the layer is harmless before it.
ktr_add_test(tst_unsavedrun SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_unsavedrun.cpp LIBS ktr_app ktr_mainwindow)
set_tests_properties(tst_unsavedrun PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LD_PRELOAD=$<TARGET_FILE:ktr_fsfault>"
    ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::verify_asan_link_order=0")
add_dependencies(tst_unsavedrun ktr_fsfault)
