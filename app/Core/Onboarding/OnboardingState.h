#pragma once

// The observable onboarding flags. A new state is complete and not at app
// start. Main thread only. Writing the value a flag already holds notifies
// nobody.

#include "ConcurrencyKit/ChangeObservers.h"

namespace lumora::core {

class OnboardingState {
public:
    bool isComplete() const noexcept { return isComplete_; }
    void setIsComplete(bool value) { assign(isComplete_, value); }
    bool isAppStart() const noexcept { return isAppStart_; }
    void setIsAppStart(bool value) { assign(isAppStart_, value); }

    // Names one flag apart from any instance, so that it can be handed around
    // and applied to a state later; a write goes through the flag's setter.
    struct Property {
        bool (OnboardingState::*get)() const noexcept;
        void (OnboardingState::*set)(bool);

        bool read(const OnboardingState& state) const { return (state.*get)(); }
        void write(OnboardingState& state, bool value) const { (state.*set)(value); }
    };
    static const Property isCompleteProperty;
    static const Property isAppStartProperty;

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    void assign(bool& flag, bool value) {
        if (flag == value) return;
        flag = value;
        observers_.notify();
    }

    bool isComplete_ = true;
    bool isAppStart_ = false;
    concurrencykit::ChangeObservers observers_;
};

inline const OnboardingState::Property OnboardingState::isCompleteProperty{&OnboardingState::isComplete,
                                                                           &OnboardingState::setIsComplete};
inline const OnboardingState::Property OnboardingState::isAppStartProperty{&OnboardingState::isAppStart,
                                                                           &OnboardingState::setIsAppStart};

}  // namespace lumora::core
