tessary_bench(bench_reader SOURCES bench_reader.cpp
    LIBS tessary_impairedframes tessary_simcam tessary_qrkit tessary_format Qt5::Gui)
tessary_bench(bench_gridframes SOURCES bench_gridframes.cpp
    LIBS tessary_simcam tessary_qrkit tessary_send tessary_receiverules tessary_format Qt5::Gui)
