# Receiver port and intake logic without Qt: the connection table, the answer choice, the
# extended data fields, the key entry rules and the intake of one read (store-before-answer).
target_sources(receiver_core PRIVATE
  answer_choice.cpp answer_choice.h
  connection_table.cpp connection_table.h
  extended_data.cpp extended_data.h
  intake.cpp intake.h
  key_entry.cpp key_entry.h
)
