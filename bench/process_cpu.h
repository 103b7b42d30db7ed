// Processor time of another process on the same machine, for the benchmarks: the
// kernel's nanosecond total of all its threads, the living and the ended ones (the
// clock clock_getcpuclockid gives for a process id), and the same total as
// /proc/PID/stat shows it, utime + stime in clock ticks. Both cover the same time; the
// ticks are too coarse (10 ms) for a few seconds of light load, so the figures use
// the nanoseconds and the ticks are printed beside them as a check.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>

struct ProcessCpu {
    bool ok = false;
    long long ns = 0;
    long long ticks = 0;
};

inline ProcessCpu ReadProcessCpu(pid_t pid) {
    ProcessCpu out;
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return out;
    out.ns = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return out;
    char line[4096];
    std::size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const char* p = std::strrchr(line, ')');
    if (p == nullptr) return out;
    unsigned long long utime = 0, stime = 0;
    // Fields 3..15 after the name: state, ppid, pgrp, session, tty, tpgid, flags,
    // minflt, cminflt, majflt, cmajflt, utime, stime.
    if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                    &stime) != 2) {
        return out;
    }
    out.ticks = static_cast<long long>(utime + stime);
    out.ok = true;
    return out;
}
