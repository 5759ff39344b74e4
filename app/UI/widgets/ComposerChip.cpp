#include "UI/widgets/ComposerChip.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>

#include <atomic>

#include "UI/KitStrings.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {

namespace composer_chip {

std::atomic<std::size_t> builds{0};

QColor withOpacityTimes(QColor color, qreal factor) {
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

// Across the drawn text's own box: from the middle of its leading edge to the middle of its trailing edge.
QBrush buildListening() {
    builds.fetch_add(1, std::memory_order_relaxed);
    QLinearGradient gradient(QPointF(0, 0.5), QPointF(1, 0.5));
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, withOpacityTimes(qColor(Color::Label::secondary), 0.88));
    gradient.setColorAt(0.76, withOpacityTimes(Qt::white, 0.84));
    gradient.setColorAt(1, Qt::white);
    return QBrush(gradient);
}

QBrush buildNoAudioInput() {
    builds.fetch_add(1, std::memory_order_relaxed);
    return QBrush(qColor(Color::Label::tertiary));
}

}  // namespace composer_chip

const QBrush& ComposerChip::listeningTextStyle() {
    static const QBrush style = composer_chip::buildListening();
    return style;
}

const QBrush& ComposerChip::noAudioInputTextStyle() {
    static const QBrush style = composer_chip::buildNoAudioInput();
    return style;
}

std::size_t ComposerChip::textStyleBuilds() { return composer_chip::builds.load(std::memory_order_relaxed); }

bool ComposerChip::makeTrailingHoverState() {
    Q_ASSERT_X(QCoreApplication::instance() == nullptr || QThread::currentThread() == QCoreApplication::instance()->thread(),
               "ComposerChip", "the trailing-hover flag is made on the main thread");
    return false;
}

ComposerChip::ComposerChip(QWidget* parent) : QWidget(parent), trailingHovered_(makeTrailingHoverState()) {
    setFont(uicomponents::systemFont(15, QFont::Medium));
}

void ComposerChip::setMode(ComposerChipMode mode) {
    mode_ = mode;
    update();
}

void ComposerChip::setHasAudioInput(bool hasAudioInput) {
    hasAudioInput_ = hasAudioInput;
    update();
}

void ComposerChip::setStatusMessage(std::optional<QString> message) {
    statusMessage_ = std::move(message);
    update();
}

void ComposerChip::setTranscript(QString transcript) {
    transcript_ = std::move(transcript);
    update();
}

void ComposerChip::setListeningPlaceholder(QString placeholder) {
    listeningPlaceholder_ = std::move(placeholder);
    update();
}

void ComposerChip::setTrailingHovered(bool hovered) {
    Q_ASSERT(QThread::currentThread() == thread());
    trailingHovered_ = hovered;
}

QString ComposerChip::liveText() const {
    if (!hasAudioInput_) return QString::fromStdString(KitStrings::composerNoAudioInput().resolved());
    if (statusMessage_) return *statusMessage_;
    if (!transcript_.isEmpty()) return transcript_;
    return listeningPlaceholder_;
}

const QBrush& ComposerChip::liveTextStyle() const {
    return hasAudioInput_ ? listeningTextStyle() : noAudioInputTextStyle();
}

QSize ComposerChip::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(liveText()) + 2, metrics.height() + 2);
}

void ComposerChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QString text = liveText();
    const QRectF box = QFontMetricsF(font()).boundingRect(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, text);
    // The gradient spans the text itself, not the widget.
    QBrush brush = liveTextStyle();
    if (brush.gradient() != nullptr) {
        QLinearGradient across(box.left(), box.center().y(), box.right(), box.center().y());
        across.setStops(brush.gradient()->stops());
        brush = QBrush(across);
    }
    painter.setPen(QPen(brush, 0));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
}

}  // namespace lumora::ui
