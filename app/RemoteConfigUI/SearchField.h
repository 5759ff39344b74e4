#pragma once

#include <QLineEdit>

#include <functional>
#include <string>

namespace lumora::remoteconfigui {

// A search text field kept in step with a string owned elsewhere: every
// keystroke (and the clear button) writes the field's text into the binding
// at once, and `updateText()` brings the field back in line with it. With
// `autoFocus` it takes the keyboard focus of its window right after it is made.
class SearchField : public QLineEdit {
public:
    struct Binding {
        std::function<std::string()> get;
        std::function<void(std::string)> set;
    };

    SearchField(Binding text, bool autoFocus, QWidget* parent = nullptr);

    // Sets the field's text to the binding's value, unless they are already
    // equal (then the caret and selection stay where they are).
    void updateText();

private:
    Binding binding_;
};

}  // namespace lumora::remoteconfigui
