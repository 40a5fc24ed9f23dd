morvel_add_test(dispatcher_test SOURCES dispatcher_test.cpp LIBS automation_core
  LABELS "core;concurrency")
morvel_add_test(dispatcher_thread_test SOURCES dispatcher_thread_test.cpp LIBS automation_core
  LABELS "core;concurrency")
