// automation-sim: the automation software's end of the receiver's output link, for checking a
// site and for end-to-end tests.
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/signalfd.h>
#include <vector>

#include "tools/automation-sim/sim_options.h"
#include "tools/automation-sim/simulator.h"

int main(int argc, char** argv) {
    Sim_Options_Result parsed = Parse_Sim_Options(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "automation-sim: %s\nTry automation-sim --help\n",
                     parsed.error.c_str());
        return 2;
    }
    if (parsed.options->help) {
        std::fputs(Sim_Usage, stdout);
        return 0;
    }
    // SIGINT and SIGTERM end the run through the poll loop, which prints the summary.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);

    Simulator simulator(std::move(*parsed.options));
    return simulator.Run(signal_fd);
}
