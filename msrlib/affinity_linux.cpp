#include <pthread.h>
#include <sched.h>

#include "msr_backend.h"

bool RunOnProcessors(std::uintptr_t mask, void (*work)(void*), void* context) {
    cpu_set_t wanted, previous;
    CPU_ZERO(&wanted);
    for (unsigned cpu = 0; cpu < sizeof(mask) * 8; ++cpu) {
        if ((mask >> cpu) & 1) CPU_SET(cpu, &wanted);
    }
    pthread_t self = pthread_self();
    if (pthread_getaffinity_np(self, sizeof(previous), &previous) != 0) return false;
    if (pthread_setaffinity_np(self, sizeof(wanted), &wanted) != 0) return false;
    work(context);
    pthread_setaffinity_np(self, sizeof(previous), &previous);
    return true;
}
