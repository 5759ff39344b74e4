#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "RemoteConfig/RawConfigValue.h"
#include "RemoteConfigUI/ConfigRow.h"
#include "RemoteConfigUI/RemoteConfigExplorerModel.h"

namespace lumora::remoteconfigui {

// The editor state of the detail screen of one key: the override being edited
// (switch, variant, payload text) and the two confirmations. It stores through
// the explorer model's dependencies and closes the screen with `dismiss`.
// Confined to the main thread; observers are told after every change.
class RemoteConfigDetailModel {
public:
    // Fills the editor from `entry` (see loadEditorState).
    RemoteConfigDetailModel(ConfigRow entry, std::shared_ptr<RemoteConfigExplorerModel> model,
                            std::function<void()> dismiss);
    RemoteConfigDetailModel(const RemoteConfigDetailModel&) = delete;
    RemoteConfigDetailModel& operator=(const RemoteConfigDetailModel&) = delete;

    // Display text of payload bytes: indented JSON with sorted keys when they
    // parse (bare scalars too), else their UTF-8 text, else "".
    static std::string formattedPayload(const std::optional<remoteconfig::PayloadBytes>& payload);

    const ConfigRow& entry() const noexcept { return entry_; }
    const std::shared_ptr<RemoteConfigExplorerModel>& model() const noexcept { return model_; }

    bool enabled() const noexcept { return enabled_; }
    void setEnabled(bool enabled);
    const std::string& variant() const noexcept { return variant_; }
    void setVariant(std::string variant);
    const std::string& payload() const noexcept { return payload_; }
    void setPayload(std::string payload);
    bool confirmingCommit() const noexcept { return confirmingCommit_; }
    void setConfirmingCommit(bool confirming);
    bool confirmingReset() const noexcept { return confirmingReset_; }
    void setConfirmingReset(bool confirming);

    // The switch starts from the winning value; variant and payload start from
    // the override alone (the remote ones only show as placeholders).
    void loadEditorState();
    // Whether the editor differs from what loadEditorState gave (exact text, nothing trimmed).
    bool isDirty() const;
    // Whether there is an override to reset.
    bool canReset() const noexcept { return entry_.isOverridden; }

    // The remote variant, or "-" when there is no remote value or it has none.
    std::string variantPlaceholder() const;
    // The formatted remote payload ("" without one).
    std::string remotePayloadText() const;

    // Stores the edited override and closes the screen. A payload of only white
    // space stores none; a payload that is not JSON stores nothing, keeps the
    // screen open and returns false. The variant is kept exactly as typed.
    bool commitOverride();
    // Removes the key's override and closes the screen.
    void resetOverride();
    // Closes the screen, dropping the edits.
    void close();

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    bool startEnabled() const;
    std::string startVariant() const;
    std::string startPayload() const;

    const ConfigRow entry_;
    const std::shared_ptr<RemoteConfigExplorerModel> model_;
    const std::function<void()> dismiss_;
    bool enabled_ = false;
    std::string variant_;
    std::string payload_;
    bool confirmingCommit_ = false;
    bool confirmingReset_ = false;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::remoteconfigui
