/*
 * Builds the frameless, translucent tool windows that floating surfaces sit in, and reports the
 * screens in the form that placement takes. Both kinds of panel get the same attributes and
 * collection behaviour and are wrapped in a QtManagedWindow; they differ in whether the window
 * accepts focus. An overlay panel is handed back as a widget and its managed window, and content
 * is put into it in a separate step.
 */
#include "WindowManagement/widgets/Panels.h"

#include <QGuiApplication>
#include <QVBoxLayout>

#include "UIComponents/widgets/ImageBlur.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "WindowSystem/WindowLevels.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::windowmanagement {

ScreenList currentScreens() {
    ScreenList list;
    for (const auto& area : uicomponents::screenAreas()) list.screens.push_back({area.frame, area.visibleFrame});
    // The index comes from Qt's screen list but is used on list.screens, so both must be in the
    // same order. With no primary screen indexOf gives -1, and mainIndex keeps its default.
    const auto screens = QGuiApplication::screens();
    const auto primary = screens.indexOf(QGuiApplication::primaryScreen());
    if (primary >= 0 && static_cast<std::size_t>(primary) < list.screens.size()) list.mainIndex = static_cast<std::size_t>(primary);
    return list;
}

namespace panels {

constexpr std::uint32_t kFloatingCollection =
    windowsystem::collectionbehavior::canJoinAllSpaces | windowsystem::collectionbehavior::fullScreenAuxiliary;

// Both callers run this before the managed window is made, so the translucency is set before the
// panel is first shown.
void configure(QWidget* panel) {
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
}

}  // namespace panels

KeyablePanel::KeyablePanel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    panels::configure(this);
    window_ = windowsystem::QtManagedWindow::make(this);
    window_->setHasShadow(false);
    window_->setCollectionBehavior(panels::kFloatingCollection);
}

// The shadows its widgets drew are not drawn again.
KeyablePanel::~KeyablePanel() { uicomponents::releaseCachedShadows(); }

namespace overlaypanel {

Panel make(bool hasShadow, const QRect& contentRect) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    if (!hasShadow) flags |= Qt::NoDropShadowWindowHint;
    auto widget = std::make_unique<QWidget>(nullptr, flags);
    panels::configure(widget.get());
    widget->setGeometry(contentRect);
    auto window = windowsystem::QtManagedWindow::make(widget.get());
    window->setHasShadow(hasShadow);
    window->setCollectionBehavior(panels::kFloatingCollection);
    return {std::move(widget), std::move(window)};
}

void setContent(QWidget* content, QWidget* panel) {
    if (!content || !panel) return;
    // A widget takes one layout at a time, so the old one goes before the new one is installed.
    // Deleting a layout does not delete the widgets it arranged.
    delete panel->layout();
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    // The larger value is taken per axis: a hint of 100 x 20 with a minimum of 80 x 30 gives 100 x
    // 30.
    const QSize size = content->sizeHint().expandedTo(content->minimumSizeHint());
    panel->resize(size);
}

}  // namespace overlaypanel

}  // namespace lumora::windowmanagement
