/*
 * Builds the camera section: a device menu and, below it, a small rounded preview face. The
 * preview object decides the phase, and the card observes it, builds the content for each new
 * phase and cross-fades from the old one. Buttons inside the face call the preview through weak
 * pointers, which may lead to the next phase. The rows start the preview when shown and stop it
 * when hidden or destroyed, so it follows the visibility of the section.
 */
#include "Settings/widgets/CameraRows.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "Core/Media/CameraService.h"
#include "Settings/SettingsStrings.h"
#include "MainSession/CameraViewModels.h"
#include "UI/Palette.h"
#include "UI/widgets/Buttons.h"
#include "UI/widgets/CameraSurface.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::settings {

namespace uic = uicomponents;
using Phase = SettingsCameraPreview::Phase;
using ui::Color;
using ui::qColor;

namespace camerarows {

QString text(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

constexpr QSize faceSize{180, 120};
constexpr qreal faceRadius = 16;

QPainterPath faceShape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, faceRadius, faceRadius);
    return path;
}

// The hairline over the face's content; clicks pass through it.
class FaceBorder : public QWidget {
public:
    explicit FaceBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(qColor(Color::Fill::subtle), 1));
        // A one-pixel pen is centred on its path, so the path is inset by half a pixel to keep the
        // whole line inside the widget. On the 180 by 120 face it runs from 0.5 to 179.5 across.
        painter.drawPath(faceShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    }
};

// The face's fill, its content clipped to the rounded shape.
class Face : public QWidget {
public:
    explicit Face(QWidget* parent) : QWidget(parent) {
        setFixedSize(faceSize);
        // The mask also clips child widgets, which painting a rounded fill alone would not do. It
        // is computed once, which is enough because the size is fixed.
        setMask(QRegion(faceShape(QRectF(QPointF(0, 0), QSizeF(faceSize))).toFillPolygon().toPolygon()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(faceShape(QRectF(rect())), qColor(Color::Fill::faint));
    }
};

// The no-access symbol: a camera with a small red disc and cross at its lower trailing corner.
class DeniedSymbol : public QWidget {
public:
    explicit DeniedSymbol(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        uic::drawSymbol(painter, QStringLiteral("video.fill"), QRectF(5, 5, 18, 18), qColor(Color::Label::primary));
        // The disc spans 16 to 28 and so ends flush with the widget's lower right corner,
        // overlapping the camera's square, which ends at 23. The inset of 3 leaves a 6 by 6 cross.
        const QRectF badge(16, 16, 12, 12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(Color::Accent::red));
        painter.drawEllipse(badge);
        uic::drawSymbol(painter, QStringLiteral("xmark"), badge.adjusted(3, 3, -3, -3), Qt::white);
    }
};

// A plain button around its content: the whole content takes the click.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(QWidget* content, QWidget* parent = nullptr) : QAbstractButton(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        // Mouse events skip the content and reach the button beneath it.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override is required. It is empty
    // because the content paints itself.
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace camerarows

// MARK: Device menu

CameraDeviceMenu::CameraDeviceMenu(std::shared_ptr<ui::CameraDevicesViewModel> devices, QWidget* parent)
    : SettingsMenuButton(QString(), qColor(Color::Label::secondary), {}, parent), devices_(std::move(devices)) {
    setFill([this](QMenu& menu) { fill(menu); });
    // One function serves both the initial text and later notifications. Without a devices model
    // the button shows a dash and the menu stays empty.
    auto refresh = [this] { setValue(QString::fromStdString(devices_ ? devices_->selectedDeviceName() : "\u2014")); };
    refresh();
    if (devices_) observer_ = devices_->addObserver(refresh);
}

CameraDeviceMenu::~CameraDeviceMenu() {
    if (devices_) devices_->removeObserver(observer_);
}

void CameraDeviceMenu::fill(QMenu& menu) {
    if (!devices_) return;
    for (const auto& device : devices_->devices()) {
        QAction* action = addEntry(menu, QString::fromStdString(device.name), devices_->selectedID() == device.id,
                                   [devices = devices_, id = device.id] { devices->select(id); });
        action->setData(QString::fromStdString(device.id));
    }
}

// MARK: Faces

ShowPreviewButton::ShowPreviewButton(QWidget* parent) : QAbstractButton(parent) {
    setText(camerarows::text(settingsText("settings__camera__show_preview")));
    setFont(uic::systemFont(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    // Has to come after the text and font are set, because sizeHint() measures both.
    setFixedSize(sizeHint());
}

QSize ShowPreviewButton::sizeHint() const {
    // The text width is rounded up so that the last glyph is not cut, then 34 is added, 17 on
    // either side of the centred text. A width of 80.3 gives 81 + 34 = 115.
    return {static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 34, 28};
}

void ShowPreviewButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.setOpacity(0.7);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(qColor(Color::Fill::subtle), 1));
    painter.setBrush(Qt::NoBrush);
    // Half the height as radius makes the ends full half circles: a height of 28 leaves a 27 high
    // capsule with radius 13.5.
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setFont(font());
    painter.setPen(qColor(Color::Label::primary));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

CameraActiveIndicator::CameraActiveIndicator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double CameraActiveIndicator::pulse() const {
    // Once a second and a half from dim to bright and back.
    const double seconds = std::chrono::duration<double>(driver_.now().time_since_epoch()).count();
    // The cosine is mapped from -1..1 to 0..1 and then to 0.35..1, so the symbol never vanishes: a
    // cosine of 0 gives 0.675. The value comes from the clock alone, so missed frames do not slow
    // the pulse.
    return 0.35 + 0.65 * (0.5 + 0.5 * std::cos(seconds * 2 * M_PI / 1.5));
}

void CameraActiveIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(QPointF(width() / 2.0 - 15, height() / 2.0 - 15), QSizeF(30, 30));
    painter.setOpacity(pulse());
    uic::drawSymbol(painter, QStringLiteral("video.badge.waveform"), square, qColor(Color::Label::secondary));
}

void CameraActiveIndicator::showEvent(QShowEvent*) {
    // The callback never asks to end, so the animation runs until hideEvent() stops it. A hidden
    // indicator thus costs no frames.
    driver_.run([](uic::FrameTicker::Instant) { return true; });
}

void CameraActiveIndicator::hideEvent(QHideEvent*) { driver_.stop(); }

QString accessPromptMarkup(const QString& message, const QString& link) {
    const QString secondary = qColor(Color::Label::secondary).name(QColor::HexArgb);
    const QString primary = qColor(Color::Label::primary).name(QColor::HexArgb);
    // indexOf() finds an empty string at position 0, so an empty link is ruled out first.
    // Otherwise the first exact match is used, and a link that does not occur leaves the message
    // unstyled.
    const qsizetype at = link.isEmpty() ? -1 : message.indexOf(link, 0, Qt::CaseSensitive);
    QString body;
    if (at < 0) {
        body = message.toHtmlEscaped();
    } else {
        // The pieces are cut from the raw text and escaped one by one, since escaping first would
        // shift the positions and could break the match. For "Tap Allow now" with the link
        // "Allow", at is 4 and the rest starts at 9.
        body = message.left(at).toHtmlEscaped() + QStringLiteral("<span style=\"color:%1; text-decoration:underline;\">").arg(primary) +
               link.toHtmlEscaped() + QStringLiteral("</span>") + message.mid(at + link.size()).toHtmlEscaped();
    }
    // Both arguments go into a single arg() call, so a "%1" or "%2" inside the message is not
    // taken for a placeholder.
    return QStringLiteral("<div align=\"center\" style=\"color:%1; white-space:pre-wrap;\">%2</div>").arg(secondary, body);
}

NoAccessPrompt::NoAccessPrompt(const std::string& characterName, std::function<void()> onAllow, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    column->addStretch(1);
    column->addWidget(new camerarows::DeniedSymbol, 0, Qt::AlignHCenter);
    message_ = new QLabel;
    message_->setTextFormat(Qt::RichText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setFont(uic::systemFont(11, QFont::Normal));
    message_->setText(accessPromptMarkup(camerarows::text(settings__camera__allow_access(characterName)),
                                         camerarows::text(settingsText("settings__camera__allow"))));
    // The whole message is the click target, not just the underlined words. The button has no text
    // of its own, hence the accessible name and description below.
    allow_ = new camerarows::PlainButton(message_);
    allow_->setAccessibleName(camerarows::text(settingsText("settings__camera__allow")));
    allow_->setAccessibleDescription(camerarows::text(settings__camera__allow_access(characterName)));
    QObject::connect(allow_, &QAbstractButton::clicked, allow_, [onAllow = std::move(onAllow)] {
        if (onAllow) onAllow();
    });
    column->addWidget(allow_);
    column->addStretch(1);
}

// MARK: Card

CameraPreviewCard::CameraPreviewCard(std::shared_ptr<SettingsCameraPreview> preview, std::string characterName, QWidget* parent)
    : QWidget(parent), preview_(std::move(preview)), characterName_(std::move(characterName)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 12);
    row->setSpacing(0);
    face_ = new camerarows::Face(this);
    row->addWidget(face_);
    row->addStretch(1);
    // A child of the face, so the mask clips it as well. Content created later stacks above it,
    // which is why raise() follows every makeContent() call.
    border_ = new camerarows::FaceBorder(face_);
    border_->setGeometry(face_->rect());
    // The preview must not be null: it is dereferenced here, in follow() and in the destructor.
    shown_ = preview_->phase();
    content_ = makeContent(shown_);
    border_->raise();
    observer_ = preview_->addObserver([this] { follow(); });
}

CameraPreviewCard::~CameraPreviewCard() { preview_->removeObserver(observer_); }

// Builds a full-size child of the face for one phase and returns it already shown. The caller
// keeps the pointer and decides when it is deleted.
QWidget* CameraPreviewCard::makeContent(Phase phase) {
    auto* content = new QWidget(face_);
    content->setGeometry(face_->rect());
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    std::weak_ptr<SettingsCameraPreview> weak = preview_;
    // Turns a member function of the preview into a callback that does nothing once the preview is
    // gone.
    auto call = [weak](void (SettingsCameraPreview::*action)()) {
        return [weak, action] {
            if (auto preview = weak.lock()) ((*preview).*action)();
        };
    };
    switch (phase) {
        case Phase::active: {
            // Without a camera service the surface is given a null source.
            auto* surface = new ui::CameraPreviewSurface(preview_->service() ? preview_->service()->previewSource() : nullptr,
                                                         std::nullopt, content);
            layout->addWidget(surface);
            auto* close = new ui::CloseButton(22, 11, call(&SettingsCameraPreview::stopPreview), content);
            close->setObjectName(QStringLiteral("close"));
            // Placed by hand, 6 pixels from the top and right edges, because the layout would put
            // it below the surface. raise() keeps it above the picture.
            close->move(face_->width() - 6 - close->width(), 6);
            close->raise();
            break;
        }
        case Phase::showPreview: {
            auto* button = new ShowPreviewButton;
            QObject::connect(button, &QAbstractButton::clicked, button, call(&SettingsCameraPreview::requestPreview));
            layout->addWidget(button, 0, Qt::AlignCenter);
            break;
        }
        case Phase::cameraActive: layout->addWidget(new CameraActiveIndicator, 0, Qt::AlignCenter); break;
        case Phase::denied: {
            // The helper above takes non-const member functions, so this call through a pointer to
            // const has its own closure.
            std::weak_ptr<const SettingsCameraPreview> constWeak = preview_;
            layout->addWidget(new NoAccessPrompt(characterName_, [constWeak] {
                if (auto preview = constWeak.lock()) preview->openSystemSettings();
            }));
            break;
        }
    }
    // A child created after its parent became visible stays hidden until shown explicitly, which
    // is the case for each phase change on screen.
    content->show();
    return content;
}

void CameraPreviewCard::follow() {
    const Phase phase = preview_->phase();
    // Notifications that leave the phase unchanged must not rebuild the face, or a running preview
    // would restart its surface and fade.
    if (phase == shown_) return;
    shown_ = phase;
    // A face still fading out goes at once; the one shown now fades out.
    if (leaving_) delete leaving_.data();
    leaving_ = content_;
    content_ = makeContent(phase);
    border_->raise();
    for (QWidget* each : {content_, leaving_.data()}) {
        // Each widget needs its own effect, as one effect cannot be shared. Setting it also
        // replaces an effect left over from an interrupted fade.
        if (each) each->setGraphicsEffect(new QGraphicsOpacityEffect(each));
    }
    progress_.setImmediately(0);
    progress_.animateTo(1, uic::Curve::easeInOut(fadeSeconds), driver_.now());
    // Applied at once, before the first tick, because a new opacity effect does not start at 0 and
    // the incoming face would flash.
    fade(driver_.now());
    driver_.run([this](uic::FrameTicker::Instant now) { return fade(now); });
}

bool CameraPreviewCard::fade(uic::FrameTicker::Instant now) {
    const double shown = progress_.value(now);
    const bool running = progress_.isAnimating(now);
    if (!running) {
        if (leaving_) delete leaving_.data();
        // Removes and deletes the effect, so the settled face paints directly instead of through
        // an offscreen pass.
        content_->setGraphicsEffect(nullptr);
        return false;
    }
    if (auto* effect = static_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect())) effect->setOpacity(shown);
    if (leaving_) {
        if (auto* effect = static_cast<QGraphicsOpacityEffect*>(leaving_->graphicsEffect())) effect->setOpacity(1 - shown);
    }
    return true;
}

// MARK: Rows

CameraSettingsRows::CameraSettingsRows(std::shared_ptr<SettingsCameraPreview> preview,
                                       std::shared_ptr<ui::CameraDevicesViewModel> devices, std::string characterName,
                                       QWidget* parent)
    : QWidget(parent), preview_(std::move(preview)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    menu_ = new CameraDeviceMenu(std::move(devices));
    row_ = new SettingsRow(new SettingsRowLabel(QStringLiteral("camera"), settingsText("settings__camera__title")), menu_);
    column->addWidget(row_);
    card_ = new CameraPreviewCard(preview_, std::move(characterName));
    column->addWidget(card_);
}

// Destruction may follow a hide, so stop() can be called twice in a row.
CameraSettingsRows::~CameraSettingsRows() { preview_->stop(); }

void CameraSettingsRows::showEvent(QShowEvent*) { preview_->start(); }

void CameraSettingsRows::hideEvent(QHideEvent*) { preview_->stop(); }

CameraSettingsRows* makeCameraRow(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator, QWidget* parent) {
    // No coordinator means no row, so callers have to handle a null result.
    if (!coordinator) return nullptr;
    auto preview = SettingsCameraPreview::make(coordinator->cameraService(), coordinator->cameraCaptureViewModel());
    return new CameraSettingsRows(std::move(preview), coordinator->cameraDevicesViewModel(), coordinator->activeCharacterTitle(),
                                  parent);
}

}  // namespace lumora::settings
