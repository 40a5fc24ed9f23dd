#pragma once
// Many panel sockets behind one epoll descriptor, which is the only descriptor of theirs that
// the event loop of the poller's thread (the receiver thread) watches: the loop's own poll then
// costs the same for 10 or 2000 connections, and one wake-up serves every socket that has data.
// On that thread only.
#include <QObject>
#include <functional>

class QSocketNotifier;

class Panel_Poller : public QObject {
    Q_OBJECT

  public:
    // ready runs on the poller's thread for each watched socket that has data (or was closed),
    // with the context given to Watch; pass_done after the sockets of one wake-up were served.
    Panel_Poller(QObject* parent, std::function<void(void* context)> ready,
                 std::function<void()> pass_done);
    ~Panel_Poller() override;

    bool Watch(int fd, void* context);
    void Forget(int fd); // before the socket is closed

  private:
    void Poll();

    int epoll_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void(void*)> ready_;
    std::function<void()> pass_done_;
};
