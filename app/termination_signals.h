#pragma once
// SIGTERM and SIGINT, turned into a call on the window thread: the handler only writes a byte
// into a socket pair, which a socket notifier reads in the event loop.
#include <QObject>
#include <functional>

class QSocketNotifier;

class Termination_Signals : public QObject {
    Q_OBJECT

  public:
    // One instance at a time; the previous handlers come back when it is destroyed.
    explicit Termination_Signals(std::function<void()> on_signal);
    ~Termination_Signals() override;

  private:
    std::function<void()> on_signal_;
    QSocketNotifier* notifier_ = nullptr;
};
