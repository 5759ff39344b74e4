#pragma once

// For the composer's tests: a main executor the test drives, a factory that
// waits for the test before the real one runs, the call side of the
// composer, and image fixtures written into a temporary folder.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Composer/AttachmentsFactory.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Multicast.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Conversation/CallViewModel.h"

namespace lumora::composer::testsupport {

using concurrencykit::Continuation;
using concurrencykit::Task;

// Runs the main executor's jobs until `done` holds (work on the global
// executor comes back as jobs); false after `bound`.
inline bool runUntil(concurrencykit::ManualExecutor& main, const std::function<bool()>& done,
                     std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        main.runOneWaiting(std::chrono::milliseconds(5));
    }
    return true;
}

// Each operation waits until the test opens its gate, then the real factory
// runs. A gate ignores cancellation, as a slow read would: the real factory
// notices it before encoding.
class GatedFactory final : public AttachmentsFactory {
public:
    explicit GatedFactory(std::shared_ptr<AttachmentsFactory> real) : real_(std::move(real)) {}

    Task<core::Attachment> makeAttachment(ScreenshotImage screenshot) override {
        return run([real = real_, screenshot] { return real->makeAttachment(screenshot); });
    }
    Task<core::Attachment> makeAttachment(std::filesystem::path fileURL) override {
        return run([real = real_, fileURL] { return real->makeAttachment(fileURL); });
    }
    Task<core::Attachment> makeAttachment(DropItem item) override {
        return run([real = real_, item] { return real->makeAttachment(item); });
    }

    // Operations begun and not yet ended, whatever became of their entry.
    int running() const { return running_->load(); }
    std::size_t waiting() const { return gates_.size() - opened_; }
    // Opens the `index`-th gate (in the order the operations began).
    void open(std::size_t index) {
        gates_.at(index).resume();
        ++opened_;
    }
    // Opens every gate, also those of operations that begin later.
    void openAll() {
        passThrough = true;
        for (auto& gate : gates_) gate.resume();
        opened_ = gates_.size();
    }
    // Without gates: every operation runs at once.
    bool passThrough = false;

private:
    struct Running {
        std::shared_ptr<std::atomic<int>> count;
        explicit Running(std::shared_ptr<std::atomic<int>> c) : count(std::move(c)) { ++*count; }
        ~Running() { --*count; }
    };
    Task<core::Attachment> run(std::function<Task<core::Attachment>()> operation) {
        Running running(running_);
        co_await gate();
        co_return co_await operation();
    }
    Task<void> gate() {
        if (passThrough) co_return;
        co_await concurrencykit::withContinuation<void>([this](Continuation<void> c) { gates_.push_back(std::move(c)); });
    }

    std::shared_ptr<AttachmentsFactory> real_;
    std::vector<Continuation<void>> gates_;
    std::size_t opened_ = 0;
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
};

// The call side of the composer: records what the composer asks of it.
class RecordingCall final : public core::ComposerCallViewModelType {
public:
    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) override {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) override { observers_.remove(token); }
    const std::optional<std::string>& connectionStatus() const override { return status_; }
    core::Microphone microphone() const override { return microphone_; }
    const std::optional<std::string>& interimTranscript() const override { return interim; }
    concurrencykit::AsyncStream<core::TranscriptEvent> transcriptUpdates() override { return transcripts_->subscribe(); }
    concurrencykit::AsyncStream<core::BotOutputEvent> botOutputUpdates() override { return botOutput_->subscribe(); }
    void toggleMute() override {
        microphone_ = microphone_ == core::Microphone::muted ? core::Microphone::active : core::Microphone::muted;
    }
    Task<void> setUserTyping(bool typing) override {
        calls.push_back(typing ? "typing.start" : "typing.stop");
        co_return;
    }
    Task<void> send(core::OutboundMessage message) override {
        sent.push_back(std::move(message));
        co_return;
    }
    Task<void> stageAttachments(std::vector<core::Attachment> attachments) override {
        calls.push_back("stage +" + std::to_string(attachments.size()));
        co_return;
    }
    void recordTurnSubmit(core::AnalyticsInputMethod method, std::optional<std::int64_t> length) override {
        const char* name = method == core::AnalyticsInputMethod::text       ? "text"
                           : method == core::AnalyticsInputMethod::voiceTap ? "voiceTap"
                                                                            : "voiceHold";
        calls.push_back(std::string("turn ") + name + " " + (length ? std::to_string(*length) : std::string("-")));
    }

    std::optional<std::string> interim;
    std::vector<std::string> calls;
    std::vector<core::OutboundMessage> sent;

private:
    concurrencykit::ChangeObservers observers_;
    std::optional<std::string> status_;
    core::Microphone microphone_ = core::Microphone::muted;
    std::shared_ptr<concurrencykit::Multicast<core::TranscriptEvent>> transcripts_ =
        concurrencykit::Multicast<core::TranscriptEvent>::make();
    std::shared_ptr<concurrencykit::Multicast<core::BotOutputEvent>> botOutput_ =
        concurrencykit::Multicast<core::BotOutputEvent>::make();
};

// MARK: - Image fixtures

// A byte at a time from a table: the padded fixtures run to 50 MB, and these
// tests are built unoptimised.
inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320U & (0U - (c & 1U)));
            entries[n] = c;
        }
        return entries;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFU] ^ (crc >> 8);
    return ~crc;
}

inline void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

// One PNG chunk: length, type, data, CRC of type and data.
inline std::vector<std::uint8_t> pngChunk(const char type[4], const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> chunk;
    appendBigEndian(chunk, std::uint32_t(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    chunk.insert(chunk.end(), body.begin(), body.end());
    appendBigEndian(chunk, crc32(body.data(), body.size()));
    return chunk;
}

inline std::vector<std::uint8_t> encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return {bytes.begin(), bytes.end()};
}

inline QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    }
    return image;
}

inline void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A small PNG grown to exactly `size` bytes by a private ancillary chunk before IEND.
inline std::vector<std::uint8_t> paddedPNG(std::size_t size) {
    auto png = encoded(gradient(64, 48), "PNG");
    const std::size_t iend = png.size() - 12;
    const std::size_t padding = size - png.size() - 12;
    auto chunk = pngChunk("prVt", std::vector<std::uint8_t>(padding, 0));
    png.insert(png.begin() + std::ptrdiff_t(iend), chunk.begin(), chunk.end());
    return png;
}

// A PNG whose header claims `width` by `height` pixels, with a scrap of data.
inline std::vector<std::uint8_t> claimingPNG(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    for (const auto& chunk : {pngChunk("IHDR", header), pngChunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00}), pngChunk("IEND", {})}) {
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    return png;
}

}  // namespace lumora::composer::testsupport
