# Qt-free parts of the shell: process-wide state, the settings file and fields, the log's text
# and files, the data log's reveal keys, the command line and its settings commands.
target_sources(app_core PRIVATE
  shared_state.cpp
  settings_file.cpp
  settings_fields.cpp
  latin1.cpp
  log_text.cpp
  reveal_keys.cpp
  command_line.cpp
  settings_commands.cpp
)
