#pragma once

// The lock-free single-producer single-consumer ring that carries samples
// between real-time callbacks and ordinary threads. Its storage is mapped
// twice back to back, so every readable or writable stretch is contiguous:
// a write is one copy and a read is one view, whatever the wrap position.
// Nothing allocates or locks after construction.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "AudioUtils/Precondition.h"
#include "VMRingBuffer/VMStorage.h"

namespace lumora::vmringbuffer {

inline constexpr std::int64_t kMaximumRingBytes = 8'388'608;

class VMRingBufferFailure : public std::runtime_error {
public:
    enum class Kind { capacityOutOfRange, mappingFailed };
    static VMRingBufferFailure capacityOutOfRange(std::int64_t requested, std::int64_t limit) {
        return {Kind::capacityOutOfRange, requested, limit};
    }
    static VMRingBufferFailure mappingFailed(std::int64_t requested) { return {Kind::mappingFailed, requested, 0}; }

    Kind kind() const noexcept { return kind_; }
    std::int64_t requested() const noexcept { return requested_; }
    std::int64_t limit() const noexcept { return limit_; }
    bool operator==(const VMRingBufferFailure& other) const {
        return kind_ == other.kind_ && requested_ == other.requested_ && limit_ == other.limit_;
    }

private:
    VMRingBufferFailure(Kind kind, std::int64_t requested, std::int64_t limit);
    Kind kind_;
    std::int64_t requested_;
    std::int64_t limit_;
};

template <class T>
class VMRingBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    using Failure = VMRingBufferFailure;

    class Storage {
    public:
        explicit Storage(std::int64_t requested) {
            constexpr std::int64_t stride = sizeof(T);
            std::int64_t bytes = 0;
            LUMORA_AUDIO_PRECONDITION(!__builtin_mul_overflow(requested, stride, &bytes), "ring size overflows");
            if (requested <= 0 || bytes > kMaximumRingBytes)
                throw Failure::capacityOutOfRange(requested, kMaximumRingBytes / stride);
            storage_ = vm_storage_create(static_cast<std::size_t>(bytes));
            if (!storage_) throw Failure::mappingFailed(requested);
            capacity_ = static_cast<std::int64_t>(vm_storage_size(storage_) / sizeof(T));
            base_ = static_cast<T*>(vm_storage_base(storage_));
        }
        ~Storage() { vm_storage_destroy(storage_); }
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;

        std::int64_t capacity() const noexcept { return capacity_; }
        T* slot(std::int64_t counter) const noexcept { return base_ + (counter % capacity_); }
        // The first mapping, for checking the mirror.
        T* base() const noexcept { return base_; }

        std::atomic<std::int64_t> produced{0};
        std::atomic<std::int64_t> consumed{0};

    private:
        std::int64_t capacity_ = 0;
        vm_storage_ref storage_ = nullptr;
        T* base_ = nullptr;
    };

    class Writer {
    public:
        explicit Writer(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}
        std::int64_t freeSpace() const noexcept {
            return storage_->capacity() -
                   (storage_->produced.load(std::memory_order_relaxed) - storage_->consumed.load(std::memory_order_acquire));
        }
        // All or nothing: false, writing nothing, when `count` does not fit.
        bool write(const T* elements, std::int64_t count) noexcept {
            LUMORA_AUDIO_PRECONDITION(elements || count == 0, "null elements with a count");
            if (count == 0) return true;
            if (count < 0 || freeSpace() < count) return false;
            const std::int64_t produced = storage_->produced.load(std::memory_order_relaxed);
            std::memcpy(storage_->slot(produced), elements, static_cast<std::size_t>(count) * sizeof(T));
            storage_->produced.store(produced + count, std::memory_order_seq_cst);
            return true;
        }

    private:
        std::shared_ptr<Storage> storage_;
    };

    class Reader {
    public:
        explicit Reader(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}
        std::int64_t available() const noexcept {
            return storage_->produced.load(std::memory_order_acquire) - storage_->consumed.load(std::memory_order_relaxed);
        }
        // Calls `body` with every readable element, contiguous; consumes nothing.
        template <class Body>
        decltype(auto) read(Body&& body) const {
            const std::int64_t consumed = storage_->consumed.load(std::memory_order_relaxed);
            const std::int64_t count = storage_->produced.load(std::memory_order_acquire) - consumed;
            return body(std::span<const T>(storage_->slot(consumed), static_cast<std::size_t>(count)));
        }
        bool advance(std::int64_t count) noexcept {
            if (count < 0 || count > available()) return false;
            storage_->consumed.store(storage_->consumed.load(std::memory_order_relaxed) + count, std::memory_order_seq_cst);
            return true;
        }
        void discardAll() noexcept {
            storage_->consumed.store(storage_->produced.load(std::memory_order_acquire), std::memory_order_seq_cst);
        }

    private:
        std::shared_ptr<Storage> storage_;
    };

    // Throws Failure.
    explicit VMRingBuffer(std::int64_t capacity) : VMRingBuffer(std::make_shared<Storage>(capacity)) {}
    VMRingBuffer(VMRingBuffer&&) noexcept = default;
    VMRingBuffer& operator=(VMRingBuffer&&) noexcept = default;
    VMRingBuffer(const VMRingBuffer&) = delete;
    VMRingBuffer& operator=(const VMRingBuffer&) = delete;

    std::int64_t capacity() const noexcept { return capacity_; }
    Writer& writer() noexcept { return writer_; }
    Reader& reader() noexcept { return reader_; }
    const Storage& storage() const noexcept { return *storage_; }

private:
    explicit VMRingBuffer(std::shared_ptr<Storage> storage)
        : capacity_(storage->capacity()), writer_(storage), reader_(storage), storage_(std::move(storage)) {}

    std::int64_t capacity_;
    Writer writer_;
    Reader reader_;
    std::shared_ptr<Storage> storage_;
};

}  // namespace lumora::vmringbuffer
