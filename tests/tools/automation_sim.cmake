morvel_add_test(automation_sim_test SOURCES automation_sim_test.cpp LIBS automation_sim_core
  LABELS core)
# Runs the built program; it must exist before the test does.
morvel_add_test(automation_sim_process_test SOURCES automation_sim_process_test.cpp LIBS util
  LABELS core)
add_dependencies(automation_sim_process_test automation-sim)
