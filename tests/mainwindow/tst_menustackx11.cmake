# Needs a real X server (Xvfb under test.sh), xdotool to move the pointer and click, and the window managers
# it starts itself on that display (i3, openbox, metacity).
ktr_add_test(tst_menustackx11 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_menustackx11.cpp LIBS ktr_mainwindow X11)
set_tests_properties(tst_menustackx11 PROPERTIES TIMEOUT 600)
