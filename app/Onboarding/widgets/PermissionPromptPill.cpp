/*
 * Paints a pill of fixed size with an icon, two texts and one capsule button, and runs the
 * caller's action when the button is clicked. The constructor wraps the content widget in a glass
 * background that fills the pill, then puts the button on the content at the trailing edge. The
 * button's left edge is handed back to the content, which needs it at paint time to know where the
 * texts must end. buttonRect() finds the button again by its object name, so that name ties the
 * two together.
 */
#include "Onboarding/widgets/PermissionPromptPill.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::onboarding {

namespace permissionpromptpill {

// The capsule button: its text, inset 12 × 6, on a primary-label capsule.
class CapsuleButton final : public QAbstractButton {
public:
    CapsuleButton(core::LocalizedText title, QWidget* parent) : QAbstractButton(parent), title_(std::move(title)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    // Twice the inset is added in each direction: 24 = 2 × 12 across and 12 = 2 × 6 down.
    // paintEvent() draws with the same text() and font(), so the measured and the drawn text
    // agree.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return QSizeF(metrics.horizontalAdvance(text()) + 24, metrics.height() + 12).toSize();
    }
    // Hides QAbstractButton's text(), which is not virtual: a call through a QAbstractButton
    // pointer does not reach this one. font() below hides QWidget's in the same way.
    QString text() const { return QString::fromStdString(title_.resolved()); }
    QFont font() const { return uicomponents::systemFont(13, QFont::Medium); }

protected:
    // Clicks count only inside the capsule; the corners of the rectangle beyond the round ends do
    // not react.
    bool hitButton(const QPoint& pos) const override { return capsule().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(capsule(), ui::qColor(ui::Color::Label::primary));
        painter.setPen(ui::qColor(ui::Color::Background::base));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    // Half the height as radius makes the short sides half circles: a box 28 high gets a radius of
    // 14. Painting and hit testing share this path, so the clickable area matches the picture.
    QPainterPath capsule() const {
        QPainterPath path;
        const QRectF box = rect();
        path.addRoundedRect(box, box.height() / 2, box.height() / 2);
        return path;
    }
    core::LocalizedText title_;
};

// The icon and the two texts.
class PillContent final : public QWidget {
public:
    PillContent(core::LocalizedText title, core::LocalizedText subtitle, QWidget* parent)
        : QWidget(parent), title_(std::move(title)), subtitle_(std::move(subtitle)) {}
    // Where the button begins, in this widget's coordinates. At the initial 0 the texts get no
    // width.
    int buttonLeft = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Icon box 24 × 24 at the leading inset, centred vertically.
        const QRectF icon(24, (height() - 24) / 2.0, 24, 24);
        const QRectF mic(icon.right() - 18, icon.bottom() - 18, 18, 18);
        uicomponents::drawSymbol(painter, QStringLiteral("mic.fill"), mic, ui::qColor(ui::Color::Label::primary));
        // The badge overhangs the icon box by 3 to the right and 2 below: the box spans 24 to 48
        // across, the badge 39 to 51.
        const QRectF badge(icon.right() - 12 + 3, icon.bottom() - 12 + 2, 12, 12);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::qColor(ui::Color::Accent::red));
        painter.drawEllipse(badge);
        uicomponents::drawSymbol(painter, QStringLiteral("xmark"), badge.adjusted(3, 3, -3, -3), Qt::white);

        const QFont titleFont = uicomponents::systemFont(17, QFont::DemiBold);
        const QFont subtitleFont = uicomponents::systemFont(13, QFont::Normal);
        const QFontMetricsF titleMetrics(titleFont), subtitleMetrics(subtitleFont);
        const qreal textLeft = icon.right() + 16;
        // The texts end 16 before the button: with the button at 316 and textLeft at 64 they get
        // 316 - 16 - 64 = 236, and longer strings are elided. The lower bound keeps a wide button
        // from giving a negative width.
        const qreal textWidth = std::max<qreal>(0, buttonLeft - 16 - textLeft);
        const qreal total = titleMetrics.height() + 2 + subtitleMetrics.height();
        const qreal top = (height() - total) / 2;
        painter.setFont(titleFont);
        painter.setPen(ui::qColor(ui::Color::Label::primary));
        painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         titleMetrics.elidedText(QString::fromStdString(title_.resolved()), Qt::ElideRight, textWidth));
        painter.setFont(subtitleFont);
        painter.setPen(ui::qColor(ui::Color::Label::secondary));
        painter.drawText(QRectF(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         subtitleMetrics.elidedText(QString::fromStdString(subtitle_.resolved()), Qt::ElideRight, textWidth));
    }

private:
    core::LocalizedText title_;
    core::LocalizedText subtitle_;
};

}  // namespace permissionpromptpill

PermissionPromptPillView::PermissionPromptPillView(core::LocalizedText title, core::LocalizedText subtitle,
                                                   core::LocalizedText actionTitle, std::function<void()> action,
                                                   QWidget* parent)
    : QWidget(parent) {
    setFixedSize(pillWidth, pillHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* content = new permissionpromptpill::PillContent(std::move(title), std::move(subtitle), nullptr);
    auto* glass = ui::glassBackground(
        content,
        [](const QRectF& box) {
            QPainterPath path;
            path.addRoundedRect(box, 24, 24);
            return path;
        },
        this);
    // The pill's size is fixed, so glass and button are placed once here and no resize handler is
    // needed.
    glass->setGeometry(rect());
    auto* button = new permissionpromptpill::CapsuleButton(std::move(actionTitle), content);
    const QSize hint = button->sizeHint();
    button->setGeometry(pillWidth - 24 - hint.width(), (pillHeight - hint.height()) / 2, hint.width(), hint.height());
    // Must follow the button's setGeometry(), which gives x() its value.
    content->buttonLeft = button->x();
    button->setObjectName(QStringLiteral("permissionPromptAction"));
    // The connection owns the action and ends with the pill. With an empty action a click does
    // nothing.
    QObject::connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

QRect PermissionPromptPillView::buttonRect() const {
    // findChild() searches all levels, which is needed because the button's parent is the content,
    // not the pill.
    const auto* button = findChild<QAbstractButton*>(QStringLiteral("permissionPromptAction"));
    return button ? QRect(button->mapTo(this, QPoint(0, 0)), button->size()) : QRect();
}

}  // namespace lumora::onboarding
