// The gallery's pages of the media kit: media toggles, the pill picker and
// the composer chip's styles; the fold-avoiding frame and picture in
// picture; the camera surface, cutout and container background; bubbles and
// the vignette; the looping video; the composer chip in its states and the
// character loading ring.

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>

#include "Camera/widgets/CameraPreview.h"
#include "UI/Palette.h"
#include "UI/video/AspectFillVideoView.h"
#include "UI/widgets/Bubbles.h"
#include "UI/widgets/CameraSurface.h"
#include "UI/widgets/CharacterLoadingView.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ComposerChip.h"
#include "UI/widgets/FoldAvoidingFrame.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UI/widgets/MediaToggle.h"
#include "UI/widgets/PictureInPictureContainer.h"
#include "UI/widgets/PillPicker.h"
#include "KitGallery/GalleryPages.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SystemFont.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::uicomponents::gallery {
namespace media_pages {

using ui::Color;
using ui::qColor;

using pages::caption;
using pages::page;

// Builds the media kit's sample widgets, grouped into six pages. Each page function hands page() a
// lambda that fills a vertical layout, usually a caption followed by the samples it describes.
// Samples pass through named(), which gives the widget back, so one expression can create, name
// and place it. filled, scenery and Picture supply the backdrops the pages share, and overlays are
// made children of a backdrop and sized to its rectangle by hand. mediaKitPages at the end lists
// the page functions without calling them, so a page's widgets come into being when its function
// runs.
QWidget* filled(const QColor& colour, QSize size) {
    auto* panel = new QWidget;
    panel->setFixedSize(size);
    // A plain child QWidget does not paint its palette background by default. Without this flag
    // the Window colour set below would not show.
    panel->setAutoFillBackground(true);
    // This is a copy of the widget's palette. Changing one role and setting it back leaves the
    // other roles as they were.
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
    return panel;
}

// A picture to put things over: a diagonal of warm colours.
QImage scenery(QSize size) {
    // A new QImage starts with uninitialised pixels. The gradient fill over the whole rectangle
    // writes each of them, so nothing left in memory shows through.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // The gradient runs from corner to corner in pixels. At 320 × 180 it goes from (0, 0) to (320,
    // 180), with the middle colour passing through (160, 90).
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x4a, 0x6f, 0xa5));
    gradient.setColorAt(0.5, QColor(0xd9, 0x8c, 0x5f));
    gradient.setColorAt(1, QColor(0x3c, 0x2a, 0x4d));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 160), 3));
    // Both radii come from the height, so this stays a circle at any aspect ratio. At 320 × 180
    // the centre is (96, 72) and the radius is 36. No brush is set, so only the outline is drawn.
    painter.drawEllipse(QPointF(size.width() * 0.3, size.height() * 0.4), size.height() * 0.2, size.height() * 0.2);
    return image;
}

// Shows one image unscaled from its top left corner, at the image's own size unless a caller lifts
// the limits. If the widget is then made smaller, the image is cropped, not shrunk. Other widgets
// can be laid over it as children.
class Picture : public QWidget {
public:
    // The size is read from image_, not from the parameter, which has already been moved from when
    // the body runs.
    Picture(QImage image, QWidget* parent = nullptr) : QWidget(parent), image_(std::move(image)) { setFixedSize(image_.size()); }

protected:
    // The temporary painter lives until the end of the statement, so painting begins and ends
    // inside this event, as Qt requires.
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

private:
    QImage image_;
};

// Shows toggles, pickers and chips side by side in states set by hand. The toggles and pickers get
// their state through their constructors, the chips through setters after construction. The
// toggles' click handlers are empty, so a click triggers no action from this page.
QWidget* mediaPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Media toggles: off, starting (pulsing), on, failed; then a custom image on")));
        auto* row = new QHBoxLayout;
        const ui::MediaToggleButton::Colors colours{qColor(Color::Background::deep), Qt::white, qColor(Color::Accent::red)};
        // Pairs each widget name with the state to show, so one loop builds four toggles that
        // differ in nothing but state.
        const std::vector<std::pair<QString, ui::MediaButtonState>> states = {
            {QStringLiteral("toggle.inactive"), ui::MediaButtonState::inactive()},
            {QStringLiteral("toggle.preparing"), ui::MediaButtonState::preparing()},
            {QStringLiteral("toggle.active"), ui::MediaButtonState::active()},
            {QStringLiteral("toggle.failed"), ui::MediaButtonState::failed("Camera busy")},
        };
        for (const auto& [name, state] : states) {
            row->addWidget(named(new ui::MediaToggleButton(ui::MediaToggleIcon::system(QStringLiteral("video.badge.waveform")), state,
                                                           colours, 44, 20, [] {}),
                                 name));
        }
        QImage person(QSize(24, 32), QImage::Format_ARGB32_Premultiplied);
        // The figure covers only part of the image, so the rest must be cleared first. A fresh
        // QImage has undefined content, not transparent pixels.
        person.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is handed to the button below, so
            // drawing is complete by then.
            QPainter painter(&person);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(Qt::black);
            // The head is centred over the body: 6 px left, 12 px wide and 6 px right make the
            // full width of 24. It ends at y = 12 and the body runs from 14 to 32, the bottom
            // edge.
            painter.drawEllipse(QRectF(6, 0, 12, 12));
            painter.drawRoundedRect(QRectF(0, 14, 24, 18), 8, 8);
        }
        row->addWidget(named(new ui::MediaToggleButton(ui::MediaToggleIcon::custom(person), ui::MediaButtonState::active(), colours,
                                                       44, 20, [] {}),
                             QStringLiteral("toggle.custom")));
        // The stretch takes the spare width, which keeps the toggles together at the leading edge
        // instead of spreading them over the row.
        row->addStretch(1);
        layout->addLayout(row);

        layout->addWidget(caption(QStringLiteral("Pill pickers: a selection, and one outside the options")));
        // The pickers are templates over the option type, so they need a function that turns an
        // option into display text. Both pickers below share this one.
        const auto label = [](const std::string& option) { return QString::fromStdString(option); };
        auto* picker = new ui::SlidingPillPicker<std::string>({"Day", "Week", "All of the month"}, "Week", {}, label);
        picker->setSelection("Week");
        layout->addWidget(named(picker, QStringLiteral("picker.selected")));
        layout->addWidget(named(new ui::SlidingPillPicker<std::string>({"Day", "Week", "All of the month"}, "Year", {}, label),
                                QStringLiteral("picker.none")));

        layout->addWidget(caption(QStringLiteral("Composer chip's live line: listening (gradient), and no audio input (flat)")));
        auto* listening = new ui::ComposerChip;
        listening->setMode(ui::ComposerChipMode::listening);
        listening->setTranscript(QStringLiteral("so what I was thinking about for the weekend"));
        layout->addWidget(named(listening, QStringLiteral("chip.listening")));
        auto* silent = new ui::ComposerChip;
        silent->setMode(ui::ComposerChipMode::listening);
        silent->setHasAudioInput(false);
        layout->addWidget(named(silent, QStringLiteral("chip.noaudio")));
        layout->addStretch(1);
    });
}

// Shows two containers that decide the geometry of the widget they are given. Both contents start
// with a fixed size, which has to be undone before a container can resize them.
QWidget* layoutPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Fold-avoiding frame: at most 500 px, centred in the width offered")));
        auto* frame = new ui::FoldAvoidingFrame(500, filled(qColor(Color::Fill::strong), QSize(0, 0)));
        frame->content()->setMinimumSize(0, 0);
        // filled() fixed this panel at 0 × 0, which set its maximum as well as its minimum.
        // QWIDGETSIZE_MAX means no maximum in Qt. Without this line the panel would stay at zero
        // size and the frame would look empty.
        frame->content()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        frame->setFixedHeight(36);
        layout->addWidget(named(frame, QStringLiteral("fold.frame")));
        layout->addWidget(caption(QStringLiteral("Picture in picture: 320 × 180 at a quarter of the space, bottom trailing")));
        // The corner is preset under a key that ends in the same "gallery" passed to the container
        // below, so change the two together. The caption names the corner this value is expected
        // to give.
        auto defaults = platform::makeInMemoryUserDefaults({{"pip.corner.gallery", 3}});
        auto* space = filled(qColor(Color::Background::raised), QSize(560, 300));
        auto* content = new Picture(scenery(QSize(320, 180)));
        // Picture fixes itself at 320 × 180. Both limits are lifted so that the container can give
        // it a smaller box, in which the image shows its top left part.
        content->setMinimumSize(0, 0);
        content->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        auto* pip = new ui::PictureInPictureContainer(defaults, "gallery", ui::PipSize{320, 180}, 0.25, true, content, space);
        // The container is a child of the panel with no layout between them, so its geometry is
        // set by hand. Once is enough because the panel has a fixed size.
        pip->setGeometry(space->rect());
        named(content, QStringLiteral("pip.content"));
        layout->addWidget(named(space, QStringLiteral("pip.space")));
        layout->addStretch(1);
    });
}

// Shows the camera surface in three situations, each instance with a source of its own, then two
// ways of dressing other content.
QWidget* cameraPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Camera surface: before a frame, with a frame, and held to 16:9 in a square")));
        auto* row = new QHBoxLayout;
        auto* empty = new ui::CameraPreviewSurface(std::make_shared<camera::DefaultCameraPreviewSource>(nullptr), std::nullopt);
        empty->setFixedSize(200, 150);
        row->addWidget(named(empty, QStringLiteral("camera.placeholder")));
        const QImage frame = scenery(QSize(160, 160));
        auto* live = new ui::CameraPreviewSurface(std::make_shared<camera::DefaultCameraPreviewSource>(nullptr), std::nullopt);
        // The frame is put straight into the preview. It is square while the surface is 200 × 150,
        // so the picture also shows how a frame of another shape is fitted.
        live->preview()->setFrame(frame);
        live->setFixedSize(200, 150);
        row->addWidget(named(live, QStringLiteral("camera.frame")));
        // 16.0 keeps the division in floating point, as 16 / 9 would give 1. At the full width of
        // 150 px this ratio allows a height of 150 × 9 / 16, about 84 px.
        auto* ratio = new ui::CameraPreviewSurface(std::make_shared<camera::DefaultCameraPreviewSource>(nullptr), 16.0 / 9);
        ratio->setFixedSize(150, 150);
        row->addWidget(named(ratio, QStringLiteral("camera.ratio")));
        row->addStretch(1);
        layout->addLayout(row);

        layout->addWidget(caption(QStringLiteral("Selection cutout over a picture, and a container background")));
        auto* lower = new QHBoxLayout;
        auto* picture = new Picture(scenery(QSize(320, 200)));
        // The rectangle is in the cutout's own coordinates, which match the picture's because the
        // cutout covers it from (0, 0). It is centred across: 90 + 140 + 90 = 320. As a child of
        // the picture, the cutout is drawn on top of it.
        auto* cutout = new ui::SelectionCutout(QRectF(90, 50, 140, 90), 0.55, 12, qColor(Color::Accent::lime), 4, picture);
        cutout->setGeometry(picture->rect());
        lower->addWidget(named(picture, QStringLiteral("cutout")));
        auto* label = new QLabel(QStringLiteral("Thin material, 8 % hairline"));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: white"));
        // The shape is passed as a function of the rectangle, so the outline can be made for the
        // size in use while the radius stays 16.
        auto* background = ui::containerBackground(label, [](const QRectF& rect) { return roundedRectangle(rect, 16); });
        background->setFixedSize(240, 120);
        // Without the top alignment, this 120 px high widget would be centred against the 200 px
        // picture beside it.
        lower->addWidget(named(background, QStringLiteral("container.background")), 0, Qt::AlignTop);
        lower->addStretch(1);
        layout->addLayout(lower);
        layout->addStretch(1);
    });
}

// Makes the text label that goes inside a thought bubble. Wrapping lets the label grow in height
// when its width is limited. The side margins take 28 px, so a label 220 px wide leaves 192 px for
// text.
QLabel* bubbleText(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setContentsMargins(14, 10, 14, 10);
    label->setFont(systemFont(14));
    label->setStyleSheet(QStringLiteral("color: #222"));
    return label;
}

// Shows bubbles in both tail directions, then the background and vignette effects. All three
// thought bubbles have the same 220 px limit, so the wrapping in the third comes from its longer
// text.
QWidget* bubblesPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Thought bubbles: tail below, tail above, and wrapping at 220 px")));
        auto* row = new QHBoxLayout;
        row->addWidget(named(new ui::ThoughtBubble(220, ui::ThoughtBubbleTail::bottom, bubbleText(QStringLiteral("Hmm…"))),
                             QStringLiteral("bubble.bottom")), 0, Qt::AlignTop);
        row->addWidget(named(new ui::ThoughtBubble(220, ui::ThoughtBubbleTail::top, bubbleText(QStringLiteral("What's next?"))),
                             QStringLiteral("bubble.top")), 0, Qt::AlignTop);
        row->addWidget(named(new ui::ThoughtBubble(220, ui::ThoughtBubbleTail::bottom,
                                                   bubbleText(QStringLiteral("A longer thought that wraps inside the bubble"))),
                             QStringLiteral("bubble.wrapped")), 0, Qt::AlignTop);
        row->addStretch(1);
        layout->addLayout(row);
        layout->addWidget(caption(QStringLiteral("Bubble background with its shadow, and the vignette over a picture")));
        auto* lower = new QHBoxLayout;
        auto* glass = new QLabel(QStringLiteral("Glass in radius 24"));
        glass->setAlignment(Qt::AlignCenter);
        glass->setStyleSheet(QStringLiteral("color: white"));
        glass->setFixedSize(220, 90);
        // The order of wrapping matters: the background goes round the label and the shadow round
        // the background. The name is given to the outermost widget, so it covers the shadow too.
        lower->addWidget(named(ui::bubbleShadow(ui::bubbleBackground(glass)), QStringLiteral("bubble.shadow")), 0, Qt::AlignTop);
        auto* picture = new Picture(scenery(QSize(300, 190)));
        // The vignette is a child of the picture, so naming and placing the picture below takes
        // both along.
        auto* vignette = new ui::VignetteOverlay(picture);
        vignette->setGeometry(picture->rect());
        lower->addWidget(named(picture, QStringLiteral("vignette")), 0, Qt::AlignTop);
        lower->addStretch(1);
        layout->addLayout(lower);
        layout->addStretch(1);
    });
}

QWidget* videoPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Looping video, aspect fill: the 64 × 36 clip in a square and in a wide strip")));
        auto* row = new QHBoxLayout;
        // std::pair is spelled out because a range-for over bare nested braces could not deduce
        // the element type. Filling the square scales 64 × 36 by 5 to 320 × 180, cutting 70 px
        // from each side. The strip scales it by 5.625 to 360 × 202.5, cutting about 41 px from
        // top and bottom.
        for (const auto& [name, size] : {std::pair{QStringLiteral("video.square"), QSize(180, 180)},
                                         std::pair{QStringLiteral("video.wide"), QSize(360, 120)}}) {
            auto* video = new ui::AspectFillVideoView;
            video->setFixedSize(size);
            // Set before configure(), so the view is already marked active when it receives its
            // clip.
            video->setSceneActiveForTesting(true);
            // The path macro must expand to a string literal, since QStringLiteral accepts nothing
            // else. The clip's location is therefore fixed when the program is built.
            video->configure(QUrl::fromLocalFile(QStringLiteral(LUMORA_GALLERY_VIDEO)), true, true);
            row->addWidget(named(video, name));
        }
        row->addStretch(1);
        layout->addLayout(row);
        layout->addStretch(1);
    });
}

}  // namespace media_pages

namespace media_pages {

// Shows the composer chip in five states through one local helper, then two loading rings. Each
// chip is a new widget, so no state carries over from one sample to the next.
QWidget* composerPage() {
    return page([](QVBoxLayout* layout) {
        // Creates a chip, gives it the common placeholder, then runs `set` on it. Because `set`
        // comes last, a sample can override the defaults. Inside the body, `chip` means the new
        // widget and hides the helper's own name.
        const auto chip = [](const QString& name, const std::function<void(ui::ComposerChip*)>& set) {
            auto* chip = new ui::ComposerChip;
            chip->setPlaceholder(core::LocalizedText{"Message", nullptr, {}});
            set(chip);
            return named(chip, name);
        };
        layout->addWidget(caption(QStringLiteral("Composer chip: empty with the talk button, text to send, attachments preparing")));
        layout->addWidget(chip(QStringLiteral("composer.empty"), [](ui::ComposerChip*) {}));
        layout->addWidget(chip(QStringLiteral("composer.send"), [](ui::ComposerChip* c) {
            c->field()->setPlainText(QStringLiteral("Shall we go for a walk tomorrow?"));
            // Submitting is switched on separately from the text. The next sample also has text
            // but leaves this flag alone and marks attachments as preparing.
            c->setCanSubmit(true);
        }));
        layout->addWidget(chip(QStringLiteral("composer.preparing"), [](ui::ComposerChip* c) {
            c->field()->setPlainText(QStringLiteral("Look at this"));
            c->setPreparingAttachments(true);
        }));
        layout->addWidget(caption(QStringLiteral("Listening: a long transcript cut at its head, and no audio input")));
        layout->addWidget(chip(QStringLiteral("composer.listening"), [](ui::ComposerChip* c) {
            c->setMode(ui::ComposerChipMode::listening);
            c->setTranscript(QStringLiteral("so what I was thinking about for the weekend is a long walk by the sea"));
        }));
        layout->addWidget(chip(QStringLiteral("composer.noaudio"), [](ui::ComposerChip* c) {
            c->setMode(ui::ComposerChipMode::listening);
            c->setHasAudioInput(false);
        }));
        layout->addWidget(caption(QStringLiteral("Loading ring: a third downloaded, and the spinner")));
        auto* row = new QHBoxLayout;
        // 1.0 / 3 is a floating-point third. Written as 1 / 3 it would be 0 and the ring would
        // show no progress.
        auto* third = new ui::CharacterLoadingView(std::nullopt, ui::CharacterLoadingRingPhase::downloading(1.0 / 3), false);
        third->setFixedSize(200, 200);
        row->addWidget(named(third, QStringLiteral("loading.third")));
        auto* spinner = new ui::CharacterLoadingView(std::nullopt, ui::CharacterLoadingRingPhase::preparing(), false);
        spinner->setFixedSize(200, 200);
        row->addWidget(named(spinner, QStringLiteral("loading.spinner")));
        row->addStretch(1);
        layout->addLayout(row);
        layout->addStretch(1);
    });
}

}  // namespace media_pages

// The page functions are stored, not called, so asking for this list builds no widgets. A new page
// has to be added here to be returned to the caller.
std::vector<GalleryPage> mediaKitPages() {
    return {
        {QStringLiteral("media"), media_pages::mediaPage},
        {QStringLiteral("layout"), media_pages::layoutPage},
        {QStringLiteral("camera"), media_pages::cameraPage},
        {QStringLiteral("bubbles"), media_pages::bubblesPage},
        {QStringLiteral("video"), media_pages::videoPage},
        {QStringLiteral("composer"), media_pages::composerPage},
    };
}

}  // namespace lumora::uicomponents::gallery
