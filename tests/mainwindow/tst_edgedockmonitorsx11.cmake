# Needs Xvfb, xvfb-run, xrandr, xdotool and openbox: the test runs on an X server of its own with two RANDR
# monitors side by side (twomonitors.sh), not on the display the other x11 tests share, so it takes no lock.
add_executable(tst_edgedockmonitorsx11 ${CMAKE_CURRENT_SOURCE_DIR}/tst_edgedockmonitorsx11.cpp)
target_link_libraries(tst_edgedockmonitorsx11 PRIVATE ktr_testsupport ktr_mainwindow Qt6::Test)
add_test(NAME tst_edgedockmonitorsx11
    COMMAND xvfb-run -a -s "-screen 0 3200x1000x24 -noreset -nolisten tcp"
        ${CMAKE_CURRENT_SOURCE_DIR}/twomonitors.sh $<TARGET_FILE:tst_edgedockmonitorsx11>)
set_tests_properties(tst_edgedockmonitorsx11 PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb;KTR_TEST_X11=1"
    LABELS x11 TIMEOUT 240)
# The same with a smaller second monitor (1000x600 beside the first one's top): a part of the screen no monitor
# shows lies under it.
add_test(NAME tst_edgedockmonitorsx11_unequal
    COMMAND xvfb-run -a -s "-screen 0 2600x1000x24 -noreset -nolisten tcp"
        ${CMAKE_CURRENT_SOURCE_DIR}/twomonitors.sh $<TARGET_FILE:tst_edgedockmonitorsx11>)
set_tests_properties(tst_edgedockmonitorsx11_unequal PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;KTR_TEST_X11=1;KTR_SECOND_MONITOR=1000/265x600/159+1600+0" LABELS x11 TIMEOUT 240)
