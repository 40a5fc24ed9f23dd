# The real program: headless start, second copy, signal shutdown, settings commands.
if(MORVEL_WITH_QT)
  morvel_add_test(app_end_to_end_test
    SOURCES end_to_end_test.cpp
    LIBS app_core Qt6::Core
    LABELS "app;end_to_end")
  add_dependencies(app_end_to_end_test morvel)
endif()
