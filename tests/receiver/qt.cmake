# The receiver with Qt: the "DC-09 Receiver" tab and Timer_DC9's port on the offscreen
# platform, and the real program against panels on loopback TCP.
if(MORVEL_WITH_QT)
  morvel_add_qt_test(receiver_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/receiver_window_test.cpp
    LIBS receiver_qt dc09_tool_common
    LABELS receiver)
  morvel_add_test(receiver_end_to_end_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/receiver_end_to_end_test.cpp
    LIBS dc09_tool_common
    LABELS "receiver;end_to_end")
  add_dependencies(receiver_end_to_end_test morvel)
endif()
