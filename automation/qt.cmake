# The automation link with Timer_Out and its sockets, the automation tab's handlers, the
# dispatcher thread and Send_To_Automation: automation_qt.
add_library(automation_qt STATIC
  automation_link.cpp automation_link.h
  automation_tab.cpp automation_tab.h
  automation_part.cpp automation_part.h
  Monitoring_Thread.cpp Monitoring_Thread.h
  send_to_automation.cpp send_to_automation.h
  serial_link_port.cpp serial_link_port.h
  notify_sound.cpp notify_sound.h
)
target_link_libraries(automation_qt PUBLIC automation_core app_qt store_qt Qt6::Network)
