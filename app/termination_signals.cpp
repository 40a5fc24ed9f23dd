/*
 * Turns SIGTERM and SIGINT into a call of on_signal_ on the event loop: On_Signal only writes a
 * byte into a socket pair, and a QSocketNotifier on the other end drains it and makes the call.
 * The previous handlers wait in file-wide statics until the destructor restores them.
 */
#include "app/termination_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int Pair[2] = {-1, -1}; // [0] written by the handler, [1] read by the notifier
struct sigaction Previous_Term, Previous_Int;

void On_Signal(int) {
    // write may change errno under the code the signal interrupted.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(Pair[0], &byte, 1);
    errno = saved;
}

} // namespace

Termination_Signals::Termination_Signals(std::function<void()> on_signal)
    : on_signal_(std::move(on_signal)) {
    // On failure no handler is installed and notifier_ stays null, so the destructor does nothing.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, Pair) != 0) return;
    notifier_ = new QSocketNotifier(Pair[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (read(Pair[1], bytes, sizeof bytes) > 0) {
        }
        on_signal_();
    });
    struct sigaction action {};
    action.sa_handler = On_Signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &Previous_Term);
    sigaction(SIGINT, &action, &Previous_Int);
}

Termination_Signals::~Termination_Signals() {
    if (notifier_ == nullptr) return;
    sigaction(SIGTERM, &Previous_Term, nullptr);
    sigaction(SIGINT, &Previous_Int, nullptr);
    delete notifier_;
    close(Pair[0]);
    close(Pair[1]);
    Pair[0] = Pair[1] = -1;
}
