# The event list and object list windows, on the offscreen platform.
if(MORVEL_WITH_QT)
  morvel_add_qt_test(store_windows_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/qt_application.cpp
            ${CMAKE_CURRENT_LIST_DIR}/grid_cells_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/event_list_window_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/object_list_window_test.cpp
    LIBS store_qt)
endif()
