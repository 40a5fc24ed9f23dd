# DC-09 protocol core: AES (checked against python3's cryptography and openssl), CRC, frame
# decoder, answer builder.
morvel_add_test(receiver_core_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/aes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crc_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dc09_decoder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dc09_encrypted_frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dc09_response_test.cpp
  LIBS receiver_core
  LABELS core)
target_compile_definitions(receiver_core_test PRIVATE MORVEL_SOURCE_FALLBACK="${CMAKE_SOURCE_DIR}")
