tessary_bench(bench_receive SOURCES bench_receive.cpp LIBS tessary_receive tessary_decode tessary_qrkit tessary_send Qt5::Gui)
