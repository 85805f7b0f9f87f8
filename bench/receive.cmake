tessary_bench(bench_receive SOURCES bench_receive.cpp LIBS tessary_receive tessary_decode tessary_qrkit Qt5::Gui)
