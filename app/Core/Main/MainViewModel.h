#pragma once

// The main view of one character in the signed-in session: its unsent draft,
// its messenger-link view model, whether the rendering engine has loaded, and
// the state of the on-device model bundle. It starts the roster load and the
// messenger-link refresh when the view asks. Main thread only; its
// observations hold it weakly and end with it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "CoreBase/AnimationCharacter.h"
#include "Core/Models/InferenceModelsRepository.h"
#include "Core/Messages/MessageDraft.h"

namespace lumora::core {

class CharacterService;
class TelegramConnectionViewModel;
class TelegramLinkServing;

class MainViewModelType {
public:
    virtual ~MainViewModelType() = default;
    virtual const AnimationCharacter& character() const = 0;
    virtual bool isRenderingEngineReady() const = 0;
    virtual const std::optional<InferenceModelsState>& inferenceModelsState() const = 0;
    virtual const MessageDraft& messageDraft() const = 0;
    // The draft the composer edits and flushes.
    virtual MessageDraft& messageDraft() = 0;
    virtual const std::shared_ptr<TelegramConnectionViewModel>& telegramConnectionViewModel() const = 0;
    virtual void onUpdate() = 0;
    virtual void onAppear() = 0;
    virtual void retryInferenceModels() = 0;
};

class MainViewModel final : public MainViewModelType, public std::enable_shared_from_this<MainViewModel> {
    struct Private {};

public:
    struct Dependencies {
        std::shared_ptr<CharacterService> characterService;
        std::shared_ptr<TelegramLinkServing> telegramService;
        std::shared_ptr<TelegramConnectionViewModel> telegramConnectionViewModel;
        // The rendering engine manager's wait for the engine: returns at once
        // when it need not wait; no time limit, no failure.
        std::function<concurrencykit::Task<void>()> waitForEngineToLoad;
        // May be absent.
        std::shared_ptr<InferenceModelsRepository> inferenceModels;
        // The unsent texts kept across launches; none: the draft starts empty and is kept nowhere.
        std::shared_ptr<MessageDraftStore> drafts;
        std::function<void()> dismissKeyboard;
    };

    static std::shared_ptr<MainViewModel> make(AnimationCharacter character, Dependencies dependencies);
    MainViewModel(Private, AnimationCharacter character, Dependencies dependencies);
    ~MainViewModel() override;

    const AnimationCharacter& character() const override { return character_; }
    bool isRenderingEngineReady() const override { return isRenderingEngineReady_; }
    const std::optional<InferenceModelsState>& inferenceModelsState() const override { return inferenceModelsState_; }
    const MessageDraft& messageDraft() const override { return messageDraft_; }
    MessageDraft& messageDraft() override { return messageDraft_; }
    const std::shared_ptr<TelegramConnectionViewModel>& telegramConnectionViewModel() const override {
        return dependencies_.telegramConnectionViewModel;
    }
    void onUpdate() override;
    void onAppear() override;
    void retryInferenceModels() override;

    bool isObservingRenderingEngine() const noexcept { return renderingObservation_.valid(); }
    bool isObservingInferenceModels() const noexcept { return inferenceModelsObservation_.valid(); }

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    void setRenderingEngineReady();
    void setInferenceModelsState(std::optional<InferenceModelsState> state);

    AnimationCharacter character_;
    bool isRenderingEngineReady_ = false;
    std::optional<InferenceModelsState> inferenceModelsState_;
    MessageDraft messageDraft_;
    Dependencies dependencies_;
    concurrencykit::TaskHandle<void> renderingObservation_;
    concurrencykit::TaskHandle<void> inferenceModelsObservation_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
