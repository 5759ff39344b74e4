/*
 * Stands in for the rendering engine in tests of the code that drives it. Control methods add a
 * line to one list in the order they arrive, so a test can compare a whole sequence at once.
 * Events run the other way, from send() through a multicast to the streams that events() handed
 * out. One mutex guards the calls, the audio and the scripted progress, while the multicast is
 * used without it.
 */
#pragma once

// A rendering engine that a test scripts: it records every call it receives
// as a line of text, reports the download progress the test sets, and pushes
// the events the test sends to every subscriber. Any thread.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Multicast.h"
#include "RenderingContracts/RenderingEngine.h"

namespace lumora::sdk::testing {

class ScriptedRenderingEngine : public renderingcontracts::RenderingEngine {
public:
    void send(const renderingcontracts::RenderingEvent& event) { events_->yield(event); }
    std::size_t subscribers() const { return events_->subscriberCount(); }

    // The next progress reports for a scene, oldest first; the last one stays.
    void setProgress(const std::string& sceneId, std::vector<std::optional<float>> reports) {
        std::lock_guard lock(mutex_);
        // A new script replaces what is left of the old one for that scene.
        progress_[sceneId] = std::move(reports);
    }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls since the last take.
    std::vector<std::string> takeCalls() {
        std::lock_guard lock(mutex_);
        // Reading and clearing happen under one lock, so a call recorded meanwhile from another
        // thread lands either in this result or in the next.
        return std::exchange(calls_, {});
    }
    // Gives the samples themselves, as the recorded line holds just their number. Unlike the
    // calls, they aren't cleared by takeCalls().
    std::vector<std::vector<float>> appendedAudio() const {
        std::lock_guard lock(mutex_);
        return audio_;
    }

    // Each call opens a new subscription, which is what subscribers() counts.
    concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> events() override { return events_->subscribe(); }
    // Has no widget by default; an engine with one overrides this.
    QWidget* view() const override { return nullptr; }
    void setAssetBundlesURL(const std::filesystem::path& directory) override { record("assets " + directory.string()); }
    std::optional<float> sceneDownloadProgress(const std::string& sceneId) override {
        std::lock_guard lock(mutex_);
        auto found = progress_.find(sceneId);
        // A scene without a script gives no value, the same answer as an explicit nullopt in the
        // script.
        if (found == progress_.end() || found->second.empty()) return std::nullopt;
        auto value = found->second.front();
        // Reports are used up until one remains. With 0.2 and 0.5 set, the polls give 0.2, 0.5,
        // 0.5 and so on. The value was copied above because erasing destroys the front element.
        if (found->second.size() > 1) found->second.erase(found->second.begin());
        return value;
    }
    void loadCharacter(const std::string& sceneId,
                       std::shared_ptr<const renderingcontracts::LaunchConfig> launchConfig) override {
        // The line tells whether a configuration came along, not what it contains.
        record("load " + sceneId + (launchConfig ? " with config" : ""));
    }
    void unloadCharacter() override { record("unload"); }
    void changeActiveCamera(std::int64_t index) override { record("camera " + std::to_string(index)); }
    void setFrameTimeCounterVisible(bool visible) override { record(visible ? "counter on" : "counter off"); }
    void appendInferenceSpeech(const std::string& speechID, const std::vector<float>& audio) override {
        // Takes the lock itself instead of calling record(), so that the line and its samples are
        // added together. Calling record() from here would lock the same non-recursive mutex
        // twice.
        std::lock_guard lock(mutex_);
        calls_.push_back("append " + speechID + " " + std::to_string(audio.size()));
        audio_.push_back(audio);
    }
    void completeInferenceSpeech(const std::string& speechID) override { record("complete " + speechID); }
    void interruptInference() override { record("interruptInference"); }
    void interrupt() override { record("interrupt"); }
    void interruptAndPlay(renderingcontracts::AnimationCommandType command, bool ultimate) override {
        record(std::string("play ") + renderingcontracts::toString(command) + (ultimate ? " ultimate" : ""));
    }
    void playEffect(const std::string& name) override { record("effect " + name); }
    void start() override { record("start"); }
    // Both directions come through this one method, so resuming shows up as "resume" and not as a
    // second "start".
    void pause(bool paused) override { record(paused ? "pause" : "resume"); }
    void stop() override { record("stop"); }
    void updatePersonality(std::int64_t personality) override { record("personality " + std::to_string(personality)); }
    // Records that settings arrived, without their values.
    void update(const renderingcontracts::GenerationSettings&) override { record("settings"); }
    void setActiveBackground(std::optional<std::int64_t> index) override {
        record("background " + (index ? std::to_string(*index) : std::string("none")));
    }
    // std::to_string writes a float with six decimals, so 0.5 is recorded as "alpha 0.500000". The
    // same goes for the camera distance.
    void setBackgroundAlpha(float alpha) override { record("alpha " + std::to_string(alpha)); }
    // The flag isn't recorded, so a test can't tell its two values apart.
    void changeCloth(const std::string& id, bool) override { record("cloth " + id); }
    void changeHair(const std::string& id) override { record("hair " + id); }
    void changeHairColor(const renderingcontracts::HairColor&) override { record("hair color"); }
    void changeOutfitBackground(const std::string& id) override { record("outfit background " + id); }
    void setCameraDistance(float distance) override { record("distance " + std::to_string(distance)); }

protected:
    // Open to derived engines, so that their own calls land in the same list, in order with the
    // rest. The caller must not hold the mutex.
    void record(std::string line) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(line));
    }

private:
    std::shared_ptr<concurrencykit::Multicast<renderingcontracts::RenderingEvent>> events_ =
        concurrencykit::Multicast<renderingcontracts::RenderingEvent>::make();
    // Mutable because the const getters have to lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::vector<float>> audio_;
    std::map<std::string, std::vector<std::optional<float>>> progress_;
};

// The same, also offering visibility control: records "hidden" or "shown".
class ScriptedVisibilityEngine final : public ScriptedRenderingEngine,
                                       public renderingcontracts::RenderingVisibilityControlling {
public:
    void setRenderingHidden(bool hidden) override { record(hidden ? "hidden" : "shown"); }
};

}  // namespace lumora::sdk::testing
