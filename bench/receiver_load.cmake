# The receiver under load on loopback (store-before-acknowledge included): the real program
# headless and dc09-load, case by case. Run: cmake --build <build> --target bench_receiver_load
if(TARGET morvel AND TARGET dc09-load)
  add_custom_target(bench_receiver_load
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/receiver_load.sh ${CMAKE_BINARY_DIR}/bin 3
    DEPENDS morvel dc09-load automation-sim
    USES_TERMINAL)
endif()
