tessary_bench(bench_camera SOURCES bench_camera.cpp benchutil.h LIBS tessary_camera Qt5::Gui Qt5::Multimedia)
