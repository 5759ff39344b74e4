/*
 * Lays out the settings window: a sidebar with the account header, category rows and footer,
 * beside a scrolling detail area with a title and one pane. A click on a row sets the selection in
 * the view model, whose observer calls refresh(); that brings rows, title, header, pane and alert
 * in line with the model, so widgets do not update one another directly. SettingsWindowContent
 * wraps the view, tracks appearances and refreshes the signed-in user while shown. settingsScene()
 * returns the factory that builds a window around it. Replaced rows and panes are deleted later,
 * because their own click may have caused the change.
 */
#include "Settings/widgets/SettingsWindow.h"

#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ConcurrencyKit/Executor.h"
#include "Core/Account/CurrentUserStore.h"
#include "Core/Analytics/AnalyticsScreens.h"
#include "FernhollowLogger/Logger.h"
#include "Settings/SettingsStrings.h"
#include "Settings/SettingsSurface.h"
#include "Settings/widgets/AccountRows.h"
#include "Settings/widgets/AppUpdatesRow.h"
#include "Settings/widgets/DeveloperPane.h"
#include "Settings/widgets/SettingsRowKit.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/FocusRing.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/widgets/AppWindowsWidgets.h"

namespace lumora::settings {

namespace ck = concurrencykit;
namespace uic = uicomponents;
using ui::Color;
using ui::qColor;

namespace settingswindow {

const char* symbol(SettingsCategory category) {
    switch (category) {
        case SettingsCategory::preferences: return "slider.horizontal.3";
        case SettingsCategory::companion: return "person";
        case SettingsCategory::developer: return "hammer";
    }
    // Reached only with a value outside the enum. Leaving out a default case lets the compiler
    // warn about a category that has no symbol.
    return "";
}

// What exists of the preferences on every build: the account rows and, with
// an updater, the updates row.
QWidget* builtInPreferences(const SettingsPaneContext& context) {
    // Returned without a parent: showPane() inserts it into the detail layout, which then takes it
    // in.
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Without an updater the heading, the card and the space after them are all left out, so the
    // account card comes first.
    if (const auto& updates = context.viewModel->appUpdates()) {
        column->addWidget(new SettingsSectionHeader(settingsText("settings__updates__title")));
        auto* card = new SettingsCard;
        card->addRow(new AppUpdatesRow(updates));
        column->addWidget(card);
        // Comes on top of the column's own spacing of 8, to set the two sections apart.
        column->addSpacing(16);
    }
    auto* card = new SettingsCard;
    card->addRow(new AccountEmailRow(QString::fromStdString(accountEmail(*context.viewModel))));
    column->addWidget(card);
    column->addWidget(new AccountActionsRow(context.viewModel));
    return pane;
}

ck::Task<void> refreshUser(std::shared_ptr<core::CurrentUserStore> store) {
    // Cancelling is the normal end when the window is hidden, so it is swallowed without a log
    // entry. Its handler has to stay ahead of the general one, as the first match wins.
    try {
        co_await store->refresh();
    } catch (const ck::CancellationError&) {
    } catch (const std::exception& error) {
        // Nothing is shown: the header keeps the e-mail it had.
        fernhollowlogger::Logger("fernhollow-settings.window").warning([&] {
            return "refreshing the signed-in user failed: " + std::string(error.what());
        });
    }
}

}  // namespace settingswindow

// The route counts only while the developer category is selected: developer with environments
// gives "Environments", but preferences with the same route still gives its own title. The
// developer root also falls through to the category's title.
std::string settingsDetailTitle(SettingsCategory selection, DeveloperRoute route) {
    if (selection == SettingsCategory::developer) {
        switch (route) {
            case DeveloperRoute::root: break;
            case DeveloperRoute::remoteConfig: return "Remote Config";
            case DeveloperRoute::environments: return "Environments";
            case DeveloperRoute::userDefaults: return "UserDefaults";
        }
    }
    return title(selection);
}

// MARK: Account header

SettingsAccountHeader::SettingsAccountHeader(std::shared_ptr<SettingsViewModel> viewModel, QWidget* parent)
    : QAbstractButton(parent), viewModel_(std::move(viewModel)), menu_(new QMenu(this)) {
    setFont(uic::systemFont(11));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QAction* logOut = menu_->addAction(rowkit::text("settings__sidebar__log_out"));
    logOut->setIcon(uic::symbolIcon(QStringLiteral("rectangle.portrait.and.arrow.right"), qColor(Color::Label::primary)));
    // `this->` is needed because the local action pointer has the same name and hides the method.
    connect(logOut, &QAction::triggered, this, [this] { this->logOut(); });
    // Opens under the header, in line with the text's left inset of 12. popup() returns at once,
    // so the click handler does not wait for a choice.
    connect(this, &QAbstractButton::clicked, this, [this] { menu_->popup(mapToGlobal(QPoint(12, height()))); });
}

void SettingsAccountHeader::logOut() {
    // The coordinator may be absent, and choosing log out then does nothing.
    if (auto coordinator = viewModel_->coordinator())
        coordinator->signOut(windowmanagement::WindowCoordinator::SignOutReason::settings);
}

// The deductions match paintEvent(): 12 on each side, a gap of 4 and a chevron 9 wide. A header
// 200 wide leaves 163 for the address; one narrower than 37 is held at 0 rather than going
// negative.
QString SettingsAccountHeader::shownEmail() const {
    const QString email = QString::fromStdString(accountEmail(*viewModel_));
    // Room for the insets, the gap and the chevron.
    return fontMetrics().elidedText(email, Qt::ElideRight, std::max(0, width() - 24 - 4 - 9));
}

// The height is binding, since the vertical policy is Fixed; the width is just a starting point,
// as the row expands to fill the sidebar.
QSize SettingsAccountHeader::sizeHint() const { return {100, 28}; }

void SettingsAccountHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.setOpacity(0.7);
    const QColor ink = qColor(Color::Label::secondary);
    const QString email = shownEmail();
    // Measured on the shortened text, so that the chevron follows what is really drawn.
    const int textWidth = fontMetrics().horizontalAdvance(email);
    painter.setPen(ink);
    painter.drawText(QRect(12, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, email);
    // An address 100 wide puts the chevron at 116. With no address the gap is dropped too, and the
    // chevron starts at 12, where the text would have been.
    const qreal chevronX = 12 + textWidth + (email.isEmpty() ? 0 : 4);
    uic::drawSymbol(painter, QStringLiteral("chevron.down"), QRectF(chevronX, (height() - 9) / 2.0, 9, 9), ink);
}

// MARK: Window layout

SettingsView::SettingsView(SettingsPaneContext context, SettingsViewOptions options, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), options_(std::move(options)) {
    setMinimumSize(minimumWindowSize);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    sidebar_ = new SidebarVisualEffect;
    sidebar_->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(sidebar_);
    column->setContentsMargins(12, 16, 12, 12);
    column->setSpacing(0);
    header_ = new SettingsAccountHeader(context_.viewModel);
    column->addWidget(header_);
    column->addSpacing(22);
    // The rows have a layout of their own, so rebuildRows() can replace them without disturbing
    // the header above or the footer below.
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    column->addLayout(rowsLayout_);
    column->addStretch(1);
    // The footer reads its remote values while being built, so RemoteConfig has to be configured
    // before a SettingsView is created.
    footer_ = new SettingsSidebarFooter(context_.viewModel, options_.footer);
    column->addWidget(footer_);
    outer->addWidget(sidebar_);

    detail_ = new QScrollArea;
    detail_->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so it is laid out to fit and the horizontal bar can
    // stay off.
    detail_->setWidgetResizable(true);
    detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from control to control (the area scrolls to each), not to the area itself.
    detail_->setFocusPolicy(Qt::NoFocus);
    detail_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    detail_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    detailLayout_ = new QVBoxLayout(content);
    detailLayout_->setContentsMargins(24, 24, 24, 24);
    detailLayout_->setSpacing(16);
    title_ = new QLabel;
    title_->setFont(uic::systemFont(20, QFont::Bold));
    title_->setFixedHeight(24);
    title_->setTextFormat(Qt::PlainText);
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, qColor(Color::Label::primary));
    title_->setPalette(palette);
    detailLayout_->addWidget(title_);
    // The stretch stays last and pushes everything up. Panes go in at index 1, between it and the
    // title, so the order of these two items matters to showPane().
    detailLayout_->addStretch(1);
    detail_->setWidget(content);
    // setWidget turns the fill on; the window's background shows through instead.
    content->setAutoFillBackground(false);
    outer->addWidget(detail_, 1);

    // The alert's binding holds the model weakly. Once the model is gone it reads as not
    // presented, and writes to it are dropped.
    std::weak_ptr<SettingsViewModel> weak = context_.viewModel;
    alert_ = new ui::ConfirmationAlert(
        this,
        uic::Binding<bool>{[weak] {
                               auto model = weak.lock();
                               return model && model->isCharacterLoadFailureAlertPresented();
                           },
                           [weak](bool value) {
                               if (auto model = weak.lock()) model->setCharacterLoadFailureAlertPresented(value);
                           }},
        {settingsText("settings__character_load__error_title"), settingsText("settings__character_load__error_message"),
         core::LocalizedText{}, settingsText("settings__dialog__ok"), false, true},
        [] {});

    // Everything refresh() touches, the alert included, has to exist by now. The direct call fills
    // in the rows, title and pane for the first time, without waiting for a change.
    observer_ = context_.viewModel->addObserver([this] { refresh(); });
    refresh();
}

// The callback holds a bare `this`. The context still owns the model here, so the token can be
// given back to it.
SettingsView::~SettingsView() { context_.viewModel->removeObserver(observer_); }

void SettingsView::rebuildRows() {
    for (auto& [category, row] : rows_) {
        rowsLayout_->removeWidget(row);
        // A row's own click can lead here through setSelection() and refresh(), so the row must
        // outlive its handler.
        row->deleteLater();
    }
    rows_.clear();
    std::weak_ptr<SettingsViewModel> weak = context_.viewModel;
    for (SettingsCategory category : shownCategories_) {
        auto* row = new SettingsSidebarRow(QString::fromLatin1(settingswindow::symbol(category)),
                                           QString::fromStdString(settings::title(category)), false, [weak, category] {
                                               if (auto model = weak.lock()) model->setSelection(category);
                                           });
        rowsLayout_->addWidget(row);
        rows_.emplace_back(category, row);
    }
}

void SettingsView::refresh() {
    // Runs on each change the model reports, whatever it was. Cheap parts are simply set again,
    // while rows and pane are compared with what is shown and rebuilt only on a difference.
    const SettingsViewModel& model = *context_.viewModel;
    if (std::vector<SettingsCategory> visible = model.visibleCategories(); visible != shownCategories_) {
        shownCategories_ = std::move(visible);
        rebuildRows();
    }
    // After the rebuild, because new rows do not yet know which of them is selected.
    for (auto& [category, row] : rows_) row->setSelected(category == model.selection());
    title_->setText(QString::fromStdString(settingsDetailTitle(model.selection(), model.developerRoute())));
    // Named by the address it shows, or by what it holds while there is none.
    const QString email = QString::fromStdString(accountEmail(model));
    header_->setAccessibleName(email.isEmpty() ? rowkit::text("settings__account__title") : email);
    header_->update();
    // Compared by category, so other changes leave the pane in place along with whatever state its
    // widgets hold.
    if (shownPane_ != model.selection()) showPane();
    alert_->presentedChanged();
}

void SettingsView::showPane() {
    // Recorded before the pane is built, so a refresh() set off during the building sees this
    // category as already shown.
    shownPane_ = context_.viewModel->selection();
    if (pane_) {
        // The old pane may be running the click that changed the selection.
        pane_->hide();
        detailLayout_->removeWidget(pane_);
        pane_->deleteLater();
    }
    // Each case has to assign pane_: the old pointer is already due for deletion and must not be
    // inserted again. Preferences and companion can be supplied through the options, with the
    // built-in pane and an empty widget as fallbacks; the developer pane is fixed.
    switch (*shownPane_) {
        case SettingsCategory::preferences:
            pane_ = options_.panes.preferences ? options_.panes.preferences(context_)
                                               : settingswindow::builtInPreferences(context_);
            break;
        case SettingsCategory::companion:
            pane_ = options_.panes.companion ? options_.panes.companion(context_) : new QWidget;
            break;
        case SettingsCategory::developer:
            pane_ = new DeveloperPane(context_.viewModel, options_.defaults);
            break;
    }
    detailLayout_->insertWidget(1, pane_);
}

// MARK: Window content

SettingsWindowContent::SettingsWindowContent(std::weak_ptr<SettingsSurface> surface, SettingsViewOptions options,
                                             QWidget* parent)
    : QWidget(parent) {
    // Made before any return and before showScreen(), which adds the view through layout().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto owner = surface.lock();
    // If the surface or its coordinator is gone, the content stays an empty background. screen_ is
    // then unset, and the show and hide handlers test it before using tracking_ or viewModel_.
    if (!owner) return;
    std::shared_ptr<windowmanagement::WindowCoordinator> coordinator = owner->viewModel()->coordinator();
    if (!coordinator) return;
    showScreen(SettingsPaneContext{owner->viewModel(), coordinator->backgroundSettings(), coordinator->characterMusicSettings(),
                                   coordinator->themeSettings()},
               std::move(options));
}

SettingsWindowContent::SettingsWindowContent(SettingsPaneContext context, SettingsViewOptions options, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    showScreen(std::move(context), std::move(options));
}

void SettingsWindowContent::showScreen(SettingsPaneContext context, SettingsViewOptions options) {
    // Copied out first, because the next line moves the context away.
    viewModel_ = context.viewModel;
    screen_ = new SettingsView(std::move(context), std::move(options));
    layout()->addWidget(screen_);
    // Set together with screen_, so a check of screen_ also covers the tracker.
    tracking_.emplace(core::AnalyticsScreens::settings);
}

SettingsWindowContent::~SettingsWindowContent() {
    // A refresh still running has no use once the content is gone.
    if (refresh_) refresh_->cancel();
}

void SettingsWindowContent::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // This is the fill that shows behind the transparent detail area.
    painter.fillRect(rect(), qColor(Color::Background::base));
}

void SettingsWindowContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!screen_) return;
    tracking_->viewDidAppear();
    // Show events can repeat, for example after the window was minimised, so the earlier refresh
    // is cancelled and at most one is left wanted.
    if (refresh_) refresh_->cancel();
    refresh_.reset();
    // With no store there is nobody to refresh, and refresh_ stays empty. Otherwise the task takes
    // over the pointer and keeps the store alive until it ends.
    if (auto store = viewModel_->currentUserStore()) {
        refresh_ = ck::spawn(ck::mainExecutor(), settingswindow::refreshUser(std::move(store)),
                             {.name = "SettingsWindow.refreshUser", .priority = ck::TaskPriority::userInitiated});
    }
}

void SettingsWindowContent::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!screen_) return;
    tracking_->viewDidDisappear();
    // Closing hides this window instead of destroying it, so the destructor cannot be relied on to
    // stop the refresh. The next show starts a new one.
    if (refresh_) refresh_->cancel();
}

// MARK: Scene

windowmanagement::AppWindowFactory settingsScene(QString title, std::weak_ptr<SettingsSurface> surface,
                                                 SettingsViewOptions options) {
    // The lambda can be called more than once: each window gets copies of the surface pointer and
    // the options. The surface is held weakly and looked up only when a window is built, so the
    // factory does not keep it alive.
    return [title = std::move(title), surface = std::move(surface), options = std::move(options)] {
        auto window = std::make_unique<QWidget>();
        const auto id = windowmanagement::AppWindowID::settings;
        window->setObjectName(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())));
        window->setWindowTitle(title);
        // The window belongs to a unique_ptr, so Qt must not delete it on close as well.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SettingsWindowContent(surface, options));
        // The panes come and go under it; the ring stays with the window.
        new ui::FocusRing(window.get());
        windowmanagement::appWindowStyle(window.get(), QSize(720, 600));
        // Ownership passes on here, so everything that needs window.get() has to come earlier.
        return std::make_unique<windowmanagement::QtAppWindow>(std::move(window));
    };
}

}  // namespace lumora::settings
