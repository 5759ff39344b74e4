// The gallery's page of layer trees: the painter's compositing, clipping and
// shadows on small still trees, then the seasonal layers as they first show
// (the banner's glow frozen on its first frame over its shadow) and the ray
// burst held at three moments of its flight. Every tree here is still, so the
// picture is the same whenever it is grabbed.

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include <memory>

#include "UI/Seasonal/HalloweenLayers.h"
#include "KitGallery/GalleryPages.h"
#include "UIComponents/widgets/LayerHostWidget.h"

namespace lumora::uicomponents::gallery {
namespace layer_pages {

using pages::caption;
using pages::page;
namespace layers = uicomponents::layers;

// A still tree made by a function, laid out in the host's bounds.
class StillTree final : public layers::LayerContent {
public:
    explicit StillTree(const std::function<void(layers::Layer&)>& build) : layer_(layers::Layer::make()) { build(*layer_); }
    const std::shared_ptr<layers::Layer>& layer() const override { return layer_; }
    void layout(const layers::Rect& bounds) override { layer_->setFrame(bounds); }
    void setScreenState(bool, double) override {}

private:
    std::shared_ptr<layers::Layer> layer_;
};

std::shared_ptr<layers::Layer> square(layers::Rect frame, layers::Color color) {
    auto layer = layers::Layer::make();
    layer->setFrame(frame);
    layer->model.backgroundColor = color;
    return layer;
}

QWidget* treeView(const QString& name, const std::function<void(layers::Layer&)>& build) {
    auto* host = new layers::LayerHostWidget(layers::makeMainThreadShared<StillTree>(build));
    host->setFixedSize(120, 100);
    return named(host, name);
}

// Two overlapping squares, the upper one drawn with `compositing`.
QWidget* overlapping(const QString& name, layers::Compositing compositing) {
    return treeView(name, [compositing](layers::Layer& root) {
        root.model.backgroundColor = layers::Color{0.16, 0.14, 0.2, 1};
        root.addSublayer(square({{16, 14}, {56, 56}}, layers::Color{0.8, 0.35, 0.1, 1}));
        auto upper = square({{48, 32}, {56, 56}}, layers::Color{0.1, 0.3, 0.8, 1});
        upper->model.compositing = compositing;
        root.addSublayer(std::move(upper));
    });
}

// A panel of one colour to lay hosts on.
QWidget* panel(QSize size, QColor color, const QString& name) {
    auto* widget = new QWidget;
    widget->setFixedSize(size);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    return named(widget, name);
}

// The burst `held` seconds after its trigger, kept there.
QWidget* heldBurst(double held, const QString& name, QWidget* parent, QPoint at) {
    auto* rays = new ui::HalloweenLayerView<ui::HalloweenRays>(ui::HalloweenRays::make, [](ui::HalloweenRays& content) {
        content.setOrigin({24, 22});  // the whole flight stays inside 256 × 176
        content.setBurstCount(content.burstCount().value_or(-1) + 1);
    }, parent);
    rays->setGeometry(QRect(at, QSize(256, 176)));
    rays->refresh();  // the second count plays the burst
    auto& root = *rays->typedContent().layer();
    const double trigger = root.localTime(layers::currentMediaTime());
    root.speed = 0;
    root.timeOffset = trigger + held;
    rays->contentChanged();
    return named(rays, name);
}

QWidget* layersPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral(
            "Layer trees: normal, plus-lighter and overlay; a turned bar clipped to rounded bounds; a shadow")));
        auto* trees = new QHBoxLayout;
        trees->setSpacing(12);
        trees->addWidget(overlapping(QStringLiteral("layers.normal"), layers::Compositing::normal));
        trees->addWidget(overlapping(QStringLiteral("layers.plus"), layers::Compositing::plusLighter));
        trees->addWidget(overlapping(QStringLiteral("layers.overlay"), layers::Compositing::overlay));
        trees->addWidget(treeView(QStringLiteral("layers.masked"), [](layers::Layer& root) {
            root.model.backgroundColor = layers::Color::rgb255(120, 84, 200);
            root.model.masksToBounds = true;
            root.model.cornerRadius = 28;
            auto bar = square({{-20, 38}, {160, 24}}, layers::Color::rgb255(236, 252, 120));
            bar->model.rotationZ = 0.5;
            bar->model.scaleX = 1.4;
            root.addSublayer(std::move(bar));
        }));
        trees->addWidget(treeView(QStringLiteral("layers.shadow"), [](layers::Layer& root) {
            root.model.backgroundColor = layers::Color{0.86, 0.86, 0.9, 1};
            auto card = square({{20, 16}, {80, 50}}, layers::Color{1, 1, 1, 1});
            card->model.cornerRadius = 12;
            card->model.shadow = layers::Shadow{{0, 0, 0, 1}, 0.8, 8, {0, 8}, std::nullopt};
            root.addSublayer(std::move(card));
        }));
        trees->addStretch(1);
        layout->addLayout(trees);

        layout->addWidget(caption(QStringLiteral(
            "The banner's back at time 0 (motion off): shadow and clipped glow; a shadow before its update")));
        auto* back = panel(QSize(680, 130), QColor(235, 235, 240), QStringLiteral("seasonal.panel"));
        const QRect banner(24, 18, 386, 76);
        const QMargins spread(30, 30, 30, 50);  // the blur's reach and the offset
        auto* pillShadow = new ui::HalloweenLayerView<ui::HalloweenBannerShadow>(
            ui::HalloweenBannerShadow::make, [](ui::HalloweenBannerShadow& shadow) { shadow.update(38); }, back);
        pillShadow->setOverhang(spread);
        pillShadow->setGeometry(banner.marginsAdded(spread));
        auto* glow = new ui::HalloweenLayerView<ui::HalloweenBannerGlow>(ui::HalloweenBannerGlow::make,
                                                                         [](ui::HalloweenBannerGlow& content) {
            content.update(true);
            content.layer()->model.masksToBounds = true;  // the banner's rounded clip
            content.layer()->model.cornerRadius = 38;
        }, back);
        glow->setGeometry(banner);
        named(glow, QStringLiteral("glow.pill"));
        const QRect squareBanner(440, 18, 200, 76);
        auto* squareShadow = new ui::HalloweenLayerView<ui::HalloweenBannerShadow>(
            ui::HalloweenBannerShadow::make, [](ui::HalloweenBannerShadow&) {}, back);
        squareShadow->setOverhang(spread);
        squareShadow->setGeometry(squareBanner.marginsAdded(spread));
        // Named by the banner's own rectangle, not the host's spread.
        auto* squareMark = named(new QWidget(back), QStringLiteral("shadow.square"));
        squareMark->setGeometry(squareBanner);
        squareMark->setAttribute(Qt::WA_TransparentForMouseEvents);
        squareMark->lower();
        layout->addWidget(back);

        layout->addWidget(caption(QStringLiteral("The ray burst held 0.1 s, 0.3 s and 0.5 s after its trigger")));
        auto* sky = panel(QSize(780, 180), QColor(21, 18, 25), QStringLiteral("rays.panel"));
        heldBurst(0.1, QStringLiteral("rays.0.1"), sky, QPoint(0, 2));
        heldBurst(0.3, QStringLiteral("rays.0.3"), sky, QPoint(262, 2));
        heldBurst(0.5, QStringLiteral("rays.0.5"), sky, QPoint(524, 2));
        layout->addWidget(sky);
    });
}

}  // namespace layer_pages

std::vector<GalleryPage> layerKitPages() { return {{QStringLiteral("layers"), layer_pages::layersPage}}; }

}  // namespace lumora::uicomponents::gallery
