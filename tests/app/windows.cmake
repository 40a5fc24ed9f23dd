# The shell's windows, log writer and shutdown, on Qt's offscreen platform.
if(MORVEL_WITH_QT)
  morvel_add_qt_test(app_window_test
    SOURCES main_form_test.cpp log_windows_test.cpp lifecycle_test.cpp
    LIBS app_qt
    LABELS app)
endif()
