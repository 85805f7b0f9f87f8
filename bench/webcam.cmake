# The camera stack under the simulated webcam; its library comes from tests/webcam.
if(NOT TARGET tessary_webcam)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tests/webcam ${CMAKE_BINARY_DIR}/webcam-lib)
endif()
tessary_bench(bench_webcam SOURCES bench_webcam.cpp benchutil.h LIBS tessary_camera tessary_testsupport Qt5::Multimedia)
target_include_directories(bench_webcam PRIVATE ${CMAKE_SOURCE_DIR}/tests/webcam)
target_compile_definitions(bench_webcam PRIVATE TESSARY_WEBCAM_LIB="$<TARGET_FILE:tessary_webcam>")
add_dependencies(bench_webcam tessary_webcam)
