#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

#include "EventMonitor/InMemoryEventMonitor.h"
#include "EventMonitor/KeyboardLayout.h"
#include "EventMonitor/PortalShortcuts.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/widgets/QtRecorderHost.h"
#include "Settings/SettingsStrings.h"
#include "Settings/tests/SettingsWidgetsTestSupport.h"
#include "Settings/widgets/HotkeyRows.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/dbus/GlobalShortcutsPortal.h"
#include "tests/peers/dbus/SessionBusTest.h"

namespace lumora::settings {
namespace {

// The controls' rows where the desktop binds the hotkeys: a stand-in portal
// on a private session bus.
class HotkeyRowsOverTheDesktop : public peers::SessionBusTest {
protected:
    HotkeyRowsOverTheDesktop() : SessionBusTest(QStringLiteral("settings-hotkeys")) {}

    void show() {
        auto monitor = std::make_shared<eventmonitor::InMemoryEventMonitor>();
        monitor->setKeyboardLayout(eventmonitor::KeyboardLayout::fromNames("us"));
        bindings = hotkeys::HotkeyBindings::make(platform::makeInMemoryUserDefaults(), monitor,
                                                 std::make_shared<eventmonitor::PortalShortcuts>(*connection));
        // What the app registers: the talk key and a view-mode key.
        tokens = {bindings->registerHotkey(hotkeys::HotkeyID::toggleComposer(), [] {}),
                  bindings->registerHotkey(hotkeys::HotkeyID::viewModeScene(), [] {})};
        // Under one parent that is never shown, so the note's own visibility is what is read.
        pane = std::make_unique<QWidget>();
        // The card and the note live under pane, so hide() ends them by resetting it; card, note
        // and rows dangle from then until the next show().
        card = makeHotkeysCard(bindings, std::make_shared<hotkeys::QtRecorderHost>(), pane.get());
        note = new HotkeyDesktopNote(bindings, pane.get());
        rows = widgettest::childrenOf<HotkeyRow>(*card);
    }
    // The tokens have to be handed back while bindings still exists. The null bindings left behind
    // tells TearDown that nothing remains to be done.
    void hide() {
        pane.reset();
        for (const auto& token : tokens) bindings->unregisterHotkey(token);
        bindings.reset();
    }
    // A failed ASSERT leaves the test before its hide(), so the bindings are dropped here, ahead
    // of the bus.
    void TearDown() override {
        if (bindings) hide();
        SessionBusTest::TearDown();
    }
    QString pill(int row) const { return rows.at(row)->field()->pill()->text(); }
    static QString text(const char* key) { return QString::fromStdString(settingsText(key).resolved()); }

    std::shared_ptr<hotkeys::HotkeyBindings> bindings;
    std::vector<hotkeys::HotkeyInstallToken> tokens;
    std::unique_ptr<QWidget> pane;
    SettingsCard* card = nullptr;
    HotkeyDesktopNote* note = nullptr;
    std::vector<HotkeyRow*> rows;
};

// A refusal of lone modifiers costs the talk key alone: row 0 falls back to Right Ctrl while row 2
// keeps the desktop's CTRL+SHIFT+1. Declining loses both, so row 2 reads Ctrl + Shift + 1.
TEST_F(HotkeyRowsOverTheDesktop, TheRowsShowWhatTheDesktopBoundAndTheNoteWhatWorksInstead) {
    const struct {
        QStringList portal;
        QString talkKey;
        const char* note;  // none: hidden
    } cases[] = {
        {{}, "Control_R", nullptr},
        {{QStringLiteral("--refuse-lone-modifiers")}, "Right Ctrl", "settings__controls__modifier_alone_refused"},
        {{QStringLiteral("--decline")}, "Right Ctrl", "settings__controls__no_desktop_shortcuts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.portal.join(' ').toStdString());
        peers::GlobalShortcutsPortal portal(c.portal);
        show();
        // isHidden() reads the note's own flag; isVisible() would be false in every case under the
        // unshown pane.
        ASSERT_TRUE(spinUntil([&] { return pill(0) == c.talkKey && note->isHidden() == (c.note == nullptr); }))
            << pill(0).toStdString();
        if (c.note) EXPECT_EQ(note->text(), text(c.note));
        // The view-mode row: the desktop's words where it bound it, else the keys.
        EXPECT_EQ(pill(2), c.note && std::string(c.note) == "settings__controls__no_desktop_shortcuts" ? "Ctrl + Shift + 1"
                                                                                                         : "CTRL+SHIFT+1");
        // Must come before the end of the loop body, where the portal goes, so that unregistering
        // still finds it running.
        hide();
    }
}

}  // namespace
}  // namespace lumora::settings
