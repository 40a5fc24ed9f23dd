# The automation link through the real program: events forwarded per second from a full
# ring, and the delay from a panel's frame to its line at the automation software. Run it as
#   MORVEL_BIN_DIR=<build>/bin <build>/bin/automation_link_bench
if(MORVEL_WITH_QT)
  add_executable(automation_link_bench automation_link_bench.cpp)
  target_link_libraries(automation_link_bench PRIVATE morvel_options receiver_core store_core)
  add_dependencies(automation_link_bench morvel automation-sim)
endif()
