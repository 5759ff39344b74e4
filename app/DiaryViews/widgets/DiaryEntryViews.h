#pragma once

// The small views of one diary entry and of the character panel: the header
// line (the date in a given format, the owner label with a pencil), the
// artwork as a framed photograph tilted by −9° with the mood sticker on its
// top edge, the sticker alone, and the birthday line. All text is plain: a
// name with markup or HTML shows as written.

#include <functional>
#include <optional>
#include <string>

#include <QMargins>
#include <QWidget>

class QScrollArea;

#include "CharacterDiary/DiaryCalendar.h"
#include "CharacterDiary/DiaryEntry.h"
#include "CoreBase/AnimationCharacter.h"
#include "UI/widgets/CharacterAvatar.h"

namespace lumora::ui {

using characterdiary::DiaryEmotion;
using characterdiary::DiaryTime;

// The diary's vertical scroller: frameless, no visible scroll bars, over a
// transparent viewport, its content as wide as the viewport.
QScrollArea* makeDiaryScrollArea(QWidget* parent);

class DiaryEntryHeader final : public QWidget {
public:
    using DateFormat = std::function<std::string(DiaryTime)>;
    // Relative to now ("yesterday", "3 days ago"), in the current locale and zone.
    static DateFormat relativeDateFormat();
    // Day, abbreviated month and year, in the current locale and zone.
    static DateFormat standardDateFormat();

    DiaryEntryHeader(DiaryTime date, std::string diaryName, DateFormat dateFormat, QWidget* parent = nullptr);
    void setDate(DiaryTime date);
    void setDiaryName(std::string name);

    QString dateText() const;
    QString ownerText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DiaryTime date_;
    std::string diaryName_;
    DateFormat dateFormat_;
};

class DiaryEmotionStickerView final : public QWidget {
public:
    static QString assetName(DiaryEmotion emotion);
    explicit DiaryEmotionStickerView(DiaryEmotion emotion, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The asset at its own size centred on `centre`; nothing when it is missing.
    static void paint(QPainter& painter, DiaryEmotion emotion, QPointF centre);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DiaryEmotion emotion_;
};

class DiaryEntryImage final : public CharacterMediaImage {
public:
    // The room beyond the view's own bounds that its turned corners and the
    // sticker draw in: the widget is this much taller than the view, and its
    // owner places it so much higher.
    static constexpr QMargins kOverhang{0, 36, 0, 12};
    // The view's own height for an offered width (the turn takes no room).
    static int viewHeight(int width);

    DiaryEntryImage(std::string url, std::optional<DiaryEmotion> emotion, QWidget* parent = nullptr);

    // Told when a load ended, with or without a picture.
    void setOnImageChanged(std::function<void()> handler) { onImageChanged_ = std::move(handler); }
    std::optional<DiaryEmotion> emotion() const noexcept { return emotion_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void imageChanged() override;

private:
    std::optional<DiaryEmotion> emotion_;
    std::function<void()> onImageChanged_;
};

class DiaryBirthdayView final : public QWidget {
public:
    using Now = std::function<DiaryTime()>;
    explicit DiaryBirthdayView(core::AnimationCharacter::Birthday birthday, QWidget* parent = nullptr);

    // The window's calendar (the live one by default) and the present moment
    // (the wall clock by default).
    void setCalendar(characterdiary::DiaryCalendar calendar);
    void setNow(Now now);
    // Computed afresh each time; empty shows nothing.
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    core::AnimationCharacter::Birthday birthday_;
    characterdiary::DiaryCalendar calendar_;
    Now now_;
};

}  // namespace lumora::ui
