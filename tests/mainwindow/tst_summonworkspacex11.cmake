# Needs a real X server (Xvfb under test.sh), xdotool, trayer as a tray host, and the window managers it starts
# itself on that display (openbox, metacity, marco, icewm, xfwm4 with an xfconfd on a bus of its own, i3, fluxbox);
# the built program for its second starts.
ktr_add_test(tst_summonworkspacex11 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_summonworkspacex11.cpp LIBS ktr_app X11)
target_compile_definitions(tst_summonworkspacex11 PRIVATE KTR_PANEL_EXE="$<TARGET_FILE:kestrune-panel>")
add_dependencies(tst_summonworkspacex11 kestrune-panel)
# Seven window managers, six rows each: more than the default bound on a busy machine.
set_tests_properties(tst_summonworkspacex11 PROPERTIES TIMEOUT 600)
