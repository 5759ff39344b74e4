/*
 * Builds the reading view as nested widgets: the outer view holds the close bar and a scroll area,
 * whose padded child holds the header above the title, picture and body. Everything is made once
 * in the constructors from the entry passed in, and no setter exists, so a changed entry needs a
 * new view. Qt's parent links own the widgets, and the member pointers only give access to them.
 * The copy menu carries its own copy of the entry and does not depend on the view's.
 */
#include "DiaryViews/widgets/DiaryEntryDetailView.h"

#include <algorithm>
#include <chrono>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Markup/AnimationPlayer.h"
#include "Markup/widgets/Markup.h"
#include "MarkupStyles/Theme.h"
#include "DiaryViews/DiaryWindowRules.h"
#include "UI/Strings.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/Typography.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {
namespace diary_entry_detail {

using characterdiary::DiaryEntry;
using namespace std::chrono_literals;

QString shown(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

markup::Animation drawIn() { return markup::Animation::easeInOut(350ms, 200ms); }

// Shared by the title and the body so that they differ only in font and draw in with the same
// animation.
markup::Markup* markupText(const markupparser::AttributedText& text, const QFont& font, QWidget* parent) {
    auto* view = new markup::Markup(text, drawIn(), markupstyles::Theme::builtInDefault(), parent);
    view->setBaseFont(font);
    view->setForeground(qColor(Color::Label::primary));
    return view;
}

// The bordered circular close button: a faint disc with a hairline ring and
// the cross, 28 points across.
class CloseButton final : public QAbstractButton {
public:
    // Takes no keyboard focus when clicked. The accessible name is its only wording, since the
    // cross is painted and the button has no text.
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleName(shown(Strings::characterDiaryClose()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half the pen's width: the ring's centre line runs from 0.5 to 27.5, so the
        // 1-point stroke fills 0 to 28 and is not cut off at the edges.
        const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = qColor(Color::Fill::subtle);
        // Pressing doubles the opacity, for instance from 0.1 to 0.2. The alpha must stay within 0
        // to 1, so the subtle fill may be at most half opaque.
        if (isDown()) fill.setAlphaF(fill.alphaF() * 2);
        painter.setBrush(fill);
        painter.setPen(QPen(qColor(Color::Fill::subtle), 1));
        painter.drawEllipse(disc);
        // 8 points of margin on each side of a 12-point cross make up the 28; change these
        // together with the fixed size.
        const QRectF square(QPointF(8, 8), QSizeF(12, 12));
        uicomponents::drawSymbol(painter, QStringLiteral("xmark"), square, qColor(Color::Label::primary));
    }
};

}  // namespace diary_entry_detail

namespace entry_detail = diary_entry_detail;
using characterdiary::DiaryEntry;

DiaryEntryBody::DiaryEntryBody(const DiaryEntry& entry, QWidget* parent) : QWidget(parent) {
    // Spacing by hand: the picture's widget reaches beyond the picture (its overhang).
    constexpr int kGap = 16;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title_ = entry_detail::markupText(entry.title, displayFont(24), this);
    layout->addWidget(title_);
    // The overhangs are subtracted so that the gaps are measured from the picture, not from its
    // larger widget. With a top overhang of 20 the spacer is 36 and the picture still sits 56
    // below the title. Below it, an overhang larger than the gap gives 0, never a negative spacer.
    // Without a picture image_ stays null.
    if (entry.imageURL) {
        // 40 points of padding above the picture itself.
        layout->addSpacing(kGap + 40 - DiaryEntryImage::kOverhang.top());
        image_ = new DiaryEntryImage(*entry.imageURL, entry.emotion, this);
        layout->addWidget(image_);
        layout->addSpacing(std::max(0, kGap - DiaryEntryImage::kOverhang.bottom()));
    } else {
        layout->addSpacing(kGap);
    }
    body_ = entry_detail::markupText(entry.body, uicomponents::systemFont(20), this);
    layout->addWidget(body_);
    layout->addSpacing(24);
    // Takes up any spare height, which keeps the texts and the picture together at the top.
    layout->addStretch(1);
}

DiaryEntryContent::DiaryEntryContent(const DiaryEntry& entry, std::string diaryName,
                                     DiaryEntryHeader::DateFormat dateFormat, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    header_ = new DiaryEntryHeader(entry.date, std::move(diaryName), std::move(dateFormat), this);
    body_ = new DiaryEntryBody(entry, this);
    layout->addWidget(header_);
    layout->addWidget(body_);
}

// The handler holds a copy of this object, so a temporary may be used to call it. Call it once per
// target: a second call adds a second connection and so a second menu per click.
void DiaryCopyMenu::apply(QWidget* target) const {
    target->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(target, &QWidget::customContextMenuRequested, target, [menu = *this, target](const QPoint& at) {
        QMenu* shown = menu.makeMenu(target);
        // popup returns at once, so the menu has to outlive this handler. It deletes itself on
        // closing; otherwise each click would leave one more child on the target.
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(target->mapToGlobal(at));
    });
}

QMenu* DiaryCopyMenu::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    QAction* copyAction =
        menu->addAction(uicomponents::symbolIcon(QStringLiteral("doc.on.doc"), menu->palette().color(QPalette::Text)),
                        entry_detail::shown(Strings::settingsFooterCopy()));
    // The action also works on its own copy, so the menu may outlive the object that made it.
    QObject::connect(copyAction, &QAction::triggered, menu, [copier = *this] { copier.copy(); });
    return menu;
}

void DiaryCopyMenu::copy() const {
    // One call replaces every type at once: a failed write never leaves the clipboard cleared.
    QGuiApplication::clipboard()->setText(QString::fromStdString(diaryEntryCopyText(entry_)));
}

// The entry and the action are moved into members first, so the body below must read entry_ and
// onClose_, not the parameters.
DiaryEntryDetailViewRegular::DiaryEntryDetailViewRegular(DiaryEntry entry, std::string diaryName,
                                                         std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), onClose_(std::move(onClose)) {
    // Texts inherit white, the markup views included.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, qColor(Color::Label::primary));
    colours.setColor(QPalette::Window, qColor(Color::Background::deep));
    setPalette(colours);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addStretch(1);
    closeButton_ = new entry_detail::CloseButton(this);
    QObject::connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        // An empty action makes the button do nothing. The action runs inside the button's signal
        // and is itself stored in this view, so an owner that removes the view should use
        // deleteLater.
        if (onClose_) onClose_();
    });
    bar->addWidget(closeButton_);
    layout->addLayout(bar);

    scrollArea_ = makeDiaryScrollArea(this);
    auto* padded = new QWidget;
    padded->setAutoFillBackground(false);
    auto* paddedLayout = new QVBoxLayout(padded);
    // Together with the outer 20 this sets the text 28 points in from the view's sides, while the
    // close button stays at 20.
    paddedLayout->setContentsMargins(8, 0, 8, 0);
    content_ = new DiaryEntryContent(entry_, std::move(diaryName), DiaryEntryHeader::standardDateFormat(), padded);
    paddedLayout->addWidget(content_);
    // The scroll area takes ownership here, which is why the padded widget was made without a
    // parent. Its layout is filled beforehand, as Qt requires for the content to show.
    scrollArea_->setWidget(padded);
    DiaryCopyMenu(entry_).apply(scrollArea_);
    layout->addWidget(scrollArea_, 1);
}

// Pixels outside the rounded path are left unpainted, so the corners stay transparent in a
// snapshot of the view.
void DiaryEntryDetailViewRegular::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath window;
    window.addRoundedRect(QRectF(rect()), kDiaryExpansionCornerRadius, kDiaryExpansionCornerRadius);
    painter.fillPath(window, qColor(Color::Background::deep));
}

}  // namespace lumora::ui
