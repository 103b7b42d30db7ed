#include "msr_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "msr_driver.h"

std::string MsrDevicePath(const std::string& root, unsigned cpu) {
    return root + "/dev/cpu/" + std::to_string(cpu) + "/msr";
}

std::uint32_t StatusForOpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return kMsrStatusDriverNotLoaded;
        default:
            return kMsrStatusNotPermitted;
    }
}

std::uint32_t MsrDeviceStatus(const std::string& root) {
    int fd = open(MsrDevicePath(root, 0).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return StatusForOpenError(errno);
    close(fd);
    return kMsrStatusNoError;
}

bool ReadMsrDevice(const std::string& root, unsigned cpu, std::uint32_t index,
                   std::uint32_t* low, std::uint32_t* high) {
    int fd = open(MsrDevicePath(root, cpu).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint64_t value = 0;
    ssize_t n = pread(fd, &value, sizeof(value), static_cast<off_t>(index));
    close(fd);
    if (n != static_cast<ssize_t>(sizeof(value))) return false;
    *low = static_cast<std::uint32_t>(value);
    *high = static_cast<std::uint32_t>(value >> 32);
    return true;
}
