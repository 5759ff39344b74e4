#pragma once

// The one place where attachments are added, converted, removed and
// collected. Each add puts a converting entry into the store at once (up to
// the limit of 10 entries) and converts the source through the factory in a
// main-executor task of its own; the entry then turns ready in place, or goes
// when the conversion fails, is removed, or takes longer than the time-out.
// Failures are logged under "attachments.coordinator" and otherwise silent.
// Main thread only; conversion tasks hold the coordinator weakly.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Composer/AttachmentsCoordinator.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::composer {

struct AttachmentsCoordinatorOptions {
    // The clock of the conversions and their time-out; none: the spawner's.
    std::shared_ptr<concurrencykit::Clock> clock;
    std::chrono::seconds conversionTimeout{30};
};

class DefaultAttachmentsCoordinator final : public AttachmentsCoordinator,
                                            public std::enable_shared_from_this<DefaultAttachmentsCoordinator> {
    struct Private {};

public:
    using Options = AttachmentsCoordinatorOptions;

    static std::shared_ptr<DefaultAttachmentsCoordinator> make(std::shared_ptr<AttachmentStore> store,
                                                               std::shared_ptr<AttachmentsFactory> factory,
                                                               Options options = {});
    DefaultAttachmentsCoordinator(Private, std::shared_ptr<AttachmentStore> store,
                                  std::shared_ptr<AttachmentsFactory> factory, Options options);
    // Cancels every conversion still running.
    ~DefaultAttachmentsCoordinator() override;
    DefaultAttachmentsCoordinator(const DefaultAttachmentsCoordinator&) = delete;
    DefaultAttachmentsCoordinator& operator=(const DefaultAttachmentsCoordinator&) = delete;

    void addImage(ScreenshotImage image) override;
    void addFile(std::filesystem::path fileURL) override;
    void addItems(std::vector<DropItem> items) override;
    void remove(const std::string& id) override;
    void removeAll() override;

    const AttachmentEntries& entries() const override { return store_->entries(); }
    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) override {
        return store_->addObserver(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) override { store_->removeObserver(token); }
    EventBus<AttachmentStore::Snapshot> changes() const override { return store_->changes(); }
    concurrencykit::Task<std::vector<core::Attachment>> readyAttachments() override;

    // Whether a conversion of `id` runs.
    bool isConverting(const std::string& id) const { return conversions_.count(id) != 0; }

private:
    using Operation = std::function<concurrencykit::Task<core::Attachment>(AttachmentsFactory&)>;
    struct Conversion {
        concurrencykit::TaskHandle<void> task;
        concurrencykit::TaskHandle<void> timer;
    };

    void begin(Operation operation);
    static concurrencykit::Task<void> convert(std::weak_ptr<DefaultAttachmentsCoordinator> weak,
                                              std::shared_ptr<AttachmentsFactory> factory, std::string id,
                                              Operation operation);
    static concurrencykit::Task<void> watchTimeout(std::weak_ptr<DefaultAttachmentsCoordinator> weak, std::string id,
                                                   std::chrono::seconds timeout);
    static concurrencykit::Task<std::vector<core::Attachment>> collect(
        std::shared_ptr<DefaultAttachmentsCoordinator> self);
    void finish(const std::string& id, std::optional<core::Attachment> attachment, std::exception_ptr error);
    void timedOut(const std::string& id);
    void settle();

    std::shared_ptr<AttachmentStore> store_;
    std::shared_ptr<AttachmentsFactory> factory_;
    Options options_;
    fernhollowlogger::Logger logger_{"attachments.coordinator"};
    std::map<std::string, Conversion> conversions_;
    std::vector<concurrencykit::Continuation<void>> settleWaiters_;
};

}  // namespace lumora::composer
