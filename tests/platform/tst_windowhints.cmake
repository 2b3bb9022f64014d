# Needs a real X server (Xvfb under test.sh); leaves on the root what a window manager that died leaves, and plays
# the marks and the IPC socket of an i3 that runs.
ktr_add_test(tst_windowhints SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_windowhints.cpp LIBS ktr_platform X11)
