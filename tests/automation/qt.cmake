# The automation link's Qt side: Timer_Out and its sockets on 127.0.0.1, the serial branch on
# pseudo-terminals, the tab's handlers, Send_To_Automation and the dispatcher's thread.
if(MORVEL_WITH_QT)
  morvel_add_qt_test(automation_link_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_fixture.h
            ${CMAKE_CURRENT_LIST_DIR}/automation_link_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/automation_tab_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/send_to_automation_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/monitoring_thread_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/clear_events_test.cpp
    LIBS automation_qt
    LABELS automation)
endif()

# The automation path through the real program, with panels and the automation software on
# 127.0.0.1 or a pseudo-terminal.
if(MORVEL_WITH_QT)
  morvel_add_test(automation_end_to_end_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/end_to_end_rig.h
            ${CMAKE_CURRENT_LIST_DIR}/automation_end_to_end_test.cpp
    LIBS automation_core
    LABELS "automation;end_to_end")
  add_dependencies(automation_end_to_end_test morvel automation-sim dc09-send)
endif()
