#pragma once
// The automation link over loopback TCP for the tests that run the dispatcher on its own thread:
// the automation software acknowledging every line from a thread of its own, and the
// dispatcher's hooks that write each line on the link and read its answer there, as the
// program's link does on the dispatcher's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/core/dispatcher.h"
#include "tests/support/automation_software.h"
#include "tests/support/tcp_peer.h"

class Acknowledging_Software {
  public:
    explicit Acknowledging_Software(Tcp_Connection& software)
        : software_(software), thread_([this] { Run(); }) {}
    ~Acknowledging_Software() { Stop(); }

    void Stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // The lines acknowledged so far, in the order they came.
    std::vector<std::string> Lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    void Run() {
        using namespace std::chrono_literals;
        while (!done_.load()) {
            const auto line = software_.Read_Until(DC4, 100ms);
            if (!line) continue;
            software_.Send(std::string(1, ACK));
            const std::lock_guard lock(mutex_);
            lines_.push_back(*line);
        }
    }

    Tcp_Connection& software_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Errors fail the test; the answer wait reads the byte from the link itself (shutdown's setting of
// answer_event ends it at once).
inline Dispatcher_Hooks Tcp_Link_Hooks(Tcp_Connection& link, std::atomic<uint8_t>& answer,
                                       platform::Event& answer_event) {
    Dispatcher_Hooks hooks;
    hooks.log_error = [](const std::string& text) { ADD_FAILURE() << text; };
    hooks.log_notice = [](const std::string&) {};
    hooks.data_log_answer = [](uint8_t) {};
    hooks.link_sound = [] {};
    hooks.send = [&link](std::string_view line, bool) {
        link.Send(line);
        return Send_Result::Sent;
    };
    hooks.wait = [&link, &answer, &answer_event](platform::Event& event,
                                                 std::chrono::milliseconds timeout) {
        if (&event != &answer_event) return event.Wait(timeout);
        if (event.Is_Set()) return true; // shutdown's wake
        const int byte = link.Read_Byte(timeout);
        if (byte < 0) return false;
        answer.store(uint8_t(byte));
        event.Set();
        return true;
    };
    return hooks;
}
