# The receiver port with Timer_DC9 and its connection supervision, the read handler of event
# intake, and the handlers of the "DC-09 Receiver" tab: receiver_qt.
add_library(receiver_qt STATIC
  event_intake.cpp event_intake.h
  panel_poller.cpp panel_poller.h
  receiver_part.cpp receiver_part.h
  receiver_port.cpp receiver_port.h
  receiver_tab.cpp receiver_tab.h
)
target_link_libraries(receiver_qt PUBLIC receiver_core app_qt store_core Qt6::Network)
