/*
 * Converts each added source with two main-executor tasks, the conversion and a timer, both filed
 * in conversions_ under the entry's id. Whichever ends first takes the id out of that map, and a
 * later result that no longer finds its id leaves the store alone. Finishing, timing out and
 * removing all end in settle(), which wakes the waiting readyAttachments() calls once the map is
 * empty. Those then gather the ready attachments from the store.
 */
#include "Composer/DefaultAttachmentsCoordinator.h"

#include <mutex>
#include <optional>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Foundation/UUID.h"

namespace lumora::composer {

using concurrencykit::Continuation;
using concurrencykit::Task;

std::shared_ptr<DefaultAttachmentsCoordinator> DefaultAttachmentsCoordinator::make(
    std::shared_ptr<AttachmentStore> store, std::shared_ptr<AttachmentsFactory> factory, Options options) {
    return std::make_shared<DefaultAttachmentsCoordinator>(Private{}, std::move(store), std::move(factory),
                                                           std::move(options));
}

DefaultAttachmentsCoordinator::DefaultAttachmentsCoordinator(Private, std::shared_ptr<AttachmentStore> store,
                                                             std::shared_ptr<AttachmentsFactory> factory,
                                                             Options options)
    : store_(std::move(store)), factory_(std::move(factory)), options_(std::move(options)) {
    concurrencykit::assertMainThread();
}

DefaultAttachmentsCoordinator::~DefaultAttachmentsCoordinator() {
    // Cancels without waking waiters: a waiting collect() holds a shared_ptr, so the destructor
    // can't run while one exists.
    for (auto& [id, conversion] : conversions_) {
        conversion.task.cancel();
        conversion.timer.cancel();
    }
}

void DefaultAttachmentsCoordinator::addImage(ScreenshotImage image) {
    // The closure owns the image, since the conversion goes on after this call has returned.
    begin([image = std::move(image)](AttachmentsFactory& factory) { return factory.makeAttachment(image); });
}

void DefaultAttachmentsCoordinator::addFile(std::filesystem::path fileURL) {
    begin([fileURL = std::move(fileURL)](AttachmentsFactory& factory) { return factory.makeAttachment(fileURL); });
}

void DefaultAttachmentsCoordinator::addItems(std::vector<DropItem> items) {
    // Each item passes the limit check on its own: with 8 entries and 4 items, the first two are
    // taken and the last two rejected.
    for (auto& item : items) {
        begin([item = std::move(item)](AttachmentsFactory& factory) { return factory.makeAttachment(item); });
    }
}

void DefaultAttachmentsCoordinator::begin(Operation operation) {
    // Converting and ready entries count alike, and the test comes before the insert, so the store
    // isn't filled past the limit from here.
    if (store_->entries().size() >= AttachmentLimits::maxFiles) {
        logger_.warning([] { return "attachment rejected: limit of " + std::to_string(AttachmentLimits::maxFiles) + " reached"; });
        return;
    }
    std::string id = platform::makeUUIDString();
    // Stored before the tasks start, so the entry shows at once; finish() later replaces it under
    // the same id.
    store_->upsert(AttachmentEntry{id, AttachmentEntry::Converting{}});
    const concurrencykit::SpawnOptions spawnOptions{.name = "attachment conversion", .clock = options_.clock};
    Conversion conversion;
    conversion.task = concurrencykit::spawn(concurrencykit::mainExecutor(),
                                            convert(weak_from_this(), factory_, id, std::move(operation)), spawnOptions);
    conversion.timer = concurrencykit::spawn(concurrencykit::mainExecutor(),
                                             watchTimeout(weak_from_this(), id, options_.conversionTimeout), spawnOptions);
    // The id is moved only now, after both tasks have taken their copies. finish() and timedOut()
    // act only on ids found in this map.
    conversions_.emplace(std::move(id), std::move(conversion));
}

Task<void> DefaultAttachmentsCoordinator::convert(std::weak_ptr<DefaultAttachmentsCoordinator> weak,
                                                  std::shared_ptr<AttachmentsFactory> factory, std::string id,
                                                  Operation operation) {
    std::optional<core::Attachment> attachment;
    std::exception_ptr error;
    try {
        // The operation and the factory are coroutine parameters, so both outlive the conversion
        // even if the coordinator goes first.
        attachment = co_await operation(*factory);
    } catch (...) {
        // Kept rather than rethrown, so that a failure also reaches finish(), which drops the
        // entry and lets waiters go on.
        error = std::current_exception();
    }
    if (auto self = weak.lock()) self->finish(id, std::move(attachment), error);
}

Task<void> DefaultAttachmentsCoordinator::watchTimeout(std::weak_ptr<DefaultAttachmentsCoordinator> weak,
                                                       std::string id, std::chrono::seconds timeout) {
    try {
        co_await concurrencykit::sleepFor(timeout);
    } catch (const concurrencykit::CancellationError&) {
        co_return;  // the conversion ended first
    }
    if (auto self = weak.lock()) self->timedOut(id);
}

void DefaultAttachmentsCoordinator::finish(const std::string& id, std::optional<core::Attachment> attachment,
                                           std::exception_ptr error) {
    if (error) {
        logger_.warning([&] { return "attachment conversion failed: " + describeConversionError(error); });
    }
    const auto found = conversions_.find(id);
    if (found == conversions_.end()) return;  // removed, cleared or timed out meanwhile
    found->second.timer.cancel();
    // The order matters: the id must leave the map before settle() tests it for empty, and the
    // store must be up to date before the waiters read it.
    conversions_.erase(found);
    if (attachment) {
        store_->upsert(AttachmentEntry{id, std::move(*attachment)});
    } else {
        store_->remove(id);
    }
    settle();
}

void DefaultAttachmentsCoordinator::timedOut(const std::string& id) {
    const auto found = conversions_.find(id);
    if (found == conversions_.end()) return;
    // The counterpart of finish() for when the timer wins. With the id erased, a result that still
    // arrives is ignored.
    found->second.task.cancel();
    conversions_.erase(found);
    logger_.warning([&] {
        return "attachment conversion failed: " +
               describeConversionError(std::make_exception_ptr(AttachmentConversionTimedOut(options_.conversionTimeout)));
    });
    store_->remove(id);
    settle();
}

void DefaultAttachmentsCoordinator::remove(const std::string& id) {
    // Checked first, so an unknown id throws with nothing changed. A ready entry has no conversion
    // and skips the next block.
    if (!store_->entries().contains(id)) throw AttachmentsControllerError::notFound(id);
    if (const auto found = conversions_.find(id); found != conversions_.end()) {
        found->second.task.cancel();
        found->second.timer.cancel();
        conversions_.erase(found);
    }
    store_->remove(id);
    settle();
}

void DefaultAttachmentsCoordinator::removeAll() {
    // Moved out first, so the map is already empty while the tasks are cancelled. The clear() is
    // there because a moved-from map has no guaranteed content.
    auto running = std::move(conversions_);
    conversions_.clear();
    for (auto& [id, conversion] : running) {
        conversion.task.cancel();
        conversion.timer.cancel();
    }
    store_->removeAll();
    settle();
}

void DefaultAttachmentsCoordinator::settle() {
    // Waiters wait for all conversions: with three running, the first two to end return here and
    // the third wakes them.
    if (!conversions_.empty()) return;
    // The list is taken out before resuming, so a waiter that registers again goes into a new list
    // and not the one being walked.
    auto waiters = std::move(settleWaiters_);
    settleWaiters_.clear();
    for (auto& waiter : waiters) waiter.resume();
}

Task<std::vector<core::Attachment>> DefaultAttachmentsCoordinator::readyAttachments() {
    return collect(shared_from_this());
}

Task<std::vector<core::Attachment>> DefaultAttachmentsCoordinator::collect(
    std::shared_ptr<DefaultAttachmentsCoordinator> self) {
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    // A loop, because an attachment added between the wake-up and this test starts another
    // conversion to wait for.
    while (!self->conversions_.empty()) {
        // The cancellation handler may run on any thread, before or after the
        // waiter exists: both sides meet under the lock.
        struct Waiting {
            std::mutex mutex;
            std::optional<Continuation<void>> continuation;
            bool cancelled = false;
        };
        auto waiting = std::make_shared<Waiting>();
        co_await concurrencykit::withCancellationHandler(
            concurrencykit::withContinuation<void>([&](Continuation<void> continuation) {
                std::lock_guard lock(waiting->mutex);
                // The cancellation came before there was a continuation for its handler to resume,
                // so it is resumed here instead of being left to wait.
                if (waiting->cancelled) {
                    continuation.resume();
                    return;
                }
                // One copy is for settle() and the other for the cancellation handler, so either
                // can end the wait.
                self->settleWaiters_.push_back(continuation);
                waiting->continuation.emplace(std::move(continuation));
            }),
            [waiting] {
                std::lock_guard lock(waiting->mutex);
                waiting->cancelled = true;
                if (waiting->continuation) waiting->continuation->resume();
            });
        // The wake-up doesn't tell its cause: after a cancellation this throws to the caller,
        // otherwise the map is tested again.
        concurrencykit::checkCancellation();
    }
    std::vector<core::Attachment> ready;
    // Nothing suspends between the last test of the map and this loop, so conversions that failed
    // or timed out have already left the store.
    for (const auto& entry : self->store_->entries()) {
        if (const auto* attachment = entry.attachment()) ready.push_back(*attachment);
    }
    co_return ready;
}

}  // namespace lumora::composer
