# The event list and object list windows: store_qt.
add_library(store_qt STATIC
  grid_cells.cpp
  grid_model.cpp
  grid_view.cpp
  grid_cell_delegate.cpp
  question.cpp
  event_list_model.cpp
  object_list_model.cpp
  Event_log.cpp
  Id_list.cpp
  store_part.cpp
)
target_link_libraries(store_qt PUBLIC store_core app_qt Qt6::Widgets)
