# Receiver port and intake logic without Qt: the connection table, the answer choice, the
# extended data fields, the key entry rules and the intake of one read with its store.
morvel_add_test(receiver_intake_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/answer_choice_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/connection_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/extended_data_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/intake_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/key_entry_test.cpp
  LIBS receiver_core dc09_tool_common
  LABELS core)
