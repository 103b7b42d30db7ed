// Prints the processor time used so far by each given process, one line each:
// "PID NANOSECONDS TICKS" (see process_cpu.h); a process that cannot be read prints
// "PID - -" and the exit status is 1.
//   process_cpu PID...
#include <cstdio>
#include <cstdlib>

#include "process_cpu.h"

int main(int argc, char** argv) {
    int rc = 0;
    for (int i = 1; i < argc; ++i) {
        pid_t pid = static_cast<pid_t>(std::atol(argv[i]));
        ProcessCpu cpu = ReadProcessCpu(pid);
        if (cpu.ok) {
            std::printf("%d %lld %lld\n", static_cast<int>(pid), cpu.ns, cpu.ticks);
        } else {
            std::printf("%d - -\n", static_cast<int>(pid));
            rc = 1;
        }
    }
    return argc > 1 ? rc : 2;
}
