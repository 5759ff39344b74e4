#pragma once

// The side menu's diary row: the character's circular avatar with a white
// ring, the name, and while the diary has unread entries a chartreuse count
// badge on the avatar and the new-entries lettering at the trailing end;
// the newest unread entry's emotion sits on the avatar as a half-size
// sticker. It follows the diary status model and changes nothing: a click
// runs its owner's action. Count changes move on a spring (none under reduce
// motion). The side menu gives it its row style and vertical inset. Main
// thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>

#include "CharacterDiary/DiarySnapshot.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "CoreBase/CharacterArt.h"
#include "DiaryViews/DiaryWindowRules.h"
#include "UIComponents/Animation.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::ui {

class CharacterAvatar;
class DiaryEntryPointMoodView;
class DiaryNewEntryLabel;
class DiaryStatusModel;

class DiarySideMenuHeader final : public QAbstractButton {
public:
    static constexpr int kRowHeight = 36;
    // The row's background as the side menu draws its rows: hovered and pressed states.
    using RowStyle = std::function<void(QPainter& painter, const QRectF& row, bool hovered, bool pressed)>;

    DiarySideMenuHeader(std::string characterName, core::CharacterArt characterArt,
                        std::shared_ptr<DiaryStatusModel> statusModel, double contentInset, std::function<void()> onTap,
                        QWidget* parent = nullptr);
    ~DiarySideMenuHeader() override;

    // The side menu's row style, and how far the row reaches beyond its slot
    // above and below (a negative inset): the slot is that much lower.
    void setRowStyle(RowStyle style, double verticalInset);
    double verticalInset() const noexcept { return verticalInset_; }
    int slotHeight() const;

    const DiarySideMenuHeaderRow& row() const noexcept { return row_; }
    CharacterAvatar* avatar() const noexcept { return avatar_; }
    DiaryNewEntryLabel* newEntryLabel() const noexcept { return label_; }
    DiaryEntryPointMoodView* sticker() const noexcept { return sticker_.get(); }
    // Where the badge is drawn now, in header coordinates (empty without one).
    QRectF badgeRect() const;
    QRect avatarRect() const;
    // How far badge and label have come in now (0 to 1).
    double appearance() const;
    bool isAnimating() const noexcept { return ticker_.has_value(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    class Decoration;
    void statusChanged();
    void layoutParts();
    void tick(uicomponents::Instant now);
    bool reduceMotion() const;

    std::string characterName_;
    core::CharacterArt characterArt_;
    std::shared_ptr<DiaryStatusModel> statusModel_;
    double contentInset_;
    std::function<void()> onTap_;
    RowStyle rowStyle_;
    double verticalInset_ = 0;
    bool hovered_ = false;
    DiarySideMenuHeaderRow row_;
    concurrencykit::ChangeObservers::Token observer_{};
    CharacterAvatar* avatar_;
    Decoration* decoration_;
    DiaryNewEntryLabel* label_;
    std::unique_ptr<DiaryEntryPointMoodView> sticker_;
    uicomponents::AnimatedValue appear_{0};
    std::optional<uicomponents::FrameTicker::Token> ticker_;
};

}  // namespace lumora::ui
