# MLR2 formatting and dispatcher passes.
add_executable(automation_bench automation_bench.cpp)
target_link_libraries(automation_bench PRIVATE morvel_options automation_core benchmark::benchmark)
