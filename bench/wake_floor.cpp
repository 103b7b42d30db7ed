// The least an idle process that wakes once a second can cost: it sleeps to each next
// whole second of the monotonic clock and does nothing else, until it is killed. The
// bench measures it beside the idle servers, so the idle figures of a run come with the
// price of the wake alone on the same machine at the same time.
//   wake_floor
#include <cerrno>
#include <time.h>

int main() {
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (;;) {
        due.tv_sec += 1;
        int rc;
        while ((rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr)) == EINTR) {
        }
        if (rc != 0) return 1;
    }
}
