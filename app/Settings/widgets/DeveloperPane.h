#pragma once

// The developer category's pane: a root list of three tools and their pages
// (the remote-configuration explorer, the build-configuration overrides and
// the saved user defaults). The page shown is the view model's developer
// route, so leaving the category and coming back shows the same page; each
// tool page is built afresh when it opens. The texts are fixed literals.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "Analytics/ScreenTrackingModifier.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "Settings/DeveloperExplorers.h"

class QPushButton;
class QVBoxLayout;

namespace lumora::settings {

class SettingsViewModel;
class SettingsSymbol;
class SettingsValueText;

// A rounded (12 px) fill of the faint card colour behind its children.
class ExplorerCard : public QWidget {
public:
    explicit ExplorerCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Text at the leading edge of the full width, at least 32 px tall; the whole
// rectangle takes clicks.
class PlainTextButton : public QAbstractButton {
public:
    PlainTextButton(QString text, int pixelSize, QWidget* parent = nullptr);
    void setColor(QColor color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// A symbol centred in a fixed box; the whole box takes clicks.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(QString symbol, qreal symbolSize, QSize box, QColor tint, QWidget* parent = nullptr);
    const QString& symbol() const noexcept { return symbol_; }
    QSize sizeHint() const override { return box_; }
    // A stroke across the symbol ("eye" crossed out).
    bool isSlashed() const noexcept { return slashed_; }
    void setSlashed(bool slashed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal symbolSize_;
    QSize box_;
    QColor tint_;
    // Drawn behind the symbol when set (the round back button).
    bool circle_ = false;
    bool slashed_ = false;
    friend SymbolButton* circleBackButton(std::function<void()> action, QWidget* parent);
};

// The round "chevron.left" button of the tool pages.
SymbolButton* circleBackButton(std::function<void()> action, QWidget* parent = nullptr);

class AppConfigOverrideRowView : public QWidget {
public:
    AppConfigOverrideRowView(AppConfigOverrideRow row, AppConfigOverrideExplorer& explorer, QWidget* parent = nullptr);
    // The page re-rendered: the field takes the new value only when the value changed.
    void update(const AppConfigOverrideRow& row);

    const AppConfigOverrideRow& row() const noexcept { return row_; }
    QLineEdit* field() const noexcept { return field_; }
    QLabel* badge() const noexcept { return badge_; }
    SymbolButton* resetButton() const noexcept { return reset_; }
    // Rows of a secret key only: shows the value in the field, or masks it again.
    SymbolButton* revealButton() const noexcept { return reveal_; }
    // The field shows the fixed dots instead of the value and takes no edits.
    bool isMasked() const noexcept { return reveal_ != nullptr && !revealed_; }
    // Whether a separator is drawn above it (every row but the first).
    bool hasSeparator() const noexcept { return separator_ != nullptr; }
    void setSeparator(QWidget* separator) { separator_ = separator; }

protected:
    // A revealed secret is masked again when the row leaves the screen.
    void hideEvent(QHideEvent* event) override;

private:
    void submit();
    void showValue();
    void showState();
    void setRevealed(bool revealed);

    AppConfigOverrideRow row_;
    AppConfigOverrideExplorer& explorer_;
    QLineEdit* field_;
    QLabel* badge_;
    SymbolButton* reset_;
    SymbolButton* reveal_ = nullptr;
    bool revealed_ = false;
    QWidget* separator_ = nullptr;
};

// The "Environments" page.
class AppConfigOverrideExplorerView : public QWidget {
public:
    explicit AppConfigOverrideExplorerView(std::shared_ptr<core::AppConfigOverrideStore> store, QWidget* parent = nullptr);
    ~AppConfigOverrideExplorerView() override;

    AppConfigOverrideExplorer& explorer() noexcept { return explorer_; }
    PlainTextButton* resetAllButton() const noexcept { return resetAll_; }
    QLabel* emptyText() const noexcept { return empty_; }
    const std::vector<AppConfigOverrideRowView*>& rows() const noexcept { return rows_; }

private:
    void refresh();

    AppConfigOverrideExplorer explorer_;
    concurrencykit::ChangeObservers::Token observer_{};
    PlainTextButton* resetAll_;
    QLabel* empty_;
    QWidget* section_;
    QVBoxLayout* rowsLayout_;
    std::vector<AppConfigOverrideRowView*> rows_;
};

// Plain text wrapped anywhere and cut to `maxLines` with an ellipsis, selectable.
class ClampedLabel : public QLabel {
public:
    ClampedLabel(QString text, int maxLines, QWidget* parent = nullptr);
    const QString& fullText() const noexcept { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString full_;
    int maxLines_;
};

// The "UserDefaults" page; loads the saved values each time it comes on screen.
class UserDefaultsExplorerView : public QWidget {
public:
    explicit UserDefaultsExplorerView(std::shared_ptr<platform::UserDefaults> defaults = {}, QWidget* parent = nullptr);

    UserDefaultsExplorer& explorer() noexcept { return explorer_; }
    QLineEdit* searchField() const noexcept { return search_; }
    QPushButton* refreshButton() const noexcept { return refresh_; }
    QLabel* emptyText() const noexcept { return empty_; }
    // One per shown key, in order.
    struct Row {
        QString key;
        ClampedLabel* value;
        QPushButton* reset;
    };
    const std::vector<Row>& rows() const noexcept { return rows_; }
    void reload();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();

    UserDefaultsExplorer explorer_;
    QLineEdit* search_;
    QPushButton* refresh_;
    QLabel* empty_;
    QVBoxLayout* rowsLayout_;
    std::vector<Row> rows_;
};

// A root-page entry: a card whose whole area opens its page on a click.
// A card that opens an explorer: a button named by its title, which Tab reaches.
class DeveloperNavRow : public QAbstractButton {
public:
    DeveloperNavRow(QString icon, QString title, std::function<void()> action, QWidget* parent = nullptr);
    const QString& title() const noexcept { return title_; }

protected:
    // The card draws itself.
    void paintEvent(QPaintEvent*) override {}

private:
    QString title_;
    std::function<void()> action_;
};

class DeveloperPane : public QWidget {
public:
    // `defaults`: where the user-defaults page reads (none: the standard store).
    explicit DeveloperPane(std::shared_ptr<SettingsViewModel> viewModel,
                           std::shared_ptr<platform::UserDefaults> defaults = {}, QWidget* parent = nullptr);
    ~DeveloperPane() override;

    // The page shown now.
    QWidget* page() const noexcept { return page_; }
    const std::vector<DeveloperNavRow*>& navRows() const noexcept { return navRows_; }
    SymbolButton* backButton() const noexcept { return back_; }
    const analytics::ScreenTrackingModifier& tracking() const noexcept { return tracking_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showRoute();

    std::shared_ptr<SettingsViewModel> viewModel_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    concurrencykit::ChangeObservers::Token observer_{};
    QVBoxLayout* layout_;
    QWidget* page_ = nullptr;
    int shownRoute_ = -1;
    std::vector<DeveloperNavRow*> navRows_;
    SymbolButton* back_ = nullptr;
    analytics::ScreenTrackingModifier tracking_;
};

}  // namespace lumora::settings
