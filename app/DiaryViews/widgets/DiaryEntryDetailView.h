#pragma once

// The reading view of one diary entry in the diary window: a close button
// at the top trailing corner over a scroll area (no visible scroll bars)
// that holds the entry's header, its title, its picture when it has one, and
// its body, on the deep background with 8-point rounded corners. A secondary
// click on the scroll area (not on the close button's bar) offers one item
// that copies the entry's text as plain text. The view changes no data: the
// close button runs its owner's action. Main thread only.

#include <functional>
#include <string>

#include <QWidget>

#include "CharacterDiary/DiaryEntry.h"
#include "DiaryViews/widgets/DiaryEntryViews.h"

class QAbstractButton;
class QMenu;
class QScrollArea;

namespace lumora::markup {
class Markup;
}

namespace lumora::ui {

// Title, picture and body of the entry, 16 points apart, then 24 points of room.
class DiaryEntryBody final : public QWidget {
public:
    explicit DiaryEntryBody(const characterdiary::DiaryEntry& entry, QWidget* parent = nullptr);

    markup::Markup* title() const noexcept { return title_; }
    DiaryEntryImage* image() const noexcept { return image_; }
    markup::Markup* body() const noexcept { return body_; }

private:
    markup::Markup* title_;
    DiaryEntryImage* image_ = nullptr;
    markup::Markup* body_;
};

// The header over the body, 16 points apart.
class DiaryEntryContent final : public QWidget {
public:
    DiaryEntryContent(const characterdiary::DiaryEntry& entry, std::string diaryName, DiaryEntryHeader::DateFormat dateFormat,
                      QWidget* parent = nullptr);

    DiaryEntryHeader* header() const noexcept { return header_; }
    DiaryEntryBody* entryBody() const noexcept { return body_; }

private:
    DiaryEntryHeader* header_;
    DiaryEntryBody* body_;
};

// The copy context menu of one entry.
class DiaryCopyMenu {
public:
    explicit DiaryCopyMenu(characterdiary::DiaryEntry entry) : entry_(std::move(entry)) {}

    // Shows the menu over `target` on its secondary clicks.
    void apply(QWidget* target) const;
    // The one-item menu (the caller owns it).
    QMenu* makeMenu(QWidget* parent) const;
    // Writes the entry's plain text to the clipboard, replacing every type it held.
    void copy() const;

private:
    characterdiary::DiaryEntry entry_;
};

class DiaryEntryDetailViewRegular final : public QWidget {
public:
    DiaryEntryDetailViewRegular(characterdiary::DiaryEntry entry, std::string diaryName, std::function<void()> onClose,
                                QWidget* parent = nullptr);

    const characterdiary::DiaryEntry& entry() const noexcept { return entry_; }
    QAbstractButton* closeButton() const noexcept { return closeButton_; }
    QScrollArea* scrollArea() const noexcept { return scrollArea_; }
    DiaryEntryContent* content() const noexcept { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    characterdiary::DiaryEntry entry_;
    std::function<void()> onClose_;
    QAbstractButton* closeButton_;
    QScrollArea* scrollArea_;
    DiaryEntryContent* content_;
};

}  // namespace lumora::ui
