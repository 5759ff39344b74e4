/*
 * Types into a search field placed in a real window and checks the text it writes through its
 * binding, the text it takes back, and when it takes the focus. The binding reads and writes the
 * fixture's `bound` and counts writes, so a test can act as the owner of the text by changing
 * `bound` and calling updateText().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

#include "RemoteConfigUI/SearchField.h"

using lumora::remoteconfigui::SearchField;

namespace {

struct SearchFieldTest : ::testing::Test {
    std::string bound;
    int writes = 0;
    // Declared last so that it is destroyed first, together with its child field, while the
    // strings and counters the binding refers to still exist.
    QWidget window;

    SearchField::Binding binding() {
        return {.get = [this] { return bound; },
                .set = [this](std::string text) {
                    ++writes;
                    bound = std::move(text);
                }};
    }
    SearchField* place(bool autoFocus) {
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QWidget(&window);
        // A second widget that accepts focus, laid out before the field, so the field is not the
        // only candidate.
        other->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(other);
        auto* field = new SearchField(binding(), autoFocus, &window);
        layout->addWidget(field);
        window.show();
        return field;
    }
};

TEST_F(SearchFieldTest, ShowsItsPlaceholderAndWritesEveryKeystrokeAtOnce) {
    SearchField* field = place(false);
    EXPECT_EQ(field->placeholderText(), "Search");
    EXPECT_TRUE(field->text().isEmpty());

    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(bound, "a");
    QTest::keyClicks(field, "bc");
    EXPECT_EQ(bound, "abc");
    // Deleting counts as an edit too: "abc" becomes "ab" in the bound text.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(bound, "ab");
}

TEST_F(SearchFieldTest, TheClearButtonEmptiesTheBoundText) {
    SearchField* field = place(false);
    QTest::keyClicks(field, "xy");
    ASSERT_EQ(bound, "xy");
    QToolButton* clear = field->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(bound, "");
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(SearchFieldTest, FollowsTheBindingOnlyWhenItDiffers) {
    SearchField* field = place(false);
    QTest::keyClicks(field, "hello");
    // Typing left the caret at 5. Setting a line edit's text moves the caret to the end, so
    // staying at 2 proves the text was not set again.
    field->setCursorPosition(2);
    const int writesBefore = writes;

    field->updateText();  // the same text: the caret stays where it is
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_EQ(writes, writesBefore);

    bound = "";
    field->updateText();
    EXPECT_TRUE(field->text().isEmpty());
    bound = "from outside";
    field->updateText();
    EXPECT_EQ(field->text(), "from outside");
}

// Runs the event loop until the zero-delay jobs queued before this call have run.
void turnEventLoop() {
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }));
}

TEST_F(SearchFieldTest, TakesTheFocusRightAfterBeingPlacedWithAutoFocus) {
    SearchField* field = place(true);
    EXPECT_NE(window.focusWidget(), field) << "not before the event loop turns";
    turnEventLoop();
    // focusWidget() names the window's focus child even when the window is not active, so no
    // activation is needed.
    EXPECT_EQ(window.focusWidget(), field);
}

TEST_F(SearchFieldTest, WithoutAutoFocusItDoesNotTakeTheFocus) {
    SearchField* field = place(false);
    turnEventLoop();
    EXPECT_NE(window.focusWidget(), field);
}

}  // namespace
