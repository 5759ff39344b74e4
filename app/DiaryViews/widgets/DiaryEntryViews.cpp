/*
 * Paints the small pieces of a diary entry and measures them to match. Size hints and paint code
 * work from the same text functions, fonts and gaps, so a change to a gap or icon size in one has
 * to be made in the other. Text is built again on every call rather than stored, which is why
 * relative dates and the birthday line follow the clock whenever they are measured or painted.
 * Setters store the new value and ask for a repaint; the birthday setters also announce a new
 * size. The photograph takes its geometry from one function of the width and draws everything in a
 * coordinate system turned about its own centre.
 */
#include "DiaryViews/widgets/DiaryEntryViews.h"

#include <chrono>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "ImagePipeline/ImageRequest.h"
#include "DiaryViews/DiaryViewValues.h"
#include "UI/Palette.h"
#include "UI/Strings.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ImageAssets.h"
#include "UIComponents/widgets/SymbolSet.h"

namespace lumora::ui {
namespace diary_entry_views {

// Serves both as the font's pixel size and as the side of the pencil symbol, so the two grow
// together.
constexpr double kFootnote = 13;
// Degrees; QPainter turns clockwise for positive angles, so this leans the photograph to the left.
constexpr double kTilt = -9;

QFont footnote(QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(static_cast<int>(kFootnote));
    font.setWeight(weight);
    return font;
}

DiaryTime systemNow() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// The outline's colour, made once.
const QColor& frameColor() {
    static const QColor color = [] {
        QColor white(255, 255, 255);
        white.setAlphaF(0.45);
        return white;
    }();
    return color;
}

}  // namespace diary_entry_views

// The clock and the calendar are read inside the lambda, on each call, so a header kept open moves
// on to the right wording at its next repaint.
DiaryEntryHeader::DateFormat DiaryEntryHeader::relativeDateFormat() {
    return [](DiaryTime date) {
        return diaryRelativeDate(date, diary_entry_views::systemNow(), characterdiary::DiaryCalendar::live());
    };
}

DiaryEntryHeader::DateFormat DiaryEntryHeader::standardDateFormat() {
    return [](DiaryTime date) { return diaryStandardDate(date, characterdiary::DiaryCalendar::live()); };
}

DiaryEntryHeader::DiaryEntryHeader(DiaryTime date, std::string diaryName, DateFormat dateFormat, QWidget* parent)
    : QWidget(parent), date_(date), diaryName_(std::move(diaryName)), dateFormat_(std::move(dateFormat)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DiaryEntryHeader::setDate(DiaryTime date) {
    date_ = date;
    update();
}

void DiaryEntryHeader::setDiaryName(std::string name) {
    diaryName_ = std::move(name);
    update();
}

// An empty format is allowed and gives an empty date, which leaves the whole line to the owner
// label.
QString DiaryEntryHeader::dateText() const {
    return dateFormat_ ? QString::fromStdString(dateFormat_(date_)) : QString();
}

QString DiaryEntryHeader::ownerText() const {
    return QString::fromStdString(Strings::characterDiaryOwnerLabel(diaryName_).resolved());
}

QSize DiaryEntryHeader::sizeHint() const {
    const QFontMetricsF date(diary_entry_views::footnote(QFont::DemiBold));
    const QFontMetricsF owner(diary_entry_views::footnote());
    // Mirrors paintEvent: date, gap of 8, label, gap of 4, pencil. A date 80 wide and a label 60
    // wide ask for 80 + 8 + 60 + 4 + 13 = 165.
    const double width = date.horizontalAdvance(dateText()) + 8 + owner.horizontalAdvance(ownerText()) + 4 +
                         diary_entry_views::kFootnote;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(std::max(date.height(), owner.height())))};
}

// A minimum width of zero lets a layout squeeze the header below its hint; paintEvent then
// shortens the label. The height stays that of one line.
QSize DiaryEntryHeader::minimumSizeHint() const { return {0, sizeHint().height()}; }

void DiaryEntryHeader::paintEvent(QPaintEvent*) {
    using namespace diary_entry_views;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    // The date keeps the leading edge; the owner label the trailing one,
    // cut with an ellipsis when the two would meet.
    const QFont dateFont = footnote(QFont::DemiBold);
    const QString date = dateText();
    // The date is measured first and is never given more than the widget's width; the label gets
    // what remains.
    const double dateWidth = std::min(area.width(), QFontMetricsF(dateFont).horizontalAdvance(date));
    painter.setFont(dateFont);
    painter.setPen(qColor(Color::Label::primary));
    painter.drawText(QRectF(area.left(), area.top(), dateWidth, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, date);

    const QFont ownerFont = footnote();
    const QFontMetricsF owner(ownerFont);
    // With a width of 200 and a date of 80, the label has 200 - 80 - 8 - 4 - 13 = 95. In a narrow
    // header the sum would turn negative, hence the floor at zero.
    const double room = std::max(0.0, area.width() - dateWidth - 8 - 4 - kFootnote);
    const QString label = owner.elidedText(ownerText(), Qt::ElideRight, room);
    // Measured after the cut, because the label's box is placed backwards from the pencil and has
    // to fit the shortened text.
    const double labelWidth = owner.horizontalAdvance(label);
    const QColor tertiary = qColor(Color::Label::tertiary);
    const double pencilX = area.right() - kFootnote;
    uicomponents::drawSymbol(painter, QStringLiteral("pencil.and.scribble"),
                             QRectF(pencilX, area.center().y() - kFootnote / 2, kFootnote, kFootnote), tertiary);
    painter.setFont(ownerFont);
    painter.setPen(tertiary);
    painter.drawText(QRectF(pencilX - 4 - labelWidth, area.top(), labelWidth, area.height()),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, label);
}

QString DiaryEmotionStickerView::assetName(DiaryEmotion emotion) {
    switch (emotion) {
        case DiaryEmotion::love: return QStringLiteral("diary/emotions/love");
        case DiaryEmotion::shy: return QStringLiteral("diary/emotions/shy");
        case DiaryEmotion::wow: return QStringLiteral("diary/emotions/wow");
        case DiaryEmotion::cry: return QStringLiteral("diary/emotions/cry");
        case DiaryEmotion::rage: return QStringLiteral("diary/emotions/rage");
    }
    // Reached only by a value outside the enumerators. There is no default case, so a compiler can
    // warn when a new mood lacks its picture.
    return {};
}

DiaryEmotionStickerView::DiaryEmotionStickerView(DiaryEmotion emotion, QWidget* parent)
    : QWidget(parent), emotion_(emotion) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize DiaryEmotionStickerView::sizeHint() const { return imageAssetSize(assetName(emotion_)).toSize(); }

void DiaryEmotionStickerView::paint(QPainter& painter, DiaryEmotion emotion, QPointF centre) {
    const QString name = assetName(emotion);
    const QSizeF natural = imageAssetSize(name);
    // An empty size means there is no picture to place, so nothing is drawn.
    if (natural.isEmpty()) return;
    drawImageAssetIfPresent(painter, name,
                            QRectF(centre - QPointF(natural.width() / 2, natural.height() / 2), natural));
}

void DiaryEmotionStickerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, emotion_, QRectF(rect()).center());
}

DiaryEntryImage::DiaryEntryImage(std::string url, std::optional<DiaryEmotion> emotion, QWidget* parent)
    : CharacterMediaImage(
          std::move(url), ContentMode::fill,
          // 250 points a side at the screen's scale, whatever size the view is.
          [this](QSize) {
              // The pixel ratio is read when the processors are asked for, and the view's size is
              // ignored, so resizing the view does not by itself change the requested picture
              // size.
              const int side = diaryArtworkPixels(devicePixelRatioF());
              return std::vector<std::shared_ptr<const imagepipeline::ImageProcessor>>{
                  std::make_shared<imagepipeline::ResizeProcessor>(QSize(side, side))};
          },
          [](QPainter& painter, const QRectF& rect) { painter.fillRect(rect, qColor(Color::Background::smoke)); },
          parent),
      emotion_(emotion) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Works together with hasHeightForWidth(): a layout has to ask for the height again when the
    // width changes.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int DiaryEntryImage::viewHeight(int width) { return static_cast<int>(std::ceil(diaryArtworkGeometry(width).height)); }

int DiaryEntryImage::heightForWidth(int width) const {
    // Adds 36 above and 12 below to the view's own height: a geometry height of 200.4 rounds up to
    // 201 and makes a widget 249 high.
    return viewHeight(width) + kOverhang.top() + kOverhang.bottom();
}

QSize DiaryEntryImage::sizeHint() const {
    // Probes the geometry with a width far beyond a real one and takes the width it answers with
    // as the preferred one; the minimum below probes with zero in the same way.
    const DiaryArtworkGeometry largest = diaryArtworkGeometry(1e6);
    return {static_cast<int>(largest.width), heightForWidth(static_cast<int>(largest.width))};
}

QSize DiaryEntryImage::minimumSizeHint() const {
    const DiaryArtworkGeometry smallest = diaryArtworkGeometry(0);
    return {static_cast<int>(smallest.width), heightForWidth(0)};
}

void DiaryEntryImage::imageChanged() {
    if (onImageChanged_) onImageChanged_();
}

void DiaryEntryImage::paintEvent(QPaintEvent*) {
    using namespace diary_entry_views;
    const DiaryArtworkGeometry geometry = diaryArtworkGeometry(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centred in the view, turned about the centre; the turn takes no room.
    painter.translate(width() / 2.0, kOverhang.top() + geometry.height / 2);
    painter.rotate(kTilt);
    // The origin is now the photograph's centre, so everything below is placed symmetrically
    // around zero. For a side of 200 the square runs from -100 to 100 and the frame from -108 to
    // 108.
    const QRectF square(-geometry.square / 2, -geometry.square / 2, geometry.square, geometry.square);
    const QRectF box = square.adjusted(-8, -8, 8, 8);

    // The clip rounds the picture's corners and cuts off what a filling picture has beyond the
    // square. It must be undone before the frame, which lies outside the square.
    painter.save();
    QPainterPath rounded;
    rounded.addRoundedRect(square, 4, 4);
    painter.setClipPath(rounded);
    if (image() && !image()->isNull()) {
        painter.drawImage(placedPicture(QSizeF(image()->size()), square, ContentMode::fill), *image());
    } else {
        painter.fillRect(square, qColor(Color::Background::smoke));
    }
    painter.restore();

    painter.setPen(QPen(frameColor(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    // Each 12-point handle is centred on a corner of the frame, so it reaches 6 points beyond it.
    for (const QPointF corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
        painter.drawRect(QRectF(corner - QPointF(6, 6), QSizeF(12, 12)));
    }
    // Drawn while the painter is still turned, so the sticker leans with the photograph. With the
    // frame from -108 to 108 its centre is at (68, -108).
    if (emotion_) DiaryEmotionStickerView::paint(painter, *emotion_, QPointF(box.right() - 40, box.top()));
}

DiaryBirthdayView::DiaryBirthdayView(core::AnimationCharacter::Birthday birthday, QWidget* parent)
    : QWidget(parent), birthday_(std::move(birthday)), calendar_(characterdiary::DiaryCalendar::live()),
      now_(&diary_entry_views::systemNow) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The line's wording may change width or become empty, so the layout is told as well as the
// painter.
void DiaryBirthdayView::setCalendar(characterdiary::DiaryCalendar calendar) {
    calendar_ = std::move(calendar);
    updateGeometry();
    update();
}

// The function must be callable, since text() calls it without a test.
void DiaryBirthdayView::setNow(Now now) {
    now_ = std::move(now);
    updateGeometry();
    update();
}

QString DiaryBirthdayView::text() const {
    return QString::fromStdString(diaryBirthdayLine(birthday_, calendar_, now_()).text);
}

QSize DiaryBirthdayView::sizeHint() const {
    const QString line = text();
    // An empty line asks for no room at all, not even for the cake symbol; paintEvent applies the
    // same test.
    if (line.isEmpty()) return {0, 0};
    const QFontMetricsF metrics(diary_entry_views::footnote());
    return {static_cast<int>(std::ceil(12 + 4 + metrics.horizontalAdvance(line))),
            static_cast<int>(std::ceil(std::max(12.0, metrics.height())))};
}

void DiaryBirthdayView::paintEvent(QPaintEvent*) {
    const QString line = text();
    if (line.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = qColor(Color::Label::secondary);
    const QRectF area(rect());
    uicomponents::drawSymbol(painter, QStringLiteral("birthday.cake.fill"),
                             QRectF(area.left(), area.center().y() - 6, 12, 12), secondary);
    painter.setFont(diary_entry_views::footnote());
    painter.setPen(secondary);
    // The text starts at 16, the symbol's 12 plus the gap of 4 counted in sizeHint(), and is
    // shortened when the widget is narrower than the hint.
    const QRectF textArea(area.left() + 16, area.top(), std::max(0.0, area.width() - 16), area.height());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(diary_entry_views::footnote()).elidedText(line, Qt::ElideRight, textArea.width()));
}

QScrollArea* makeDiaryScrollArea(QWidget* parent) {
    // Owned by `parent`; with a null parent the caller owns it.
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    // Leaves the viewport unpainted, so what lies behind the scroller shows through.
    area->viewport()->setAutoFillBackground(false);
    // Tab goes from card to card (the area scrolls to each), not to the area itself.
    area->setFocusPolicy(Qt::NoFocus);
    return area;
}

}  // namespace lumora::ui
