# The report dispatcher's passes, without the thread that runs them.
target_sources(automation_core PRIVATE dispatcher.h dispatcher.cpp)
