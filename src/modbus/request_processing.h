#pragma once

#include <cstddef>
#include <cstdint>

#include "modbus/frame_header.h"
#include "modbus/reply_writer.h"
#include "modbus/request_options.h"
#include "sysinfo/register_image.h"
#include "sysinfo/system_info.h"

constexpr std::size_t kRequestBufferSize = 512;  // a request, zero past what was received
constexpr std::size_t kReplyBufferSize = 265;

struct ModbusReply {
    std::uint8_t bytes[kReplyBufferSize];
    std::size_t size;  // always the length field + 6
    bool isException;
};

// What request processing may ask of the image it serves besides reading and writing it.
// The server's come from its published sources (PublishedRefresh); a test may bring its
// own.
class ImageRefresh {
public:
    virtual ~ImageRefresh() = default;
    // The description and location an identify request publishes. Called before the
    // image is locked: it may read the settings file.
    virtual PublishedSettings ReadSettings() = 0;
    // Brings the status registers of image up to date. The image's lock is held.
    virtual void RefreshStatus(RegisterImageAreas& image) = 0;
    // Clears image and fills it again, identification then status, with the heartbeat
    // counting on from 0. The image's lock is held.
    virtual void Refill(RegisterImageAreas& image, const PublishedSettings& settings) = 0;
    // Fills scratch, an image apart from the one served, as Refill fills the served one,
    // but leaves the heartbeat counting on: the served image and what masters wrote into
    // it stay as they are. The served image's lock is held (the fill keeps what it learns
    // beside the served image).
    virtual void FillScratch(RegisterImageAreas& scratch, const PublishedSettings& settings) = 0;
    // A master wrote value into the heartbeat's register: the count goes on from there.
    virtual void HeartbeatWritten(std::uint16_t value) = 0;
};

// The refreshes of the published sources: the host's identity, the status and the
// heartbeat sources holds.
class PublishedRefresh final : public ImageRefresh {
public:
    explicit PublishedRefresh(const PublishedSources& sources) : sources_(sources) {}
    PublishedSettings ReadSettings() override;
    void RefreshStatus(RegisterImageAreas& image) override;
    void Refill(RegisterImageAreas& image, const PublishedSettings& settings) override;
    void FillScratch(RegisterImageAreas& scratch, const PublishedSettings& settings) override;
    void HeartbeatWritten(std::uint16_t value) override;

private:
    const PublishedSources& sources_;
};

// The image a request is served from (with the lock that guards it), and its refreshes.
struct ServedImage {
    DataImage& image;
    ImageRefresh& refresh;
};

// Turns one request (kRequestBufferSize bytes, zero past the received length) into its
// reply, holding served.image.lock while it reads or writes the image. Never fails: a short
// request is read with its missing bytes as zero, and every refusal is the 9-byte
// exception reply with illegal function (device identification has exceptions of its
// own). Reads of registers refresh the status first; identify requests refill the image.
// options turn on device identification (function 43) and refuse writes (5, 6, 15, 16).
ModbusReply ProcessRequest(const std::uint8_t* request, const ServedImage& served,
                           const RequestOptions& options = RequestOptions{});

// Refills image through refresh with settings (read by refresh.ReadSettings before the
// lock was taken) and writes the whole 176-byte identify reply into out. The caller
// holds the image's lock. This is the identify request over TCP.
void BuildIdentifyReply(const std::uint8_t* request, ReplyWriter& out, RegisterImageAreas& image,
                        ImageRefresh& refresh, const PublishedSettings& settings);

// Writes the whole 176-byte identify reply to request into out from the identification
// and status registers of image, which must not change meanwhile.
void WriteIdentifyReply(const std::uint8_t* request, ReplyWriter& out, const RegisterImageAreas& image);
