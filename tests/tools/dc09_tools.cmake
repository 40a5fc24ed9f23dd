# dc09-send and dc09-load: frames, answer checks, options and figures (no network).
morvel_add_test(dc09_tools_test SOURCES dc09_tools_test.cpp
  LIBS dc09_send_core dc09_load_core
  LABELS core)

# The two programs: exit codes against scripted peers and against the real receiver.
if(TARGET morvel)
  morvel_add_test(dc09_tools_process_test SOURCES dc09_tools_process_test.cpp
    LIBS Threads::Threads
    LABELS "tools;end_to_end")
  add_dependencies(dc09_tools_process_test morvel dc09-send dc09-load)
endif()
