# bench_memory writes its GIFs and JPEGs with the tests' picture writers (tests/support/picturefiles.h).
add_executable(bench_memory ${CMAKE_CURRENT_SOURCE_DIR}/bench_memory.cpp)
target_link_libraries(bench_memory PRIVATE ktr_app ktr_testsupport)
