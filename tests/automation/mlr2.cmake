morvel_add_test(mlr2_format_test SOURCES mlr2_format_test.cpp LIBS automation_core LABELS core)
