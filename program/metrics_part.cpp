/*
 * Serves Prometheus and health metrics by joining an HTTP server to counters owned elsewhere.
 * Metrics_Part builds one shared Metrics_Server and hands copies of its pointer to the Create,
 * Start_Timers and Close_Sockets steps. Those steps must run in that order, because Create
 * supplies the state and the gauge timer that Start needs. On each request, the server's handler
 * builds a fresh Metrics_Values from relaxed counter loads, one ring scan, and the object gauges
 * that the window thread stored in atomics.
 */
#include "program/metrics_part.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "app/core/receiver_state.h"
#include "app/log_line.h"
#include "app/main_window.h"
#include "automation/core/dispatcher.h"
#include "program/metrics_server.h"
#include "program/metrics_text.h"
#include "receiver/core/receiver_counters.h"
#include "store/core/event_ring.h"
#include "store/core/object_table.h"

namespace {

constexpr std::chrono::milliseconds Gauge_Period{1000};
constexpr const char* Default_Address = "127.0.0.1";

struct Metrics_Server {
    Metrics_Server(const Receiver_Counters& receiver, const Dispatcher_Counters& automation)
        : DC9_Counters(receiver), Automation_Counters(automation) {}

    const Receiver_Counters& DC9_Counters;
    const Dispatcher_Counters& Automation_Counters;
    QTimer* Gauge_Timer = nullptr;   // a child of the main window
    Receiver_State* State = nullptr; // set by Create
    // Taken on the window thread by the gauge timer.
    std::atomic<uint32_t> Objects_Known{0};
    std::atomic<uint32_t> Objects_Lost{0};
    std::atomic<bool> Output_Configured{false};
    // Last, so that it stops before the members its requests read go.
    Metrics_Http_Server Server{[this](const Http_Request& request) { return Answer(request); }};

    // Runs on the window thread, at start and then every Gauge_Period; a Mon_Port_Open of 1 or 2
    // counts as an output configured, and any other value does not.
    void Take_Window_Gauges() {
        const Object_Counts objects = Count_Objects(*State->Objects, State->Store_Mutex);
        Objects_Known.store(objects.Known);
        Objects_Lost.store(objects.Lost);
        Output_Configured.store(State->Settings.Mon_Port_Open == 1 ||
                                State->Settings.Mon_Port_Open == 2);
    }

    // Each counter is loaded on its own with relaxed order, so one answer may mix values from
    // slightly different moments; no lock is taken except the ring's.
    Metrics_Values Values() const {
        Metrics_Values v;
        constexpr auto relaxed = std::memory_order_relaxed;
        for (size_t k = 0; k < v.Frames.size(); ++k)
            v.Frames[k] = DC9_Counters.Frames[k].load(relaxed);
        v.Frames_Outside_Time_Window = DC9_Counters.Frames_Outside_Time_Window.load(relaxed);
        v.Frames_Repeated = DC9_Counters.Frames_Repeated.load(relaxed);
        v.Events_Stored = DC9_Counters.Events_Stored.load(relaxed);
        v.Events_Refused_Ring_Full = DC9_Counters.Events_Refused_Ring_Full.load(relaxed);
        v.Ring_Flushes = DC9_Counters.Ring_Flushes.load(relaxed);
        v.Flushed_Frames = DC9_Counters.Flushed_Frames.load(relaxed);
        v.Connections_Accepted = DC9_Counters.Connections_Accepted.load(relaxed);
        for (size_t k = 0; k < v.Connections_Closed.size(); ++k)
            v.Connections_Closed[k] = DC9_Counters.Connections_Closed[k].load(relaxed);
        v.Panel_Connections = DC9_Counters.Open_Connections.load(relaxed);
        v.Udp_Datagrams_Received = DC9_Counters.Datagrams_Received.load(relaxed);
        v.Udp_Datagrams_Dropped = DC9_Counters.Datagrams_Dropped.load(relaxed);
        v.Udp_Answers_Unsent = DC9_Counters.Datagram_Answers_Unsent.load(relaxed);
        v.Lines_Sent = Automation_Counters.Lines_Sent.load(relaxed);
        v.Answers_ACK = Automation_Counters.Answers_ACK.load(relaxed);
        v.Answers_NAK = Automation_Counters.Answers_NAK.load(relaxed);
        v.Answers_Other = Automation_Counters.Answers_Other.load(relaxed);
        v.Answers_None = Automation_Counters.Answers_None.load(relaxed);
        const int64_t last_ack = Automation_Counters.Last_ACK_Ms.load(relaxed);
        // A negative Last_ACK_Ms leaves the age unset; otherwise it is measured on steady_clock,
        // so now 125000 ms and a last ACK at 120500 ms give 4.5 s.
        if (last_ack >= 0) {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            v.Seconds_Since_Last_ACK = double(now.count() - last_ack) / 1000.0;
        }
        // One scan under the ring's lock, as short as the intake's own append.
        const Ring_Counts ring =
            Count_Ring_Slots(*State->Ring, {State->Ring_Mutex, State->Ring_Changes});
        v.Ring_Slots_In_Use = ring.In_Use;
        v.Ring_Slots_Unreported = ring.Unreported;
        v.Objects_Known = Objects_Known.load();
        v.Objects_Lost = Objects_Lost.load();
        v.Link_State = State->Out_Link_State.load();
        v.Output_Configured = Output_Configured.load();
        return v;
    }

    // GET (or HEAD) /metrics and /health; anything else is not found.
    Http_Answer Answer(const Http_Request& request) const {
        // HEAD is matched like GET, so it gets the same status and Content-Type.
        const bool get = request.Method == "GET" || request.Method == "HEAD";
        if (get && request.Path == "/metrics")
            return {200, "text/plain; version=0.0.4", Prometheus_Text(Values())};
        if (get && request.Path == "/health")
            return {200, "application/json", Health_Json(Values())};
        return {404, "", ""};
    }

    void Start() {
        const uint16_t port = State->Settings.Metrics_Port;
        // Port 0 leaves both the gauge timer and the server stopped.
        if (port == 0) return;
        // Metrics_Address is a fixed array that may fill its whole size without a terminator, so
        // strnlen bounds the copy.
        std::string address(
            State->Settings.Metrics_Address,
            strnlen(State->Settings.Metrics_Address, sizeof State->Settings.Metrics_Address));
        if (address.empty()) address = Default_Address;
        // Taken once before the timer's first tick, so the earliest scrape sees real object counts
        // rather than zeros.
        Take_Window_Gauges();
        Gauge_Timer->start();
        const QString where =
            QString::fromStdString(address) + QStringLiteral(":") + QString::number(port);
        if (!Server.Start(address, port)) {
            Log_Line(QStringLiteral("Metrics endpoint: unable to listen on ") + where,
                     Log_Colour::Red);
            return;
        }
        Log_Line(QStringLiteral("Metrics endpoint listening on ") + where);
    }

    void Stop() {
        // Gauge_Timer is null only if Create never ran.
        if (Gauge_Timer != nullptr) Gauge_Timer->stop();
        Server.Stop();
    }
};

} // namespace

Program_Part Metrics_Part(const Receiver_Counters& receiver,
                          const Dispatcher_Counters& automation) {
    // Each step's lambda holds a copy of this pointer, so the server lives as long as any of them.
    auto server = std::make_shared<Metrics_Server>(receiver, automation);
    Program_Part part;
    part.Name = "metrics";
    part.Create = [server](TMain_Form& form, Receiver_State& state) {
        server->State = &state;
        // Parented to the main window, which destroys it; the timeout lambda's own copy of server
        // keeps alive the object it calls.
        server->Gauge_Timer = new QTimer(&form);
        server->Gauge_Timer->setInterval(Gauge_Period);
        QObject::connect(server->Gauge_Timer, &QTimer::timeout,
                         [server] { server->Take_Window_Gauges(); });
    };
    part.Start_Timers = [server] { server->Start(); };
    part.Close_Sockets = [server] { server->Stop(); };
    return part;
}
