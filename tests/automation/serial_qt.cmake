# The serial link's Qt parts: virtual ports (Qt-free logic), the serial receive thread, the port
# list and the serial settings window on pseudo-terminals, the virtual ports command with socat,
# and the real program with its automation link on a serial line.
if(MORVEL_WITH_QT)
  morvel_add_test(virtual_ports_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/virtual_ports_test.cpp
    LIBS automation_core
    LABELS core)

  morvel_add_qt_test(serial_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_window_fixture.h
            ${CMAKE_CURRENT_LIST_DIR}/at_rec_thread_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/com_port_list_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/com_settings_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/virtual_ports_tool_test.cpp
    LIBS automation_qt
    LABELS "automation;concurrency")

  morvel_add_test(serial_end_to_end_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_end_to_end_test.cpp
    LIBS automation_core Qt6::Core
    LABELS "automation;end_to_end")
  add_dependencies(serial_end_to_end_test morvel automation-sim dc09-send)
endif()
