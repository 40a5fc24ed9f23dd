# The serial link's Qt parts: the serial receive thread, the port list, the "Serial Port
# Settings" window and the virtual serial ports (socat), in the automation link's library.
target_sources(automation_core PRIVATE virtual_ports.h virtual_ports.cpp)
target_sources(automation_qt PRIVATE
  AT_Rec_Thread.h AT_Rec_Thread.cpp
  Com_settings.h Com_settings.cpp
  com_port_list.h com_port_list.cpp
  virtual_ports_tool.h virtual_ports_tool.cpp
  serial_part.h serial_part.cpp
)
