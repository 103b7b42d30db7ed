#pragma once

// Builds a reply front to back into a buffer of fixed capacity, keeping its running
// length: the length field is set from what was written, never from a fixed position.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "modbus/frame_header.h"

class ReplyWriter {
public:
    ReplyWriter(std::uint8_t* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

    // Transaction, protocol, length (set by Finish), unit and function of request.
    void Header(const std::uint8_t* request) {
        CopyHeader(request, out_);
        length_ = frame::kFunctionHeaderSize;
    }

    void Byte(std::uint8_t value) {
        if (Fits(1)) out_[length_++] = value;
    }
    // High byte first.
    void Word(std::uint16_t value) {
        if (!Fits(2)) return;
        PutBigEndian16(out_ + length_, value);
        length_ += 2;
    }
    void Bytes(const void* from, std::size_t count) {
        if (!Fits(count)) return;
        std::memcpy(out_ + length_, from, count);
        length_ += count;
    }
    void Zeros(std::size_t count) {
        if (!Fits(count)) return;
        std::memset(out_ + length_, 0, count);
        length_ += count;
    }
    // Rewrites a byte already written (a count known only once what it counts is in).
    void Patch(std::size_t offset, std::uint8_t value) {
        if (offset < length_) out_[offset] = value;
    }

    std::size_t Length() const { return length_; }

    // Sets the length field from the running length; returns the reply's size.
    std::size_t Finish() {
        SetLengthField(out_, length_);
        return length_;
    }

private:
    // What does not fit is left out: every reply is sized to fit its buffer (the
    // protocol's layout checks), so this only keeps a fault from writing past it.
    bool Fits(std::size_t count) const { return count <= capacity_ - length_; }

    std::uint8_t* out_;
    std::size_t capacity_;
    std::size_t length_ = 0;
};
