# The automation link through the real program: events forwarded per second from a full
# ring, and the delay from a panel's frame to its line at the automation software.
# Run: cmake --build <build> --target bench_automation_link
if(MORVEL_WITH_QT)
  add_executable(automation_link_bench automation_link_bench.cpp)
  target_link_libraries(automation_link_bench PRIVATE morvel_options receiver_core store_core)
  add_dependencies(automation_link_bench morvel automation-sim)
  add_custom_target(bench_automation_link
    COMMAND ${CMAKE_COMMAND} -E env MORVEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin
            $<TARGET_FILE:automation_link_bench>
    DEPENDS automation_link_bench
    USES_TERMINAL)
endif()
