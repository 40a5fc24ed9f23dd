# The event list and object list windows: a refresh of a full ring or table with the painting
# of the visible rows, and the supervision timer over 10000 objects (offscreen platform).
if(MORVEL_WITH_QT)
  add_executable(store_windows_bench ${CMAKE_CURRENT_LIST_DIR}/store_windows_bench.cpp)
  target_link_libraries(store_windows_bench PRIVATE morvel_options store_qt Qt6::Test benchmark::benchmark)
endif()
