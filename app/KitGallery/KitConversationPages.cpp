// The gallery's pages of the conversation kit: status line, banners, loader
// and voice glow; message and chat input with a toast; avatars; the account
// deletion alert.

#include <QBuffer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <string>

#include "Core/Messages/MessageDraft.h"
#include "ImagePipeline/ImagePipeline.h"
#include "UI/Palette.h"
#include "UI/widgets/CharacterAvatar.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/KitModifiers.h"
#include "UI/widgets/MessageInput.h"
#include "UI/widgets/StatusViews.h"
#include "KitGallery/GalleryPages.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::uicomponents::gallery {
namespace kit_pages {

using ui::Color;
using ui::qColor;

using pages::caption;
using pages::page;

// Builds four gallery pages, each by a function that returns a new widget tree, and pairs them
// with names in a table at the end. The input views, toast and alert read and write their state
// through get and set functions, which the pages back with shared_ptr values captured in the
// lambdas, so the state outlives the function that built the page. To change a toast or alert from
// outside, a page writes the shared value first and then notifies the overlay. An event filter
// ties both overlays to the showing of their host panel. The names given to widgets are the keys
// by which the tests find their rectangles.
core::LocalizedText shown(const char* text) { return core::LocalizedText{"", nullptr, {std::string(text)}}; }

// A named panel of `size` filled with `fill`, for a view to sit on or over.
QWidget* filledPanel(const QString& name, QSize size, const ui::Rgba& fill) {
    // The panel is returned without a parent; the layout it is added to gives it one, and with it
    // an owner.
    auto* panel = named(new QWidget, name);
    panel->setFixedSize(size);
    // A plain QWidget inside another does not paint its own Window colour unless this is set, so
    // without it the palette change below would not show.
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, qColor(fill));
    panel->setPalette(palette);
    return panel;
}

// Runs `show` each time the watched widget is shown and `hide` (if any) when it is hidden.
class OnShowAndHide : public QObject {
public:
    // Constructing the filter does not start it: the caller must still pass it to
    // installEventFilter. Both callers make the watched host its parent, so the filter lives
    // exactly as long as the host does.
    OnShowAndHide(QObject* parent, std::function<void()> show, std::function<void()> hide = {})
        : QObject(parent), show_(std::move(show)), hide_(std::move(hide)) {}

protected:
    // Returning false lets the event go on to the widget, so the filter only observes. A child
    // receives Show and Hide when its page is shown or hidden, which is why watching the host is
    // enough.
    bool eventFilter(QObject*, QEvent* event) override {
        // show_ is called unchecked, so it must not be empty: an empty std::function throws when
        // called. hide_ may be left out and is tested first.
        if (event->type() == QEvent::Show) show_();
        if (event->type() == QEvent::Hide && hide_) hide_();
        return false;
    }

private:
    std::function<void()> show_;
    std::function<void()> hide_;
};

QWidget* statusPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Status line: the two-arc loader beside its text")));
        auto* line = new QHBoxLayout;
        line->addWidget(named(new ui::ConnectionStatusView("Reconnecting…", Qt::white), QStringLiteral("status.line")));
        line->addWidget(named(new ui::ConnectionStatusView("", qColor(Color::Accent::lime)), QStringLiteral("status.empty")));
        auto* big = named(new ui::InsiderLoaderView(qColor(Color::Accent::lime), 0.125, 3.125), QStringLiteral("loader.large"));
        big->setFixedSize(64, 40);
        line->addWidget(big);
        line->addStretch(1);
        // The row's widgets were added before the row had a place in the page; they get their
        // parent widget through this call.
        layout->addLayout(line);
        layout->addWidget(caption(QStringLiteral("Connection failed: standard, then compact (440 px)")));
        auto* standard = named(new ui::ConnectionFailedBanner(ui::ConnectionFailedBanner::Presentation::standard, [] {}),
                               QStringLiteral("banner.failed.standard"));
        standard->setFixedWidth(560);
        layout->addWidget(standard);
        auto* compact = named(new ui::ConnectionFailedBanner(ui::ConnectionFailedBanner::Presentation::compact, [] {}),
                              QStringLiteral("banner.failed.compact"));
        // The test looks for the white pill in the last 100 px of this width, so a change here
        // moves the area it samples.
        compact->setFixedWidth(440);
        layout->addWidget(compact);
        layout->addWidget(caption(QStringLiteral("Microphone unavailable")));
        auto* microphone = named(new ui::MicrophoneUnavailableBanner, QStringLiteral("banner.microphone"));
        microphone->setFixedWidth(560);
        layout->addWidget(microphone);
        layout->addWidget(caption(QStringLiteral("Voice glow at a steady level, and the watermark logo")));
        auto* glowLine = new QHBoxLayout;
        auto* panel = filledPanel(QStringLiteral("voice.glow"), QSize(280, 120), Color::Background::raised);
        // The source returns the same level on each reading, so the glow holds still for the grab.
        // The effect is put on the panel itself, and the test compares that panel's left edge with
        // its centre.
        ui::voiceActivityEffect(panel, core::VoiceActivity{[] { return 0.6F; }});
        glowLine->addWidget(panel);
        auto* logo = named(new ui::ScreenshotWatermarkLogo, QStringLiteral("logo"));
        logo->setFixedSize(120, 60);
        glowLine->addWidget(logo);
        glowLine->addStretch(1);
        layout->addLayout(glowLine);
    });
}

QWidget* inputPage() {
    // This local hides the page() helper used by the other pages, so the helper cannot be called
    // by its plain name in this function.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(caption(QStringLiteral("Message box: empty, one line, five lines (scrolls after four)")));
    auto boxWith = [](const char* text, const QString& name) {
        // Text and height are created per call, so the three boxes do not share state. The
        // closures below hold them after this lambda returns.
        auto value = std::make_shared<std::string>(text);
        auto height = std::make_shared<double>(0);
        ui::MessageInputView::Configuration configuration;
        configuration.text = {[value] { return *value; }, [value](std::string next) { *value = std::move(next); }};
        configuration.placeholder = shown("Message Ivy…");
        configuration.height = {[height] { return *height; }, [height](double next) { *height = next; }};
        configuration.sendAction = [] {};
        configuration.userTypingToggled = [](bool) {};
        auto* box = named(new ui::MessageInputView(std::move(configuration)), name);
        // Only the width is fixed. The height is left to the view, because the test checks how it
        // follows the text.
        box->setFixedWidth(420);
        return box;
    };
    layout->addWidget(boxWith("", QStringLiteral("input.empty")));
    layout->addWidget(boxWith("Shall we go for a walk later?", QStringLiteral("input.line")));
    // The test expects 44 px for one line and 116 px here. With four of the five lines visible,
    // that is 44 + 3 * 24, so each added line takes 24 px.
    layout->addWidget(boxWith("one\ntwo\nthree\nfour\nfive", QStringLiteral("input.five")));
    layout->addWidget(caption(QStringLiteral("Chat input with a draft")));
    auto draft = std::make_shared<core::MessageDraft>("ivy", "Tell me about your day");
    auto height = std::make_shared<double>(0);
    auto focused = std::make_shared<bool>(true);
    auto* chat = named(new ui::ChatInputView(shown("Message Ivy…"), draft,
                                             {[height] { return *height; }, [height](double next) { *height = next; }},
                                             {[focused] { return *focused; }, [focused](bool next) { *focused = next; }},
                                             [](std::string) {}, [](bool) {}),
                       QStringLiteral("input.chat"));
    chat->setFixedWidth(420);
    layout->addWidget(chat);
    // At 150 px high, the host leaves 90 px above the toast's lower edge, and the test compares
    // the bubble with the bare strip beneath it.
    auto* host = filledPanel(QStringLiteral("toast.host"), QSize(420, 150), Color::Background::elevated);
    // The optional starts empty, so there is no message until the host is first shown.
    auto message = std::make_shared<std::optional<std::string>>();
    auto* overlay =
        ui::toast(host, {[message] { return *message; }, [message](std::optional<std::string> next) { *message = std::move(next); }});
    // A toast lasts 2.3 s: it is shown each time the page is.
    host->installEventFilter(new OnShowAndHide(host, [message, overlay] {
        *message = "Copied to the clipboard";
        // The call carries no value, so the message must already be written when it is made.
        // Writing it on each show also restores a message that the setter has cleared since.
        overlay->messageChanged();
    }));
    layout->addWidget(caption(QStringLiteral("A toast over its host (lower edge 60 px up)")));
    layout->addWidget(host);
    layout->addStretch(1);
    return page;
}

// Serves painted pictures for the gallery's avatars, without a network.
class PaintedLoader final : public imagepipeline::ImageDataLoader {
public:
    // The address is taken by value, so the coroutine keeps its own copy however late its body
    // runs.
    concurrencykit::Task<std::vector<std::uint8_t>> load(std::string url) override {
        // The address only selects a picture: "tall" gives 240 x 320, anything else 300 x 300. The
        // scheme is not looked at, so the ftp address would get a square picture if it came this
        // far; its placeholder shows that it is refused earlier.
        const bool tall = url.find("tall") != std::string::npos;
        QImage image(tall ? 240 : 300, tall ? 320 : 300, QImage::Format_RGB32);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 0, image.height());
        // The test tells a loaded square picture by red exceeding blue by more than 40. These
        // stops keep that margin from top (224 - 95 = 129) to bottom (129 - 51 = 78); the tall
        // picture is bluer than it is red.
        gradient.setColorAt(0, tall ? QColor(0x6a, 0x4c, 0xc9) : QColor(0xe0, 0x7a, 0x5f));
        gradient.setColorAt(1, tall ? QColor(0x2b, 0x1d, 0x5e) : QColor(0x81, 0x2f, 0x33));
        painter.fillRect(image.rect(), gradient);
        painter.setBrush(QColor(255, 224, 189));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(image.width() / 2.0, image.height() * 0.42), image.width() * 0.22, image.width() * 0.24);
        // Centred just below the picture, so only the upper part shows. Its top lies at 1.02 -
        // 0.36 = 0.66 of the height, exactly where the ellipse above ends (0.42 + 0.24).
        painter.drawEllipse(QPointF(image.width() / 2.0, image.height() * 1.02), image.width() * 0.42, image.height() * 0.36);
        painter.end();
        QByteArray bytes;
        // The buffer writes into bytes, which is declared first and so outlives it.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        co_return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
};

QWidget* avatarsPage() {
    // Built on the first call and shared by later ones. Being static, it can be used in the lambda
    // below without a capture.
    static const auto pipeline = [] {
        imagepipeline::ImagePipeline::Configuration configuration;
        configuration.loader = std::make_shared<PaintedLoader>();
        return imagepipeline::ImagePipeline::make(configuration);
    }();
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Avatars: 36 x 36, 36 x 48 (the picture fills, the circle clips), 80 x 80")));
        auto* line = new QHBoxLayout;
        line->setSpacing(20);
        const std::vector<std::tuple<std::optional<std::string>, QSize, QString>> avatars = {
            {"http://gallery.invalid/tall.png", {36, 36}, QStringLiteral("avatar.36")},
            {"http://gallery.invalid/tall.png", {36, 48}, QStringLiteral("avatar.36x48")},
            {"http://gallery.invalid/square.png", {80, 80}, QStringLiteral("avatar.80")},
            {std::nullopt, {80, 80}, QStringLiteral("avatar.none")},
            {"ftp://gallery.invalid/refused.png", {80, 80}, QStringLiteral("avatar.failed")},
        };
        for (const auto& [url, size, name] : avatars) {
            auto* avatar = named(new ui::CharacterAvatar(url), name);
            avatar->setPipeline(pipeline);
            avatar->setFixedSize(size);
            // Top alignment lines up avatars of 36, 48 and 80 px by their upper edges instead of
            // their centres.
            line->addWidget(avatar, 0, Qt::AlignTop);
        }
        line->addStretch(1);
        layout->addLayout(line);
        layout->addWidget(caption(QStringLiteral("The last two: no address, and an address that is not http: the placeholder")));
    });
}

// The account deletion alert over its host: open while the page shows (a
// grab then has it), closed when the page hides; the button opens it again.
QWidget* alertPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Account deletion alert: cancel, and the destructive confirm")));
        auto* host = filledPanel(QStringLiteral("alert.host"), QSize(560, 360), Color::Background::raised);
        auto* open = new QPushButton(QStringLiteral("Delete account…"), host);
        // The button has no layout, so this places it in the host's own coordinates. The test
        // searches for the alert from 80 px down, so the button must stay above that.
        open->move(24, 24);
        auto presented = std::make_shared<bool>(false);
        auto* alert = ui::accountDeletionAlert(host, {[presented] { return *presented; }, [presented](bool next) { *presented = next; }},
                                               [] {});
        // The one way this page opens or closes the alert: the flag is set before the
        // notification, which carries no value itself.
        auto present = [presented, alert](bool shown) {
            *presented = shown;
            alert->presentedChanged();
        };
        // With host as the context object, the connection ends when the host is destroyed.
        QObject::connect(open, &QPushButton::clicked, host, [present] { present(true); });
        host->installEventFilter(new OnShowAndHide(host, [present] { present(true); }, [present] { present(false); }));
        layout->addWidget(host);
    });
}

}  // namespace kit_pages

// The functions are stored, not called, so no widget is made here. The tests open the grabbed
// picture and manifest by these names, so a rename must be made there too.
std::vector<GalleryPage> conversationKitPages() {
    return {
        {QStringLiteral("status"), kit_pages::statusPage},
        {QStringLiteral("input"), kit_pages::inputPage},
        {QStringLiteral("avatars"), kit_pages::avatarsPage},
        {QStringLiteral("alert"), kit_pages::alertPage},
    };
}

}  // namespace lumora::uicomponents::gallery
