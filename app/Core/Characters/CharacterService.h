#pragma once

// Loads the roster from the backend into the roster store, one load at a
// time: a request while a load runs joins it. The fetch is an operation, so
// the service runs unchanged against any backend. `CharacterController` binds
// one character to the actions concerning that character alone. Main thread.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "CoreBase/AnimationCharacter.h"

namespace lumora::core {

class CharacterStore;

class CharacterService : public std::enable_shared_from_this<CharacterService> {
    struct Private {};

public:
    using FetchAction = std::function<concurrencykit::Task<std::vector<AnimationCharacter>>()>;

    // The fetch succeeded but delivered no character at all.
    class Failure : public std::runtime_error {
    public:
        enum class Case { emptyConfig };
        explicit Failure(Case failureCase) : std::runtime_error("The backend delivered no character"), case_(failureCase) {}
        Case failureCase() const noexcept { return case_; }
        bool operator==(const Failure& other) const noexcept { return case_ == other.case_; }

    private:
        Case case_;
    };

    static std::shared_ptr<CharacterService> make(std::shared_ptr<CharacterStore> store, FetchAction fetchAction);
    CharacterService(Private, std::shared_ptr<CharacterStore> store, FetchAction fetchAction);
    // Cancels the load under way; the store then records it as failed.
    ~CharacterService();

    // The load under way, or a new one. Ends with nothing, or fails with the
    // fetch's error or Failure::emptyConfig; every way a load ends without a
    // roster (a failure, an empty roster, cancellation, the service gone)
    // leaves the store's load state `failed`.
    concurrencykit::TaskHandle<void> initialize();

    const std::shared_ptr<CharacterStore>& store() const noexcept { return store_; }
    bool isLoading() const noexcept { return loadingTask_.valid(); }

private:
    const std::shared_ptr<CharacterStore> store_;
    const FetchAction fetchAction_;
    concurrencykit::TaskHandle<void> loadingTask_;
};

class CharacterController {
public:
    struct Dependency {
        // Resets the memory of the character with this identifier; may run on any thread.
        std::function<concurrencykit::Task<void>(std::string characterId)> resetMemory;
    };

    CharacterController(AnimationCharacter character, Dependency dependency)
        : character_(std::move(character)), dependency_(std::move(dependency)) {}

    const AnimationCharacter& character() const noexcept { return character_; }
    // Passes the character's `id` (never its asset); failures reach the caller unchanged.
    concurrencykit::Task<void> resetMemory() const;

private:
    AnimationCharacter character_;
    Dependency dependency_;
};

}  // namespace lumora::core
