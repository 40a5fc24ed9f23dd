# The shell's windows and Qt services: main window, about, system log and data log windows,
# the log writer, message boxes, the lifecycle and the program `morvel`.
add_library(app_qt STATIC
  Main_unit.cpp
  About.cpp
  Log.cpp
  Log_test.cpp
  log_line.cpp
  dialogs.cpp
  icons.cpp
  program_parts.cpp
  termination_signals.cpp
  lifecycle.cpp
)
target_link_libraries(app_qt PUBLIC app_core store_core Qt6::Widgets)
target_compile_definitions(app_qt PRIVATE MORVEL_VERSION="${PROJECT_VERSION}")

add_executable(morvel main.cpp)
target_link_libraries(morvel PRIVATE app_qt)
# Every module library with windows, timers, sockets or threads joins the program.
foreach(part store_qt receiver_qt automation_qt)
  if(TARGET ${part})
    target_link_libraries(morvel PRIVATE ${part})
  endif()
endforeach()
