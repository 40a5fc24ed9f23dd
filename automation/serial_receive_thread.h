#pragma once
// The serial receive thread: from start-up to shutdown it polls the automation link's serial
// port every 5 ms and hands the automation software's answer bytes (0x06, 0x15) to the
// dispatcher. A driver error becomes a red "Serial Port Error: " line with the default beep,
// written on the window thread while the thread waits, and a pause of a second.
#include <QThread>

class Serial_Port;
struct Receiver_State;

class AT_Rec_Thread : public QThread {
    Q_OBJECT

  public:
    // Reads the port with the state's Out_Link_State, Out_Answer and Out_Answer_Event (the
    // state outlives the thread).
    AT_Rec_Thread(Receiver_State& state, Serial_Port& port);

  protected:
    // Ends within one poll of requestInterruption() (a second after a driver error).
    void run() override { Execute(); }

  private:
    void Execute();

    Receiver_State& state_;
    Serial_Port& port_;
};
