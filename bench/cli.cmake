tessary_bench(bench_hostile SOURCES bench_hostile.cpp LIBS Qt5::Gui)
target_include_directories(bench_hostile PRIVATE ${PROJECT_SOURCE_DIR}/tests/cli)
add_dependencies(bench_hostile tessary-cli)
