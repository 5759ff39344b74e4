/*
 * Builds the gallery's pages as plain widget trees that show fonts, colours, symbols, buttons,
 * banners and image effects side by side. galleryPages() pairs page names with builder functions,
 * and no widget exists until a builder is called, which needs a running QApplication. Most
 * builders hand page() a function that fills a column, using caption(), row() and Painted for the
 * pieces, while the backgrounds page places its widgets by hand. Samples pass through named(),
 * whose object names identify them outside. Child widgets end up owned by the page widget through
 * layouts or parents, and the caller owns the page.
 */
#include "KitGallery/GalleryPages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "UI/Palette.h"
#include "UI/Strings.h"
#include "UI/widgets/Banners.h"
#include "UI/Seasonal/ThemeBanner.h"
#include "UI/widgets/Buttons.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UI/widgets/ImageAssets.h"
#include "UI/widgets/Typography.h"
#include "UIComponents/Symbols.h"
#include "UIComponents/widgets/ClampedText.h"
#include "UIComponents/widgets/ImageBlur.h"
#include "UIComponents/widgets/Materials.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::uicomponents::gallery {
namespace pages {

using ui::Color;
using ui::qColor;

// Wraps fixed sample wording in the type the ui widgets take, without an entry in the string
// tables. The characters are copied, and the pointer must not be null.
core::LocalizedText text(const char* shown) { return core::LocalizedText{"", nullptr, {std::string(shown)}}; }

// A widget that paints with a function.
class Painted : public QWidget {
public:
    // The function is kept for the widget's lifetime and runs after the builder has returned, so
    // callers capture what they draw by value.
    Painted(QSize size, std::function<void(QPainter&, QSize)> paint) : paint_(std::move(paint)) { setFixedSize(size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The current size is passed, not the one given at construction, so a drawing follows when
        // the widget is resized.
        paint_(painter, size());
    }

private:
    std::function<void(QPainter&, QSize)> paint_;
};

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(systemFont(12, QFont::Medium));
    // QLabel draws its text in the WindowText role, so a changed copy of the palette recolours
    // this label alone.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, qColor(Color::Label::secondary));
    label->setPalette(palette);
    return label;
}

// The fill function runs at once, before this returns, so it may hold references to the builder's
// locals. The returned widget has no parent.
QWidget* page(const std::function<void(QVBoxLayout*)>& fill) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    fill(layout);
    // The stretch comes after the content and takes up the spare height, which keeps the samples
    // at the top with their natural heights.
    layout->addStretch(1);
    return widget;
}

// The line joins the column while still empty; widgets added to it later become children of the
// page. It has no stretch of its own, so callers add one at the end when samples should stay at
// the left.
QHBoxLayout* row(QVBoxLayout* layout) {
    auto* line = new QHBoxLayout;
    line->setSpacing(16);
    layout->addLayout(line);
    return line;
}

QWidget* symbolsPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Symbols at 24 px in Label.primary, then at 12 px in Accent.lime")));
        auto* grid = new QGridLayout;
        grid->setSpacing(12);
        // Rows of twelve (each a 24 px row and its 12 px row beneath), so the
        // page keeps to the gallery's width as the set grows.
        constexpr int perRow = 12;
        int column = 0;
        // Within this lambda the name hides the row() helper.
        int row = 0;
        for (std::string_view name : symbolNames()) {
            // A string_view need not end in a null byte, so its length is passed along. The
            // QString is a copy that the paint functions can keep.
            const QString qname = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            auto* cell = named(new Painted(QSize(40, 40), [qname](QPainter& painter, QSize) {
                // The 24 px symbol is centred in its 40 px cell: (40 - 24) / 2 is 8. The small one
                // below sits at 14 and 4 for the same reason.
                drawSymbol(painter, qname, QRectF(8, 8, 24, 24), Qt::white);
            }), QStringLiteral("symbol.") + qname);
            cell->setToolTip(qname);
            // Each row of symbols takes two grid rows. The thirteenth symbol has row 1 and column
            // 0, so it lands in grid rows 2 and 3.
            grid->addWidget(cell, 2 * row, column);
            grid->addWidget(new Painted(QSize(40, 20), [qname](QPainter& painter, QSize) {
                drawSymbol(painter, qname, QRectF(14, 4, 12, 12), qColor(Color::Accent::lime));
            }), 2 * row + 1, column);
            // Wrapping here, right after a symbol is placed, leaves row and column at the next
            // free cell, also when the last row came out full.
            if (++column == perRow) {
                column = 0;
                ++row;
            }
        }
        // Shows what is drawn for an unknown name. It takes the cell after the last symbol and has
        // no small version.
        grid->addWidget(named(new Painted(QSize(40, 40), [](QPainter& painter, QSize) {
            drawSymbol(painter, QStringLiteral("no.such.symbol"), QRectF(8, 8, 24, 24), Qt::white);
        }), QStringLiteral("symbol.missing")), 2 * row, column);
        layout->addLayout(grid);
        layout->addWidget(caption(QStringLiteral("The last box: a name without a drawing")));
    });
}

QWidget* paletteAndMaterialsPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Accent, Label, Fill, Background")));
        const std::vector<std::pair<QString, std::vector<ui::Rgba>>> groups = {
            {QStringLiteral("accent"), {Color::Accent::violet, Color::Accent::lime, Color::Accent::chartreuse, Color::Accent::red,
                                        Color::Accent::green, Color::Accent::terracotta, Color::Accent::indigo, Color::Accent::scarlet}},
            {QStringLiteral("label"), {Color::Label::primary, Color::Label::secondary, Color::Label::tertiary, Color::Label::cream}},
            {QStringLiteral("fill"), {Color::Fill::strong, Color::Fill::subtle, Color::Fill::medium, Color::Fill::faint}},
            {QStringLiteral("background"), {Color::Background::base, Color::Background::elevated, Color::Background::raised,
                                            Color::Background::deep, Color::Background::smoke, Color::Background::umber}},
        };
        for (const auto& [group, colours] : groups) {
            auto* line = row(layout);
            // Numbering restarts for each group, giving names such as palette.label.0. The number
            // is the position in the list, so inserting or moving a colour renames those after it.
            int index = 0;
            for (const ui::Rgba& colour : colours) {
                // The colour is copied into the function, since the groups list is gone by the
                // time the swatch paints.
                line->addWidget(named(new Painted(QSize(56, 32), [colour](QPainter& painter, QSize size) {
                    painter.fillPath(roundedRectangle(QRectF(QPointF(0, 0), size), 8), qColor(colour));
                }), QStringLiteral("palette.%1.%2").arg(group).arg(index++)));
            }
            line->addStretch(1);
        }
        layout->addWidget(caption(QStringLiteral("Materials over a striped backdrop: ultra-thin, thin, content background")));
        auto* line = row(layout);
        int index = 0;
        for (Material material : {Material::ultraThin, Material::thin, Material::contentBackground}) {
            line->addWidget(named(new Painted(QSize(140, 80), [material](QPainter& painter, QSize size) {
                // Stripes 10 px wide every 20 px, seven across 140 px, give the material something
                // uneven to lie over.
                for (int x = 0; x < size.width(); x += 20) painter.fillRect(QRect(x, 0, 10, size.height()), QColor(0xC4, 0x62, 0x4A));
                // The inset of 10 px leaves a rim of bare stripes around the 120 by 60 panel for
                // comparison.
                fillMaterial(painter, roundedRectangle(QRectF(10, 10, size.width() - 20, size.height() - 20), 12), material);
            }), QStringLiteral("material.%1").arg(index++)));
        }
        line->addStretch(1);
    });
}

QWidget* typographyPage() {
    return page([](QVBoxLayout* layout) {
        // The two 16 px semibold samples stand next to each other so that the effect of the
        // tracking can be seen.
        const std::pair<QFont, QString> samples[] = {
            {ui::displayFont(24), QStringLiteral("Display face at 24 px")},
            {ui::displayFont(16), QStringLiteral("Display face at 16 px")},
            {ui::displayFontFixed(9), QStringLiteral("DISPLAY FACE AT 9 PX")},
            {systemFont(16, QFont::DemiBold), QStringLiteral("System font, 16 px semibold")},
            {tracked(systemFont(16, QFont::DemiBold), -0.43), QStringLiteral("System font, 16 px semibold, tracking -0.43")},
            {systemFont(17, QFont::Medium), QStringLiteral("System font, 17 px medium")},
        };
        int index = 0;
        for (const auto& [font, sample] : samples) {
            // The number in the name is the place in the list above, so a new sample belongs at
            // the end if existing names are to stay.
            auto* label = named(new QLabel(sample), QStringLiteral("type.%1").arg(index++));
            label->setFont(font);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, qColor(Color::Label::primary));
            label->setPalette(palette);
            layout->addWidget(label);
        }
        layout->addWidget(caption(QStringLiteral("Clamped to two lines in 260 px")));
        const QFont font = systemFont(16, QFont::DemiBold);
        // The text is cut while painting, to the widget's own width. The height of 44 px allows 22
        // px for each of the two lines.
        layout->addWidget(named(new Painted(QSize(260, 44), [font](QPainter& painter, QSize size) {
            const ClampedText clamped = clampText(
                QStringLiteral("A long text that does not fit in two lines of this narrow column and is cut with an ellipsis"), font,
                size.width(), 2);
            painter.setPen(Qt::white);
            drawClampedText(painter, clamped, font, QPointF(0, 0));
        }), QStringLiteral("type.clamped")));
    });
}

QWidget* buttonsPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Blur button: no tint, tinted red, pressed")));
        auto* line = row(layout);
        // named() returns the pointer with its own type, so the button's setters can still be
        // called on the result.
        auto* plain = named(new ui::BlurButton, QStringLiteral("blur.plain"));
        plain->setLabelText(QStringLiteral("Try again"));
        auto* tinted = named(new ui::BlurButton, QStringLiteral("blur.tinted"));
        tinted->setLabelText(QStringLiteral("Delete"));
        tinted->setTint(qColor(Color::Accent::red));
        auto* pressed = named(new ui::BlurButton, QStringLiteral("blur.pressed"));
        pressed->setLabelText(QStringLiteral("Pressed"));
        // Holds the button in its pressed look without a mouse, so the state is there in a still
        // picture.
        pressed->setDown(true);
        for (auto* button : {plain, tinted, pressed}) line->addWidget(button);
        line->addStretch(1);
        layout->addWidget(caption(QStringLiteral("Close button 28 / 12, rotate button at rest and after one press, action button, dismiss button")));
        line = row(layout);
        // The buttons in this row get actions that do nothing; only their looks matter here.
        line->addWidget(named(new ui::CloseButton(28, 12, [] {}), QStringLiteral("close")));
        line->addWidget(named(new ui::RotateButton(24, text("Switch camera"), [] {}), QStringLiteral("rotate.rest")));
        auto* turned = named(new ui::RotateButton(24, text("Switch camera"), [] {}), QStringLiteral("rotate.turned"));
        // One click before the page is shown puts this button in its state after a press, next to
        // its twin at rest.
        turned->click();
        line->addWidget(turned);
        line->addWidget(named(new ui::BannerActionButton(text("Turn on"), [] {}), QStringLiteral("action")));
        // The dismiss button is placed with move(), so it needs a parent without a layout; inside
        // the row a layout would overrule its position.
        auto* holder = new QWidget;
        holder->setFixedSize(40, 40);
        // The result can be null. Then the holder stays in the row as an empty box, and the page
        // has no widget named dismiss.
        if (auto* dismiss = ui::bannerDismissButton(true, [] {}, holder)) {
            named(dismiss, QStringLiteral("dismiss"));
            // The shared offset is added to a base of (4, 4), so a change to that constant shows
            // up here too.
            dismiss->move(QPoint(4, 4) + ui::bannerDismissButtonOffset);
        }
        line->addWidget(holder);
        line->addStretch(1);
    });
}

QWidget* bannersPage() {
    return page([](QVBoxLayout* layout) {
        // Serves as both title and message of one banner, to show how long text behaves in each.
        const char* longText = "Your microphone is not available right now, so the character cannot hear you. Check the settings.";
        // The fixed width of 520 px makes the banners comparable and gives long text a definite
        // edge. The layout is captured by reference, which is fine as the helper is used only
        // while the page is filled.
        auto add = [&](ui::Banner* banner, const QString& name) {
            banner->setFixedWidth(520);
            layout->addWidget(named(banner, name));
        };
        // A widget can have only one parent, so this icon serves banner.full alone; another banner
        // would need its own.
        auto* leading = new Painted(QSize(24, 24), [](QPainter& painter, QSize) {
            drawSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(0, 0, 24, 24), qColor(Color::Accent::red));
        });
        add(new ui::Banner(text("Camera is off"), std::nullopt, ui::BannerStyle::standard, nullptr, nullptr), QStringLiteral("banner.standard"));
        add(new ui::Banner(text("Camera is off"), std::nullopt, ui::BannerStyle::compact, nullptr, nullptr), QStringLiteral("banner.compact"));
        add(new ui::Banner(text("Microphone unavailable"), text("Turn it on in the system settings"), ui::BannerStyle::standard, leading,
                           new ui::BannerActionButton(text("Open"), [] {})),
            QStringLiteral("banner.full"));
        add(new ui::Banner(text(longText), text(longText), ui::BannerStyle::standard, nullptr, nullptr), QStringLiteral("banner.long"));
        // Takes its title from the real string table, with a name filled in, where the others use
        // fixed sample wording.
        add(new ui::Banner(ui::Strings::conversationOnboardingMicOffTitle("Mira"), std::nullopt, ui::BannerStyle::compact, nullptr, nullptr),
            QStringLiteral("banner.localized"));
        // The seasonal banner in both styles, on and off, at its designed width.
        auto theme = [&](ui::ThemeBannerStyle style, bool isOn, const QString& name) {
            // Returns the banner instead of adding it, because two share a row. Two at 386 px with
            // 16 px between them and 24 px margins need a page 836 px wide.
            auto* banner = new ui::ThemeBanner(core::CharacterTheme::Kind::halloween, style, isOn, [] {});
            banner->setFixedWidth(386);
            return named(banner, name);
        };
        auto* themes = row(layout);
        themes->addWidget(theme(ui::ThemeBannerStyle::nudge, true, QStringLiteral("theme.nudge.on")));
        themes->addWidget(theme(ui::ThemeBannerStyle::nudge, false, QStringLiteral("theme.nudge.off")));
        auto* compactThemes = row(layout);
        compactThemes->addWidget(theme(ui::ThemeBannerStyle::settings, true, QStringLiteral("theme.on")));
        compactThemes->addWidget(theme(ui::ThemeBannerStyle::settings, false, QStringLiteral("theme.off")));
    });
}

// The glass must overlap the glow, which a column layout would not allow, so this page has no
// layout and sets each geometry itself. Nothing here gives the page a size, so that is left to
// whoever shows it.
QWidget* backgroundsPage() {
    auto* widget = new QWidget;
    // Created first among the siblings, so it lies at the bottom of the stack and the glass
    // widgets are drawn over it.
    auto* glow = named(new ui::AnimatedGlowBackground(true, widget), QStringLiteral("glow"));
    glow->setGeometry(24, 24, 560, 360);
    auto* glassContent = new Painted(QSize(200, 120), [](QPainter& painter, QSize size) {
        painter.setPen(Qt::white);
        painter.setFont(systemFont(16, QFont::DemiBold));
        painter.drawText(QRectF(QPointF(0, 0), size), Qt::AlignCenter, QStringLiteral("Glass"));
    });
    // Painted fixes its size by setting minimum and maximum alike. Both limits are lifted again
    // here, so the content is not held at 200 by 120 inside glass that is 220 px wide.
    glassContent->setMinimumSize(0, 0);
    glassContent->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    auto* glass = named(ui::glassBackground(glassContent, [](const QRectF& rect) { return roundedRectangle(rect, 24); }, widget),
                        QStringLiteral("glass.rounded"));
    glass->setGeometry(64, 64, 220, 120);
    // The shape function receives the rectangle to outline, and the geometry is square at 96 by
    // 96. It lies within the glow, whose right edge is at 584 and bottom edge at 384.
    auto* disc = named(ui::glassBackground(new QWidget, [](const QRectF& rect) { return circle(rect); }, widget), QStringLiteral("glass.circle"));
    disc->setGeometry(340, 64, 96, 96);
    return widget;
}

QWidget* imagesPage() {
    return page([](QVBoxLayout* layout) {
        auto* grid = new QGridLayout;
        grid->setSpacing(12);
        int index = 0;
        for (std::string_view name : ui::imageAssetNames()) {
            const QString qname = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
            auto* cell = named(new Painted(QSize(72, 72), [qname](QPainter& painter, QSize size) {
                painter.fillRect(QRect(QPoint(0, 0), size), qColor(Color::Background::smoke));
                // An inset of 4 px on each side leaves a 64 px box inside the 72 px cell, with the
                // background showing around the picture.
                ui::drawImageAsset(painter, qname, QRectF(4, 4, size.width() - 8, size.height() - 8));
            }), QStringLiteral("image.") + qname);
            cell->setToolTip(qname);
            // Eight to a row: index 10 goes to row 1, column 2.
            grid->addWidget(cell, index / 8, index % 8);
            ++index;
        }
        layout->addLayout(grid);
        layout->addWidget(caption(QStringLiteral("Blur of one picture at radius 0, 2, 6 and 12; a shadow of radius 3")));
        QImage picture(96, 64, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before the shapes are drawn; the
        // blur would spread any leftovers.
        picture.fill(Qt::transparent);
        {
            // The painter lives in its own block so that it has finished with the picture before
            // the functions below take copies of it.
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(circle(QRectF(16, 8, 48, 48)), qColor(Color::Accent::lime));
            painter.fillRect(QRectF(56, 20, 30, 24), qColor(Color::Accent::violet));
        }
        auto* line = row(layout);
        // The names count steps, not radii: the picture with radius 6 is blur.2.
        int step = 0;
        for (qreal radius : {0.0, 2.0, 6.0, 12.0}) {
            // Copying the picture into each function is cheap, as QImage shares its pixels until
            // one copy is changed. The blur itself is worked out anew at each paint.
            line->addWidget(named(new Painted(QSize(96, 64), [picture, radius](QPainter& painter, QSize) {
                painter.drawImage(QPointF(0, 0), blurred(picture, radius));
            }), QStringLiteral("blur.%1").arg(step++)));
        }
        line->addWidget(named(new Painted(QSize(96, 64), [](QPainter& painter, QSize) {
            // The card is built at the origin so that one path serves both the shadow and, moved
            // into place, the card itself.
            const QPainterPath card = roundedRectangle(QRectF(0, 0, 60, 36), 10);
            const QImage shadow = pathShadow(card, 3, 1);
            // Stepping back by the margin makes up for the room the shadow image keeps around the
            // card. The shadow's corner comes to (18, 18), 4 px below the card's at (18, 14).
            painter.drawImage(QPointF(18 - shadowMargin(3), 16 - shadowMargin(3) + 2), shadow);
            // Filled after the shadow so that it covers the middle. The offset centres a 60 by 36
            // card in 96 by 64: (96 - 60) / 2 is 18 and (64 - 36) / 2 is 14.
            painter.fillPath(card.translated(18, 14), qColor(Color::Background::raised));
        }), QStringLiteral("shadow")));
        line->addStretch(1);
    });
}

}  // namespace pages

std::vector<GalleryPage> galleryPages() {
    // The vector has the same name as the namespace, but a name before :: is looked up only among
    // namespaces and types, so pages::symbolsPage still finds the function.
    std::vector<GalleryPage> pages = {
        {QStringLiteral("symbols"), pages::symbolsPage},
        {QStringLiteral("palette"), pages::paletteAndMaterialsPage},
        {QStringLiteral("typography"), pages::typographyPage},
        {QStringLiteral("buttons"), pages::buttonsPage},
        {QStringLiteral("banners"), pages::bannersPage},
        {QStringLiteral("backgrounds"), pages::backgroundsPage},
        {QStringLiteral("images"), pages::imagesPage},
    };
    // The returned list lives until its loop ends, so its entries can be moved out instead of
    // copied. The order of these loops is the order of the pages after the seven above.
    for (GalleryPage& page : conversationKitPages()) pages.push_back(std::move(page));
    for (GalleryPage& page : mediaKitPages()) pages.push_back(std::move(page));
    for (GalleryPage& page : panelKitPages()) pages.push_back(std::move(page));
    for (GalleryPage& page : layerKitPages()) pages.push_back(std::move(page));
    for (GalleryPage& page : diaryKitPages()) pages.push_back(std::move(page));
    return pages;
}

}  // namespace lumora::uicomponents::gallery
