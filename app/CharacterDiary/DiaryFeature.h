#pragma once

// The diary window's feature values: its state, with the observed fields the
// views read, and its actions. The reducer changes the state in answer to
// actions; the views send the view actions, the alert its button's action,
// and the effects the rest.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "CharacterDiary/CalendarWeek.h"
#include "CharacterDiary/DiaryClient.h"
#include "CharacterDiary/DiaryContent.h"
#include "CharacterDiary/DiaryEntry.h"
#include "CharacterDiary/DiaryRevealPolicy.h"
#include "CharacterDiary/DiarySnapshot.h"
#include "ConcurrencyKit/Clock.h"
#include "Core/FeatureStore/AlertState.h"
#include "Core/FeatureStore/Effect.h"
#include "Core/FeatureStore/ObservedField.h"

namespace lumora::characterdiary {

struct DiaryFeature {
    enum class LoadPhase : std::uint8_t { loading, loaded, failed };

    // For loading and failed, the id of the calendar week that asked for older entries.
    struct HistoryLoadPhase {
        enum class Kind : std::uint8_t { loading, failed, idle };
        Kind kind = Kind::idle;
        DiaryTime weekDate{};

        static HistoryLoadPhase loading(DiaryTime week) { return {Kind::loading, week}; }
        static HistoryLoadPhase failed(DiaryTime week) { return {Kind::failed, week}; }
        static HistoryLoadPhase idle() { return {}; }
        bool operator==(const HistoryLoadPhase& other) const {
            return kind == other.kind && (kind == Kind::idle || weekDate == other.weekDate);
        }
    };

    // A reveal to run once the presented entry's detail view has appeared.
    struct RevealOnAppear {
        std::string entryID;
        concurrencykit::Clock::Duration delay{0};
        bool operator==(const RevealOnAppear&) const = default;
    };

    enum class AlertAction : std::uint8_t { confirmReset };
    using Alert = core::AlertState<AlertAction>;

    // Asks before a memory reset; its title names the character.
    static Alert resetConfirmation(const CharacterIdentity& identity);
    static Alert resetError();

    struct State {
        explicit State(CharacterIdentity identity);

        CharacterIdentity identity;
        core::Observed<DiaryContent> content;
        core::Observed<LoadPhase> loadPhase{LoadPhase::loading};
        core::Observed<HistoryLoadPhase> historyLoadPhase;
        core::Observed<bool> isResetting{false};
        core::Observed<std::optional<DiaryTime>> selectedDate;
        core::Observed<std::optional<DiaryEntry>> presentedEntry;
        core::Observed<std::optional<RevealOnAppear>> revealOnAppear;
        // Every write notifies, the same alert again included.
        core::Observed<std::optional<Alert>> alert{std::nullopt, core::Notify::always};

        bool operator==(const State&) const = default;
    };

    struct View {
        struct CalendarDateSelected { DiaryTime date; };
        struct CalendarWeekAppeared { DiaryTime weekDate; };
        struct EntryTapped { std::string entryID; };
        struct EntryPaged { std::string entryID; };
        struct RevealButtonTapped { std::string entryID; DiaryLayout layout; };
        struct Task {};
        struct RetryButtonTapped {};
        struct HistoryRetryButtonTapped {};
        struct EntryDismissed {};
        struct EntryAppeared {};
        struct ResetMemoryButtonTapped {};
        using Action = std::variant<CalendarDateSelected, CalendarWeekAppeared, EntryTapped, EntryPaged,
                                    RevealButtonTapped, Task, RetryButtonTapped, HistoryRetryButtonTapped,
                                    EntryDismissed, EntryAppeared, ResetMemoryButtonTapped>;
    };

    struct AlertPresented { core::PresentationAction<AlertAction> action; };
    struct LoadSucceeded { DiarySnapshot snapshot; };
    struct HistoryLoadSucceeded { DiaryTime weekDate; };
    struct HistoryLoadFailed { DiaryTime weekDate; };
    struct SnapshotUpdated { DiarySnapshot snapshot; };
    struct RevealDelayElapsed { std::string entryID; };
    struct ViewSent { View::Action action; };
    struct LoadFailed {};
    struct ResetSucceeded {};
    struct ResetFailed {};
    using Action = std::variant<AlertPresented, LoadSucceeded, HistoryLoadSucceeded, HistoryLoadFailed,
                                SnapshotUpdated, RevealDelayElapsed, ViewSent, LoadFailed, ResetSucceeded,
                                ResetFailed>;

    // The view-action form: a view action as a feature action.
    static Action view(View::Action action) { return ViewSent{std::move(action)}; }

    struct Dependencies {
        DiaryClient diaryClient;
        std::function<DiaryTime()> date = [] {
            return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
        };
        DiaryCalendar calendar = DiaryCalendar::live();
        // The reveal wait's clock; null: the clock the store gives its effects.
        std::shared_ptr<concurrencykit::Clock> clock;
        DiaryRevealPolicy revealPolicy = DiaryRevealPolicy::standard();
    };

    // The long-running effects: at most one of each runs per store.
    enum class CancelID : std::uint8_t { load, history, updates, revealDelay };
    static core::EffectID effectID(CancelID id);

    core::Effect<Action> reduce(State& state, const Action& action, const Dependencies& dependencies) const;
};

}  // namespace lumora::characterdiary
