#pragma once

// A horizontal pager: one page at a time at the full width, resting only on
// whole pages. Pages are values (equatable, hashable, distinct) and the
// caller builds each page's widget; only the page in place and its
// neighbours exist. Drags with the mouse, horizontal wheel and touchpad
// scrolls (and Shift + wheel) move it; a release settles on a whole page
// (see the rules in DiaryPaging.h). The page in place is reported when it
// comes to rest; setting the selection scrolls there. Main thread only.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QPointF>
#include <QTimer>
#include <QWidget>

#include "Core/FeatureStore/ObservedField.h"
#include "UIComponents/Animation.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::ui {

// The pages by index: the part of the pager that needs no page values.
class DiaryPagerSurface : public QWidget {
public:
    enum class Anchor { leading, trailing };

    explicit DiaryPagerSurface(std::optional<Anchor> anchor, std::function<void(double)> onPosition,
                               QWidget* parent = nullptr);
    ~DiaryPagerSurface() override;

    std::size_t pageCount() const noexcept { return count_; }
    // Offset ÷ width: 0 with the first page in place.
    double position() const noexcept { return position_; }
    std::optional<std::size_t> restingIndex() const noexcept { return resting_; }
    bool isSettling() const noexcept { return ticker_.has_value(); }
    // The built page at `index`, or null when it is not near the visible area.
    QWidget* builtPage(std::size_t index) const;
    std::size_t builtPageCount() const noexcept { return built_.size(); }

    // Moves to `index`: at once without an animation.
    void scrollToIndex(std::size_t index, std::optional<core::Animation> animation);

protected:
    // Drops every built page; `keep` is the index to stay on (else the anchor decides).
    void resetPages(std::size_t count, std::optional<std::size_t> keep);
    virtual QWidget* makePage(std::size_t index) = 0;
    virtual void cameToRest(std::size_t index) = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool press(QPointF global, quint64 timestamp);
    bool move(QPointF global, quint64 timestamp);
    bool release();
    bool wheel(QWheelEvent* event);
    void setPosition(double position);
    void layoutPages();
    void settle(double velocity);
    void animateTo(double target, const uicomponents::Curve& curve);
    void stopAnimation();
    void rest();

    std::optional<Anchor> anchor_;
    std::function<void(double)> onPosition_;
    std::size_t count_ = 0;
    double position_ = 0;
    std::optional<double> reported_;
    std::optional<std::size_t> resting_;
    bool positioned_ = false;
    std::map<std::size_t, QWidget*> built_;

    struct Drag {
        QPointF start;
        double startPosition = 0;
        double lastX = 0;
        quint64 lastTime = 0;
        double velocity = 0;  // points per second, towards later pages
        bool moving = false;
    };
    std::optional<Drag> drag_;
    double wheelVelocity_ = 0;
    quint64 wheelTime_ = 0;
    QTimer wheelEnd_;
    uicomponents::AnimatedValue animation_;
    std::optional<uicomponents::FrameTicker::Token> ticker_;
};

template <class Page>
class DiaryContentPager final : public DiaryPagerSurface {
public:
    using PageBuilder = std::function<QWidget*(const Page&)>;

    DiaryContentPager(std::vector<Page> pages, std::function<void(const Page&)> onSelection, std::optional<Anchor> anchor,
                      std::function<void(double)> onPosition, PageBuilder page, QWidget* parent = nullptr)
        : DiaryPagerSurface(anchor, std::move(onPosition), parent),
          onSelection_(std::move(onSelection)),
          page_(std::move(page)) {
        setPages(std::move(pages));
    }

    const std::vector<Page>& pages() const noexcept { return pages_; }
    std::optional<Page> selection() const { return selection_; }

    // The page in place keeps its place when it is still among the pages.
    void setPages(std::vector<Page> pages) {
        std::optional<std::size_t> keep;
        if (restingIndex() && *restingIndex() < pages_.size()) keep = indexOf(pages, pages_[*restingIndex()]);
        pages_ = std::move(pages);
        resetPages(pages_.size(), keep);
    }
    // Scrolls to `page`; none, or a page not among the pages, scrolls nowhere.
    void setSelection(const std::optional<Page>& page, std::optional<core::Animation> animation = std::nullopt) {
        if (!page) return;
        const std::optional<std::size_t> index = indexOf(pages_, *page);
        if (!index) return;
        selection_ = *page;
        scrollToIndex(*index, animation);
    }

private:
    static std::optional<std::size_t> indexOf(const std::vector<Page>& pages, const Page& page) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (pages[i] == page) return i;
        }
        return std::nullopt;
    }
    QWidget* makePage(std::size_t index) override { return page_(pages_[index]); }
    void cameToRest(std::size_t index) override {
        if (selection_ == pages_[index]) return;
        selection_ = pages_[index];
        if (onSelection_) onSelection_(pages_[index]);
    }

    std::vector<Page> pages_;
    std::optional<Page> selection_;
    std::function<void(const Page&)> onSelection_;
    PageBuilder page_;
};

}  // namespace lumora::ui
