# Needs a real X server (Xvfb under test.sh), i3 (with i3-msg) and openbox, which it starts itself on that display.
ktr_add_test(tst_tiledsizex11 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_tiledsizex11.cpp LIBS ktr_mainwindow X11)
# Two window managers started for each row: more than the default bound on a busy machine.
set_tests_properties(tst_tiledsizex11 PROPERTIES TIMEOUT 600)
