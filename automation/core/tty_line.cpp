#include "automation/core/tty_line.h"

// termios2 carries any baud rate; its header clashes with <termios.h>, so this file uses only
// the kernel's definitions.
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace {

struct Speed_Code {
    uint32_t rate;
    tcflag_t code;
};

constexpr Speed_Code Standard_Speeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Standard rates keep their classic code so that every tool reads them back; others go by
// number.
tcflag_t Speed_Flag(uint32_t rate) {
    for (const Speed_Code& s : Standard_Speeds)
        if (s.rate == rate) return s.code;
    return BOTHER;
}

constexpr tcflag_t Size_Flags[] = {CS5, CS6, CS7, CS8};
constexpr tcflag_t Parity_Flags[] = {0, PARENB | PARODD, PARENB, PARENB | PARODD | CMSPAR,
                                     PARENB | CMSPAR};

} // namespace

std::optional<uint32_t> Line_Control_Flags(const Line_Settings& line) {
    if (line.Baud_Rate == 0 || line.Byte_Size < 5 || line.Byte_Size > 8 || line.Parity > 4)
        return std::nullopt;
    if (line.Stop_Bits != 0 && line.Stop_Bits != 2) return std::nullopt;
    return Speed_Flag(line.Baud_Rate) | Size_Flags[line.Byte_Size - 5] | Parity_Flags[line.Parity] |
           (line.Stop_Bits == 2 ? CSTOPB : 0);
}

int Read_Tty_State(int fd) {
    termios2 state{};
    return ::ioctl(fd, TCGETS2, &state) == 0 ? 0 : errno;
}

int Apply_Tty_Line(int fd, const Line_Settings& line) {
    const std::optional<uint32_t> line_flags = Line_Control_Flags(line);
    if (!line_flags) return EINVAL;
    termios2 state{};
    if (::ioctl(fd, TCGETS2, &state) != 0) return errno;
    state.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                               IXOFF | IXANY | INPCK);
    state.c_oflag &= ~tcflag_t(OPOST);
    state.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // A cleared input speed field means "same as output".
    state.c_cflag &=
        ~tcflag_t(CBAUD | CIBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    state.c_cflag |= CLOCAL | CREAD | *line_flags;
    state.c_ispeed = state.c_ospeed = line.Baud_Rate;
    state.c_cc[VMIN] = 1;
    state.c_cc[VTIME] = 0;
    return ::ioctl(fd, TCSETS2, &state) == 0 ? 0 : errno;
}
