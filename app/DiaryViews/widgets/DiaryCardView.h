#pragma once

// The diary entry card: the header, the title, the artwork and, for an open
// entry in the regular style, the first four lines of the text. A locked
// card shows its title and artwork blurred and faded, out of reach of
// assistive technology, with the reveal button (and, on request, the
// lightning doodle) over it; its face takes no clicks. The regular style is
// what the diary window's column uses; the compact style is a tilted card
// that nudges itself while it asks for attention. A change of style or of
// the entry's access replaces the card's composition, never updates it.
// The card changes no data: it calls its owner's two actions.

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "CharacterDiary/DiaryEntry.h"

namespace lumora::ui {

class DiaryEntryBoundsRegular;

class DiaryCardView final : public QWidget {
public:
    enum class Style { compact, regular };
    using Action = std::function<void()>;

    DiaryCardView(characterdiary::DiaryEntry entry, std::string diaryName, bool showsAttentionDoodles, Style style,
                  Action onReveal, Action onOpen, QWidget* parent = nullptr);
    ~DiaryCardView() override;

    void setEntry(characterdiary::DiaryEntry entry);
    void setShowsAttentionDoodles(bool shows);
    void setStyle(Style style);

    const characterdiary::DiaryEntry& entry() const noexcept { return entry_; }
    Style style() const noexcept { return style_; }
    bool showsAttentionDoodles() const noexcept { return showsAttentionDoodles_; }
    // The composition shown now (replaced on a change of style or access).
    QWidget* composition() const noexcept { return composition_; }
    // The card's turn now in degrees (0 for the regular style), and whether a
    // locked compact card is nudging itself.
    double angle() const;
    bool isNudging() const;
    // A compact locked card's arrow now: its opacity and scale (0 and 1 elsewhere).
    double arrowOpacity() const;
    double arrowScale() const;
    // How often a locked card's content was rendered and blurred.
    int lockedContentBlurs() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();

    characterdiary::DiaryEntry entry_;
    std::string diaryName_;
    bool showsAttentionDoodles_;
    Style style_;
    Action onReveal_;
    Action onOpen_;
    QWidget* composition_ = nullptr;
};

// The card as the regular column places it: a regular-style card, invisible
// (keeping its place) while its entry is shown expanded, that publishes its
// rectangle in `ancestor`'s coordinates under its entry's id.
class DiaryCardRegular final : public QWidget {
public:
    DiaryCardRegular(characterdiary::DiaryEntry entry, std::string diaryName, bool showsAttentionDoodles,
                     bool isExpanded, DiaryCardView::Action onReveal, DiaryCardView::Action onOpen,
                     QWidget* parent = nullptr);
    ~DiaryCardRegular() override;

    void setExpanded(bool expanded);
    bool isExpanded() const noexcept { return expanded_; }
    void setEntry(characterdiary::DiaryEntry entry);
    void setShowsAttentionDoodles(bool shows);
    DiaryCardView* card() const noexcept { return card_; }

    // Where to publish; null stops publishing.
    void publishBounds(std::shared_ptr<DiaryEntryBoundsRegular> registry, QWidget* ancestor);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void publish();
    void withdraw();
    void watchAncestors(bool watch);

    DiaryCardView* card_;
    bool expanded_;
    std::shared_ptr<DiaryEntryBoundsRegular> registry_;
    QWidget* ancestor_ = nullptr;
    std::uint64_t publisher_ = 0;
};

}  // namespace lumora::ui
