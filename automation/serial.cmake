# The serial port driver, COM port names and the serial receive poll (Qt-free).
target_sources(automation_core PRIVATE
  tty_lock.h tty_lock.cpp
  tty_line.h tty_line.cpp
  serial_port.h serial_port.cpp
  com_names.h com_names.cpp
  serial_receive.h serial_receive.cpp
)
