# Needs a real X server (Xvfb under test.sh); leaves on the root what a window manager that died leaves.
ktr_add_test(tst_windowhints SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tst_windowhints.cpp LIBS ktr_platform X11)
pkg_check_modules(KTR_TEST_XCB_HINTS REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(tst_windowhints PRIVATE PkgConfig::KTR_TEST_XCB_HINTS)
