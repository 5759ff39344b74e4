/*
 * Shows the update state as the trailing part of a settings row. The row observes the controller
 * and, on each notification, builds a new trailing widget from the current state instead of
 * altering the old one. Its buttons call back into the controller, whose next notification leads
 * to rebuild() again.
 */
#include "Settings/widgets/AppUpdatesRow.h"

#include <QHBoxLayout>
#include <QPalette>

#include "Settings/DirectAppUpdateController.h"
#include "Settings/SettingsStrings.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"

namespace lumora::settings {

using State = DirectAppUpdateController::State;

namespace appupdatesrow {

QString text(const char* key) { return QString::fromStdString(settingsText(key).resolved()); }

// The string key serves as both the title's key and the object name. The click handler holds the
// controller weakly, so a button does not keep it alive, and with a null controller the click does
// nothing.
CapsulePillButton* checkButton(const char* key, const std::shared_ptr<DirectAppUpdateController>& controller) {
    // The platform's primary label colour: white on the dark appearance.
    auto* button = new CapsulePillButton({QColor(Qt::white)}, text(key));
    button->setObjectName(QString::fromLatin1(key));
    button->setFixedHeight(28);
    button->setFixedWidth(button->sizeHint().width());
    std::weak_ptr<DirectAppUpdateController> weak = controller;
    QObject::connect(button, &QAbstractButton::clicked, button, [weak] {
        if (auto controller = weak.lock()) controller->performCheck();
    });
    return button;
}

SettingsValueText* status(const char* key) {
    auto* label = new SettingsValueText(text(key));
    label->setObjectName(QString::fromLatin1(key));
    return label;
}

}  // namespace appupdatesrow

AppUpdatesRow::AppUpdatesRow(std::shared_ptr<DirectAppUpdateController> controller, QWidget* parent)
    : SettingsRow(new SettingsRowLabel("arrow.triangle.2.circlepath", settingsText("settings__updates__title")), nullptr, parent),
      controller_(std::move(controller)) {
    // Built once before observing, so the row has its trailing widget even when there is no
    // controller to notify it.
    rebuild();
    if (controller_) {
        observer_ = controller_->addObserver([this] { rebuild(); });
    }
}

AppUpdatesRow::~AppUpdatesRow() {
    // The callback captures this and must not outlive the row.
    if (controller_) controller_->removeObserver(observer_);
}

void AppUpdatesRow::rebuild() {
    using namespace appupdatesrow;
    const State state = controller_ ? controller_->state() : State::idle;
    // Stays null until a case sets it and is dereferenced after the switch, so a new state needs
    // its own case here.
    QWidget* trailing = nullptr;
    switch (state) {
        case State::idle: trailing = checkButton("settings__updates__check", controller_); break;
        case State::upToDate: trailing = status("settings__updates__latest"); break;
        case State::updateAvailable: {
            trailing = new QWidget;
            auto* stack = new QHBoxLayout(trailing);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(8);
            stack->addWidget(status("settings__updates__available"), 0, Qt::AlignVCenter);
            // The view button runs the same performCheck() as the idle button; just its key
            // differs.
            stack->addWidget(checkButton("settings__updates__view", controller_), 0, Qt::AlignVCenter);
            break;
        }
    }
    trailing->setProperty("updateState", QString::fromLatin1(toString(state)));
    setTrailing(trailing);
}

}  // namespace lumora::settings
