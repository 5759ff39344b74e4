#pragma once

// The runtime of features written as state, actions and a reducer. A Feature
// names its State, its Action (a std::variant; case paths are
// std::get_if) and its Dependencies (a record of the services it uses, whose
// defaults are the feature's own, replaced by whoever creates the store), and
// has
//     Effect<Action> reduce(State&, const Action&, const Dependencies&) const;
// The store lives on the main thread: send runs the reducer at once and
// starts the effects as tasks; what they send back arrives as a job on the
// main executor. Destroying the store cancels every effect it runs.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/FeatureStore/Effect.h"
#include "Core/FeatureStore/IssueReporting.h"
#include "Core/FeatureStore/ObservedField.h"
#include "FernhollowLogger/Logger.h"

namespace lumora::core {

struct StoreOptions {
    // Where the reducer runs and effects' actions arrive; null: mainExecutor().
    std::shared_ptr<concurrencykit::Executor> main;
    // Where effect bodies start; null: globalExecutor().
    std::shared_ptr<concurrencykit::Executor> effects;
    // The clock of effect tasks; null: the system clock.
    std::shared_ptr<concurrencykit::Clock> clock;
};

namespace feature_store {

struct RunningEffect {
    std::shared_ptr<EffectLife> life;
    concurrencykit::TaskHandle<void> handle;

    void cancel() const {
        life->cancelled.store(true, std::memory_order_release);
        handle.cancel();
    }
};

inline concurrencykit::Task<void> waitForAll(std::vector<RunningEffect> effects) {
    for (const auto& effect : effects) {
        try {
            co_await effect.handle.value();
        } catch (...) {
            // An effect's failure was logged where it ended.
        }
    }
}

}  // namespace feature_store

// The effects one send started. Awaiting finish() waits for them; cancelling
// the awaiting task cancels them.
class StoreTask {
public:
    StoreTask() = default;
    explicit StoreTask(std::vector<feature_store::RunningEffect> effects) : effects_(std::move(effects)) {}

    void cancel() const {
        for (const auto& effect : effects_) effect.cancel();
    }
    bool isCancelled() const {
        for (const auto& effect : effects_) {
            if (!effect.life->cancelled.load(std::memory_order_acquire)) return false;
        }
        return !effects_.empty();
    }
    bool isDone() const {
        for (const auto& effect : effects_) {
            if (!effect.handle.isDone()) return false;
        }
        return true;
    }
    concurrencykit::Task<void> finish() const {
        auto effects = effects_;
        co_await concurrencykit::withCancellationHandler(feature_store::waitForAll(effects), [effects] {
            for (const auto& effect : effects) effect.cancel();
        });
    }

private:
    std::vector<feature_store::RunningEffect> effects_;
};

template <class Feature>
class Store {
public:
    using State = typename Feature::State;
    using Action = typename Feature::Action;
    using Dependencies = typename Feature::Dependencies;

    explicit Store(State initial, Feature feature = {}, Dependencies dependencies = {}, StoreOptions options = {})
        : core_(std::make_shared<Core>(std::move(initial), std::move(feature), std::move(dependencies),
                                       std::move(options))) {}
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() { core_->cancelAll(); }

    const State& state() const noexcept { return core_->state; }
    const Dependencies& dependencies() const noexcept { return core_->dependencies; }

    StoreTask send(Action action) { return core_->send(std::move(action), std::nullopt); }
    // The state changes of this action reach observers tagged with `animation`.
    StoreTask send(Action action, Animation animation) { return core_->send(std::move(action), animation); }

    // For the test store: effects' actions go to `intercept` instead of the reducer.
    void interceptEffectActions(std::function<void(Action)> intercept) { core_->intercept = std::move(intercept); }
    // Effects started and not yet ended.
    std::size_t runningEffects() const { return core_->prune(); }

private:
    struct Core : std::enable_shared_from_this<Core> {
        Core(State initial, Feature f, Dependencies d, StoreOptions o)
            : state(std::move(initial)), feature(std::move(f)), dependencies(std::move(d)), options(std::move(o)) {
            if (!options.main) options.main = concurrencykit::mainExecutor();
            if (!options.effects) options.effects = concurrencykit::globalExecutor();
        }

        StoreTask send(Action action, std::optional<Animation> animation) {
            prune();
            Effect<Action> effect;
            {
                ChangeTransaction transaction(animation);
                effect = feature.reduce(state, action, dependencies);
            }
            std::vector<feature_store::RunningEffect> started;
            start(effect, {}, started);
            return StoreTask(std::move(started));
        }

        void start(const Effect<Action>& effect, const std::vector<EffectID>& ids,
                   std::vector<feature_store::RunningEffect>& started) {
            using Kind = typename Effect<Action>::Kind;
            switch (effect.kind()) {
            case Kind::none:
                return;
            case Kind::cancel:
                cancel(effect.id());
                return;
            case Kind::merge:
                for (const auto& child : effect.children()) start(child, ids, started);
                return;
            case Kind::cancellable: {
                if (effect.cancelsInFlight()) cancel(effect.id());
                auto inner = ids;
                inner.push_back(effect.id());
                for (const auto& child : effect.children()) start(child, inner, started);
                return;
            }
            case Kind::run:
                started.push_back(run(effect.body(), ids));
                return;
            }
        }

        feature_store::RunningEffect run(const typename Effect<Action>::Body& body, const std::vector<EffectID>& ids) {
            auto life = std::make_shared<feature_store::EffectLife>();
            std::weak_ptr<Core> weak = this->shared_from_this();
            auto main = options.main;
            Send<Action> send(
                [weak, main, life](Action action, std::function<void()> arrived) {
                    life->inTransit.fetch_add(1, std::memory_order_acq_rel);
                    main->enqueue([weak, life, action = std::move(action), arrived = std::move(arrived)]() mutable {
                        life->inTransit.fetch_sub(1, std::memory_order_acq_rel);
                        if (!life->cancelled.load(std::memory_order_acquire)) {
                            if (auto core = weak.lock()) core->deliver(std::move(action));
                        }
                        if (arrived) arrived();
                    });
                },
                life);
            auto handle = concurrencykit::spawn(
                options.effects,
                [body, send]() -> concurrencykit::Task<void> {
                    try {
                        co_await body(send);
                    } catch (const concurrencykit::CancellationError&) {
                    } catch (const std::exception& error) {
                        log().error([what = std::string(error.what())] { return "an effect failed: " + what; });
                    }
                },
                concurrencykit::SpawnOptions{"feature effect", std::nullopt, options.clock});
            feature_store::RunningEffect running{life, handle};
            for (const auto& id : ids) byID[id].push_back(running);
            all.push_back(running);
            return running;
        }

        void deliver(Action action) {
            if (intercept) {
                intercept(std::move(action));
            } else {
                send(std::move(action), std::nullopt);
            }
        }

        void cancel(const EffectID& id) {
            const auto found = byID.find(id);
            if (found == byID.end()) return;
            const auto effects = std::move(found->second);
            byID.erase(found);
            for (const auto& effect : effects) effect.cancel();
        }

        void cancelAll() {
            for (const auto& effect : all) effect.cancel();
            all.clear();
            byID.clear();
        }

        std::size_t prune() {
            const auto ended = [](const feature_store::RunningEffect& effect) {
                return effect.handle.isDone() && effect.life->inTransit.load(std::memory_order_acquire) == 0;
            };
            std::erase_if(all, ended);
            for (auto it = byID.begin(); it != byID.end();) {
                std::erase_if(it->second, ended);
                it = it->second.empty() ? byID.erase(it) : std::next(it);
            }
            return all.size();
        }

        static const fernhollowlogger::Logger& log() {
            static const fernhollowlogger::Logger logger("FeatureStore");
            return logger;
        }

        State state;
        Feature feature;
        Dependencies dependencies;
        StoreOptions options;
        std::function<void(Action)> intercept;
        std::map<EffectID, std::vector<feature_store::RunningEffect>> byID;
        std::vector<feature_store::RunningEffect> all;
    };

    std::shared_ptr<Core> core_;
};

}  // namespace lumora::core
