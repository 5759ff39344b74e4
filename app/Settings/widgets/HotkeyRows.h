#pragma once

// The hotkey rows of the preferences' controls card: the action's title and,
// in a rounded pill, the binding in force; pressing the pill records a new
// binding, and a small clear button removes the binding of a hotkey that may
// go without one. While one field records, the others are dimmed and take no
// clicks. The fields keep nothing but their recorder: the bindings and the
// capture flag are the store's.

#include <QAbstractButton>
#include <QLabel>

#include <memory>
#include <vector>

#include "ConcurrencyKit/Token.h"
#include "Hotkeys/HotkeyBinding.h"
#include "Settings/widgets/SettingsRowKit.h"

namespace lumora::hotkeys {
class HotkeyBindings;
class HotkeyRecorder;
class RecorderHost;
}  // namespace lumora::hotkeys

namespace lumora::settings {

// The pill's face: the parts of the text, the space key's cap drawn as its symbol.
class HotkeyPill : public QAbstractButton {
public:
    explicit HotkeyPill(QWidget* parent = nullptr);
    void setFace(QString text, QColor color, QColor outline, double opacity);
    const QColor& textColor() const noexcept { return color_; }
    const QColor& outline() const noexcept { return outline_; }
    double faceOpacity() const noexcept { return opacity_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    QColor outline_;
    double opacity_ = 1;
};

class HotkeyRecorderField : public QWidget {
public:
    HotkeyRecorderField(hotkeys::HotkeyID id, std::shared_ptr<hotkeys::HotkeyBindings> bindings,
                        std::shared_ptr<hotkeys::RecorderHost> host, QWidget* parent = nullptr);
    ~HotkeyRecorderField() override;

    const std::shared_ptr<hotkeys::HotkeyRecorder>& recorder() const noexcept { return recorder_; }
    HotkeyPill* pill() const noexcept { return pill_; }
    // Present only while a removable binding is in force and nothing records here.
    QAbstractButton* clearButton() const noexcept { return clear_; }
    // Another field records.
    bool isDimmed() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    std::shared_ptr<hotkeys::HotkeyBindings> bindings_;
    std::shared_ptr<hotkeys::HotkeyRecorder> recorder_;
    HotkeyPill* pill_;
    QAbstractButton* clear_;
    concurrencykit::Token storedToken_;
    concurrencykit::Token capturingToken_;
    concurrencykit::Token desktopToken_;
    std::uint64_t recordingObserver_ = 0;
};

// A note under a card: small secondary text, wrapped, plain.
void styleAsNote(QLabel& label);

// Under the hotkey rows, where the desktop binds global shortcuts and did not
// bind ours (or the talk key alone): what works instead, in plain words.
// Hidden otherwise.
class HotkeyDesktopNote : public QLabel {
public:
    explicit HotkeyDesktopNote(std::shared_ptr<hotkeys::HotkeyBindings> bindings, QWidget* parent = nullptr);

private:
    void refresh();

    std::shared_ptr<hotkeys::HotkeyBindings> bindings_;
    concurrencykit::Token desktopToken_;
};

class HotkeyRow : public SettingsRow {
public:
    HotkeyRow(hotkeys::HotkeyID id, core::LocalizedText title, std::shared_ptr<hotkeys::HotkeyBindings> bindings,
              std::shared_ptr<hotkeys::RecorderHost> host, QWidget* parent = nullptr);
    HotkeyRecorderField* field() const noexcept { return static_cast<HotkeyRecorderField*>(trailing()); }
};

// The six hotkeys of the controls card, in order, with their title keys.
struct HotkeyRowEntry {
    const hotkeys::HotkeyID& id;
    const char* titleKey;
};
const std::vector<HotkeyRowEntry>& hotkeyRowEntries();

// The controls card: the six rows with a divider between each two.
SettingsCard* makeHotkeysCard(std::shared_ptr<hotkeys::HotkeyBindings> bindings, std::shared_ptr<hotkeys::RecorderHost> host,
                              QWidget* parent = nullptr);

}  // namespace lumora::settings
