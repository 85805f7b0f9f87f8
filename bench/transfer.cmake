tessary_bench(bench_transfer SOURCES bench_transfer.cpp
    LIBS tessary_receive tessary_testsupport tessary_simcam tessary_cli tessary_send tessary_qrkit tessary_format Qt5::Gui)
