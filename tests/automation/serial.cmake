# The serial port driver, COM port names and the serial receive poll, on pseudo-terminals.
morvel_add_test(serial_test
  SOURCES pty_pair.h tty_speed.h tty_speed.cpp tty_line_test.cpp serial_port_test.cpp com_names_test.cpp
          serial_receive_test.cpp
  LIBS automation_core
  LABELS "core;concurrency")
