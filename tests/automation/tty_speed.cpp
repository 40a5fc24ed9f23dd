#include "tests/automation/tty_speed.h"

// termios2 holds the speed as a number; its header clashes with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

uint32_t Tty_Output_Speed(int fd) {
    termios2 state{};
    return ::ioctl(fd, TCGETS2, &state) == 0 ? state.c_ospeed : 0;
}
