# The event ring, the object table with its supervision, and their data files.
target_sources(store_core PRIVATE
  data_file.cpp data_file.h
  event_ring.cpp event_ring.h
  object_table.cpp object_table.h
)
