# Needs a real X server (Xvfb under test.sh), xdotool to press the summon keys and the second X client of the
# platform tests to hold them.
ktr_add_test(tst_mainwindow_winstatex11 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_mainwindow_winstatex11.cpp
    LIBS ktr_mainwindow X11)
target_compile_definitions(tst_mainwindow_winstatex11 PRIVATE KTR_HOTKEY_HOLDER="$<TARGET_FILE:ktr_x11hotkeyholder>")
add_dependencies(tst_mainwindow_winstatex11 ktr_x11hotkeyholder)
