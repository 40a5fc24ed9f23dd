#include "receiver/panel_poller.h"

#include <QSocketNotifier>
#include <sys/epoll.h>
#include <unistd.h>

namespace {
// Sockets served per wake-up; the rest wake the loop again at once.
constexpr int Batch = 256;
} // namespace

Panel_Poller::Panel_Poller(QObject* parent, std::function<void(void*)> ready,
                           std::function<void()> pass_done)
    : QObject(parent), ready_(std::move(ready)), pass_done_(std::move(pass_done)) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Panel_Poller::Poll);
}

Panel_Poller::~Panel_Poller() {
    notifier_->setEnabled(false);
    ::close(epoll_);
}

bool Panel_Poller::Watch(int fd, void* context) {
    // Level-triggered: a socket that still has data after its read is reported again at the
    // next wake-up, after the others that are ready.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = context;
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void Panel_Poller::Forget(int fd) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void Panel_Poller::Poll() {
    epoll_event events[Batch];
    const int ready = ::epoll_wait(epoll_, events, Batch, 0);
    for (int i = 0; i < ready; ++i)
        ready_(events[i].data.ptr);
    if (ready > 0) pass_done_();
}
