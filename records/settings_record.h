#pragma once
// The live configuration: a 256-byte packed record that is the settings file byte for byte.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct Settings_Record {
    uint8_t DC9_Port_Enable;
    int32_t DC9_Port;
    int32_t DC9_Conn_Timeout;
    uint8_t DC9_AES_Mode;   // 0 off, 1 AES-128, 2 AES-192, 3 AES-256
    uint8_t DC9_Refuse_SIA; // 0 accept "SIA-DCS" frames, 1 refuse them ("DUH")
    uint8_t Reserved_11[4];
    uint8_t DC9_Max_Per_Address; // connections held at once from one address, 0 = no limit
    uint8_t DC9_Encoding_Key[32];
    uint8_t Mon_Port_Open; // 0 closed, 1 TCP, 2 serial
    uint8_t Mon_Server;    // 1 server, 0 client
    int32_t Mon_Port;
    int8_t Test_Rec_Nr;
    uint8_t Reserved_55[9];
    char Out_IP[16];
    char COM_Nr[6];
    int32_t COM_Baud;
    int32_t Test_Heartbeat_Period; // seconds, 0 = no heartbeat
    uint8_t Report_Format;         // 0 "SG MLR2-DG", 1 "SG MLR2000"
    uint8_t Time_Synch;
    int32_t Cfg_Mark; // 1602 once loaded
    uint8_t Reserved_100[12];
    uint8_t Start_In_Background;
    uint8_t Reserved_113[123];
    uint16_t Metrics_Port;    // the metrics endpoint's TCP port, 0 = off
    char Metrics_Address[16]; // its listen address, zero-padded; empty = 127.0.0.1
    uint8_t Reserved_254[2];
};
#pragma pack(pop)

static_assert(sizeof(Settings_Record) == 256);
static_assert(offsetof(Settings_Record, DC9_Port) == 1);
static_assert(offsetof(Settings_Record, DC9_Conn_Timeout) == 5);
static_assert(offsetof(Settings_Record, DC9_AES_Mode) == 9);
static_assert(offsetof(Settings_Record, DC9_Refuse_SIA) == 10);
static_assert(offsetof(Settings_Record, DC9_Max_Per_Address) == 15);
static_assert(offsetof(Settings_Record, DC9_Encoding_Key) == 16);
static_assert(offsetof(Settings_Record, Mon_Port_Open) == 48);
static_assert(offsetof(Settings_Record, Mon_Server) == 49);
static_assert(offsetof(Settings_Record, Mon_Port) == 50);
static_assert(offsetof(Settings_Record, Test_Rec_Nr) == 54);
static_assert(offsetof(Settings_Record, Out_IP) == 64);
static_assert(offsetof(Settings_Record, COM_Nr) == 80);
static_assert(offsetof(Settings_Record, COM_Baud) == 86);
static_assert(offsetof(Settings_Record, Test_Heartbeat_Period) == 90);
static_assert(offsetof(Settings_Record, Report_Format) == 94);
static_assert(offsetof(Settings_Record, Time_Synch) == 95);
static_assert(offsetof(Settings_Record, Cfg_Mark) == 96);
static_assert(offsetof(Settings_Record, Start_In_Background) == 112);
static_assert(offsetof(Settings_Record, Metrics_Port) == 236);
static_assert(offsetof(Settings_Record, Metrics_Address) == 238);

constexpr int32_t Cfg_Mark_Value = 1602;
