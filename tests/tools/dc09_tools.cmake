# dc09-send and dc09-load: frames, answer checks, options and figures (no network).
morvel_add_test(dc09_tools_test SOURCES dc09_tools_test.cpp
  LIBS dc09_send_core dc09_load_core
  LABELS core)
