# DC-09 protocol core: decoding, answers, AES blocks.
add_executable(bench_receiver ${CMAKE_CURRENT_LIST_DIR}/receiver_bench.cpp)
target_link_libraries(bench_receiver PRIVATE morvel_options receiver_core benchmark::benchmark
  benchmark::benchmark_main)
