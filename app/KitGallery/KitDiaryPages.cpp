// The gallery's diary page: the statistics row with and without a streak,
// the hero artwork of each emotion at its end pose (shown under reduce
// motion, so the picture holds still), tilted and upright, and the side
// menu's point-mood art.

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "DiaryViews/widgets/DiaryHeroViews.h"
#include "DiaryViews/widgets/DiaryStatsViews.h"
#include "KitGallery/GalleryPages.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::uicomponents::gallery {
namespace diary_pages {

using characterdiary::DiaryEmotion;
using pages::caption;
using pages::page;

// Builds a single page in two parts: statistics rows placed straight in the page's layout, and
// below them a stage widget holding the artwork and the point moods. Reduce motion is set on the
// stage alone, so it does not reach the rows above. This array sets the order of emotions, left to
// right, in both hero rows and in the point moods.
constexpr std::array<DiaryEmotion, 5> kEmotions{DiaryEmotion::love, DiaryEmotion::shy, DiaryEmotion::wow, DiaryEmotion::cry,
                                                DiaryEmotion::rage};

QWidget* diaryPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Statistics row: days together and the streak flame (it celebrates when shown)")));
        // The pairs deduce const char* for the names, so both elements have one type although the
        // literals differ in length.
        for (const auto& [name, stats] : {std::pair{"diary.stats.streak", characterdiary::DiaryStats{1284, 12}},
                                          std::pair{"diary.stats.plain", characterdiary::DiaryStats{3, std::nullopt}}}) {
            auto* row = named(new ui::DiaryStatsView(stats), QString::fromUtf8(name));
            // Raises the width to at least 420 and keeps the hinted height: a hint of 300 x 80
            // becomes 420 x 80, while 500 x 80 stays as it is.
            row->setFixedSize(row->sizeHint().expandedTo(QSize(420, 0)));
            layout->addWidget(row);
        }
        layout->addWidget(caption(QStringLiteral("Hero artwork at 120 (end pose), tilted above, upright below; point moods")));
        auto* stage = new QWidget;
        setEnvironmentValue<ReduceMotionKey>(stage, true);
        auto* grid = new QVBoxLayout(stage);
        grid->setContentsMargins(0, 0, 0, 0);
        for (ui::DiaryPortraitPose pose : {ui::DiaryPortraitPose::tilted, ui::DiaryPortraitPose::upright}) {
            auto* line = new QHBoxLayout;
            for (DiaryEmotion emotion : kEmotions) {
                auto* artwork = new ui::DiaryHeroArtwork(core::CharacterArt{"gallery", std::nullopt}, emotion, pose, 120);
                // Only one of the ten artworks is named. The test's manifest is a map keyed by
                // name, so naming both poses alike would leave just one rectangle.
                if (pose == ui::DiaryPortraitPose::tilted && emotion == DiaryEmotion::love) named(artwork, QStringLiteral("diary.hero.love"));
                line->addWidget(artwork);
            }
            line->addStretch(1);
            grid->addLayout(line);
        }
        auto* points = new QHBoxLayout;
        for (DiaryEmotion emotion : kEmotions) {
            auto* point = new ui::DiaryEntryPointMoodView(emotion);
            // Pinned to its hint, so the row cannot stretch the view.
            point->setFixedSize(point->sizeHint());
            points->addWidget(point);
            points->addSpacing(60);
        }
        points->addStretch(1);
        grid->addLayout(points);
        layout->addWidget(stage);
    });
}

}  // namespace diary_pages

std::vector<GalleryPage> diaryKitPages() { return {{QStringLiteral("diary"), diary_pages::diaryPage}}; }

}  // namespace lumora::uicomponents::gallery
