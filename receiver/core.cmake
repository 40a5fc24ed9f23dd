# DC-09 protocol core: AES, CRC, frame decoder and answer builder.
target_sources(receiver_core PRIVATE
  aes.cpp aes.h
  dc09_answer.h
  dc09_crc.cpp dc09_crc.h
  dc09_decoder.cpp dc09_decoder.h
  dc09_hex.h
  dc09_response.cpp dc09_response.h
)
