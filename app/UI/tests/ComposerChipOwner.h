#pragma once

// The composer chip's owner as the tests play it: the bound text, and every
// action the chip takes written down in order ("press", "release",
// "submit <text at the time>", "send requested").

#include <QWidget>

#include <string>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "UI/widgets/ComposerChip.h"

namespace lumora::ui::testsupport {

struct ComposerChipOwner {
    std::string text;
    std::vector<std::string> events;

    ComposerChip* makeChip(QWidget* parent) {
        ComposerChip::Actions actions;
        actions.onMicPress = [this] { events.push_back("press"); };
        actions.onMicRelease = [this] { events.push_back("release"); };
        actions.onSubmit = [this]() -> concurrencykit::Task<void> {
            events.push_back("submit " + text);
            co_return;
        };
        actions.onSendRequested = [this] { events.push_back("send requested"); };
        return new ComposerChip(uicomponents::Binding<std::string>::over(text), std::move(actions), nullptr, nullptr, parent);
    }
};

}  // namespace lumora::ui::testsupport
