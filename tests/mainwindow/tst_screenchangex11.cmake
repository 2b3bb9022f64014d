# Needs a real X server (Xvfb under test.sh) with RANDR 1.5 monitors, xrandr to add and remove them and to
# switch the screen's mode, and the window managers it starts itself on that display (openbox, fluxbox).
ktr_add_test(tst_screenchangex11 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_screenchangex11.cpp LIBS ktr_mainwindow X11)
