# The event ring and the object table: lookups, the supervision tick, append + store.
add_executable(store_bench ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp)
target_link_libraries(store_bench PRIVATE morvel_options store_core benchmark::benchmark
                      benchmark::benchmark_main)
