// An identify request reads the description and location before it locks the register
// image: a settings file that is slow to read (here a pipe that only gives its text when
// the test writes it) holds up the identify request alone, never the register image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modbus/request_processing.h"
#include "register_text.h"
#include "server/discovery.h"
#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> IdentifyRequest() {
    std::vector<std::uint8_t> request(kRequestBufferSize, 0);
    request[5] = 2;
    request[6] = 1;
    request[7] = kIdentifyFunction;
    return request;
}

TEST(IdentifySettings, ReadWithoutHoldingTheRegisterImage) {
    std::signal(SIGPIPE, SIG_IGN);  // a reader that went away fails the write, not the test run
    fs::path folder = fs::temp_directory_path() / "tesk_identify_pipe";
    fs::create_directories(folder);
    const std::string path = (folder / "TESKMod.ini").string();
    const std::string body = "[SYSTEM]\nDESC=Pipe desc\nLocation=Pipe loc\n";
    SamplerFigures figures;
    char address[kLocalAddressSize] = {};

    // Each identify path, and the image its fill goes to: the one served over TCP, one of
    // its own for discovery.
    using Identify = std::function<RegisterImageAreas&(const ServedImage&)>;
    struct Path {
        const char* what;
        Identify identify;
    };
    auto scratch = std::make_unique<RegisterImageAreas>();
    const Path paths[] = {
        {"TCP request", [](const ServedImage& served) -> RegisterImageAreas& {
             ProcessRequest(IdentifyRequest().data(), served);
             return served.image.areas;
         }},
        {"discovery datagram", [&scratch](const ServedImage& served) -> RegisterImageAreas& {
             std::uint8_t reply[kReplyBufferSize];
             BuildDiscoveryReply(IdentifyRequest().data(), reply, served, *scratch);
             return *scratch;
         }},
    };
    for (const auto& [what, identify] : paths) {
        SCOPED_TRACE(what);
        fs::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        LiveStatus live;
        FillMemory fill;
        PublishedSources sources = SystemSources(path, figures, address, live, fill);
        PublishedRefresh refresh(sources);
        DataImage data;
        std::atomic<bool> done{false};
        RegisterImageAreas* filled = nullptr;
        std::thread request([&, identify = identify] {
            filled = &identify(ServedImage{data, refresh});
            done.store(true);
        });

        // Whenever a reader has the pipe open (the description and the location are read
        // one after the other), the register image must be free; the text written then
        // lets that read end. A write that meets no reader is simply made again.
        int readersMet = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done.load() && std::chrono::steady_clock::now() < deadline) {
            int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            ++readersMet;
            bool imageFree = data.lock.try_lock();
            if (imageFree) data.lock.unlock();
            EXPECT_TRUE(imageFree) << "the settings file was read with the register image locked";
            ssize_t written = write(fd, body.data(), body.size());
            (void)written;
            close(fd);
        }
        ASSERT_TRUE(done.load()) << "the identify request did not end";
        request.join();
        EXPECT_GE(readersMet, 2);
        std::lock_guard<RankedMutex> hold(data.lock);
        EXPECT_EQ(FieldBytes(*filled, reg::kDescription, 16), Padded("Pipe desc", 16));
        EXPECT_EQ(FieldBytes(*filled, reg::kLocation, 16), Padded("Pipe loc", 16));
    }
    fs::remove_all(folder);
}

}  // namespace
