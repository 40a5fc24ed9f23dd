# The event ring, the object table and their data files; the ring's threads under TSan.
morvel_add_test(store_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/data_file_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/event_ring_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/object_table_test.cpp
  LIBS store_core
  LABELS core)
morvel_add_test(store_concurrency_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_ring_concurrency_test.cpp
  LIBS store_core
  LABELS "core;concurrency")
