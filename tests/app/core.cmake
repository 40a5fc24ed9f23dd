# The shell's Qt-free core: settings file and fields, log text and files, reveal keys, the
# command line and its settings commands.
morvel_add_test(app_core_test
  SOURCES
    settings_file_test.cpp
    settings_fields_test.cpp
    log_text_test.cpp
    reveal_keys_test.cpp
    command_line_test.cpp
    settings_commands_test.cpp
  LIBS app_core
  LABELS core)
