#pragma once
// The DC-09 answer frames: "ACK", "*ACK" (encrypted), "NAK" with the receiver's clock and
// "DUH", echoing the sequence number and the receiver, line and account fields.
#include "receiver/core/aes.h"
#include "receiver/core/dc09_answer.h"
#include "receiver/core/dc09_framing.h"
#include "records/event_record.h"

#include <cstddef>
#include <cstdint>
#include <random>

constexpr size_t DC9_Response_Size = 512;

// Writes the answer frame into out: LF, CRC (4 hex digits), length (4 hex digits), the
// message, CR and a zero byte that is not sent. Returns the number of bytes to send (without
// the zero byte). answer is Answer_ACK, Answer_Star_ACK, Answer_NAK or Answer_DUH; any other
// value writes an empty text and returns 0.
//
// now_utc is the receiver's clock in seconds since 1970 UTC: "NAK" always carries it, "ACK"
// and "DUH" when the frame had a timestamp (Time_Received not 0), "*ACK" always, enciphered
// in CBC mode with cipher (the key that deciphered the frame) behind pad characters drawn from
// pad_source. A "*ACK" without a cipher, or whose enciphering failed, is not built: an empty
// text, 0 returned.
//
// The header echoes the frame's: R and the receiver digits when the frame sent an R field (or
// the record holds digits), L and the line digits when it sent an L field, even an empty one,
// else "L0"; # and the account, "#" alone when empty. sent says which fields the frame held.
size_t Build_DC9_Response(DC9_Answer answer, const Event_Record& record, int32_t sequence,
                          AES_Context* cipher, int64_t now_utc, char out[DC9_Response_Size],
                          std::minstd_rand& pad_source, DC9_Header_Sent sent = {});

// The same with the calling thread's own generator, never seeded.
size_t Build_DC9_Response(DC9_Answer answer, const Event_Record& record, int32_t sequence,
                          AES_Context* cipher, int64_t now_utc, char out[DC9_Response_Size],
                          DC9_Header_Sent sent = {});

// The same with the key by aes_mode (key size as AES_Key_Bits) and the first 16, 24 or 32 bytes
// of key, set up for this answer alone.
size_t Build_DC9_Response(DC9_Answer answer, const Event_Record& record, int32_t sequence,
                          uint8_t aes_mode, const uint8_t key[32], int64_t now_utc,
                          char out[DC9_Response_Size], std::minstd_rand& pad_source);
size_t Build_DC9_Response(DC9_Answer answer, const Event_Record& record, int32_t sequence,
                          uint8_t aes_mode, const uint8_t key[32], int64_t now_utc,
                          char out[DC9_Response_Size]);

// Writes the CRC and length fields of the answer in out (LF, 8 field bytes, message_length
// message bytes and the CR, as Build_DC9_Response leaves it) in form, for a panel that reads
// its answers as it writes its frames: a binary CRC (the message moves 2 bytes up, the length
// written "0LLL"), a CRC and length that take in the CR. Returns the bytes to send; a zero byte
// follows them, which a binary CRC may also hold, so the count is what tells the end.
size_t Frame_DC9_Answer(char out[DC9_Response_Size], size_t message_length, DC9_Frame_Form form);
