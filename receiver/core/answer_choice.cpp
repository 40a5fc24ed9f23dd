#include "receiver/core/answer_choice.h"

DC9_Answer Choose_DC9_Answer(DC9_Answer decoded, uint8_t time_synch, uint8_t aes_mode) {
    switch (decoded) {
    case Answer_ACK:
        return aes_mode == 0 ? Answer_ACK : Answer_DUH;
    case Answer_Star_ACK:
        return time_synch == 0 ? Answer_Star_ACK : Answer_NAK;
    case Answer_NAK:
        return Answer_NAK;
    case Answer_None:
        return Answer_None;
    default:
        return Answer_DUH;
    }
}

int32_t Connection_Ticks_After(DC9_Answer sent, int32_t conn_timeout) {
    return sent == Answer_ACK || sent == Answer_Star_ACK ? conn_timeout : Short_Connection_Ticks;
}
