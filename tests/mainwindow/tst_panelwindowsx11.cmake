# Needs a real X server (Xvfb under test.sh), xdotool to move the pointer, click and hold Alt, and the window
# managers it starts itself on that display (openbox, fluxbox, icewm, metacity, marco, xfwm4 with an xfconfd on a
# bus of its own, i3).
ktr_add_test(tst_panelwindowsx11 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_panelwindowsx11.cpp LIBS ktr_mainwindow X11)
# Ten docks under openbox and under fluxbox, a few under five more window managers: more than the default bound.
set_tests_properties(tst_panelwindowsx11 PROPERTIES TIMEOUT 900)
