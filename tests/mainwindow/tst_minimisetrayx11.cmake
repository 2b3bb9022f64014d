# Needs a real X server (Xvfb under test.sh), xdotool, trayer as a tray host, and the window managers it starts
# itself on that display (openbox, icewm, fluxbox, xfwm4 with an xfconfd on a bus of its own, metacity, marco, i3);
# the built program for its second starts.
ktr_add_test(tst_minimisetrayx11 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_minimisetrayx11.cpp LIBS ktr_app X11)
target_compile_definitions(tst_minimisetrayx11 PRIVATE KTR_PANEL_EXE="$<TARGET_FILE:kestrune-panel>")
add_dependencies(tst_minimisetrayx11 kestrune-panel)
# Seven window managers, three rows each: more than the default bound on a busy machine.
set_tests_properties(tst_minimisetrayx11 PROPERTIES TIMEOUT 600)
