tessary_bench(bench_send SOURCES bench_send.cpp benchutil.h LIBS tessary_send tessary_format Qt5::Core)
tessary_bench(bench_playback SOURCES bench_playback.cpp LIBS tessary_app)
