# Sur-Gard MLR2 heartbeat and report lines.
target_sources(automation_core PRIVATE mlr2_format.h mlr2_format.cpp)
