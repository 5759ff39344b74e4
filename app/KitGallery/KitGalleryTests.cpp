#include <QColor>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QTextStream>

#include <gtest/gtest.h>

#include <tuple>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include <map>
#include <string>
#include <vector>

#include "UIComponents/Symbols.h"
#include "tests/peers/xserver/XvfbServer.h"

extern char** environ;

namespace {

// The gallery's pages as it grabbed them from the X server: the picture and
// the rectangles of the named components. Judged by regions (mean colours,
// bounds of what differs from the window's background), never exact pixels.
struct Page {
    QImage picture;
    std::map<std::string, QRect> components;
    QRect operator[](const std::string& name) const {
        const auto found = components.find(name);
        return found == components.end() ? QRect() : found->second;
    }
};

const QColor windowBackground(0x0C, 0x09, 0x0F);

class KitGalleryTest : public ::testing::Test {
protected:
    // ctest runs every case in a process of its own: the gallery (half a
    // minute of pages) runs once per build of it, and the other cases read
    // what that run grabbed. The stamp names the binary it came from and how
    // that run ended; a rebuilt gallery grabs again.
    static void SetUpTestSuite() {
        const std::string folder = KIT_GALLERY_OUTPUT;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        ASSERT_FALSE(error) << folder << ": " << error.message();
        const int lock = ::open((folder + "/.grab.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        const std::string binary = binaryIdentity();
        const std::string stampPath = folder + "/.grab.stamp";
        std::string stampedBinary;
        int stampedStatus = -1;
        if (std::ifstream stamp(stampPath); stamp >> stampedBinary >> stampedStatus && stampedBinary == binary) {
            exitStatus = stampedStatus;
        } else {
            exitStatus = runGallery(folder);
            std::ofstream(stampPath, std::ios::trunc) << binary << ' ' << exitStatus << '\n';
        }
        ::close(lock);
    }

    static std::string binaryIdentity() {
        struct stat info {};
        if (::stat(KIT_GALLERY_PATH, &info) != 0) return "missing";
        return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" + std::to_string(info.st_size);
    }

    static int runGallery(const std::string& folder) {
        const std::string display = lumora::peers::XvfbServer::shared().display();
        std::vector<std::string> variables = {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                                              std::string("FONTCONFIG_FILE=") + KIT_FONTCONFIG};
        for (char** at = environ; *at != nullptr; ++at) {
            const std::string entry(*at);
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("FONTCONFIG_FILE=", 0) != 0) {
                variables.push_back(entry);
            }
        }
        std::vector<char*> envp;
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string path = KIT_GALLERY_PATH, grab = "--grab", output = folder;
        char* argv[] = {path.data(), grab.data(), output.data(), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
        int status = 0;
        if (waitpid(child, &status, 0) != child) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static Page page(const std::string& name) {
        Page page;
        const QString base = QString::fromStdString(std::string(KIT_GALLERY_OUTPUT) + "/" + name);
        page.picture = QImage(base + ".png").convertToFormat(QImage::Format_RGB32);
        QFile manifest(base + ".txt");
        if (manifest.open(QIODevice::ReadOnly)) {
            QTextStream in(&manifest);
            QString component;
            int x = 0, y = 0, width = 0, height = 0;
            while (!in.atEnd()) {
                in >> component >> x >> y >> width >> height;
                if (!component.isEmpty()) page.components[component.toStdString()] = QRect(x, y, width, height);
                component.clear();
            }
        }
        return page;
    }

    static QColor mean(const QImage& image, const QRect& region) {
        double r = 0, g = 0, b = 0;
        int count = 0;
        const QRect clipped = region & image.rect();
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            for (int x = clipped.left(); x <= clipped.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                r += qRed(pixel);
                g += qGreen(pixel);
                b += qBlue(pixel);
                ++count;
            }
        }
        if (count == 0) return {};
        return QColor(qRound(r / count), qRound(g / count), qRound(b / count));
    }

    // The bounds of the pixels in `region` that differ from the window's background.
    static QRect drawn(const QImage& image, const QRect& region, int threshold = 12) {
        QRect bounds;
        const QRect clipped = region & image.rect();
        for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
            for (int x = clipped.left(); x <= clipped.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                const int difference = std::abs(qRed(pixel) - windowBackground.red()) + std::abs(qGreen(pixel) - windowBackground.green()) +
                                       std::abs(qBlue(pixel) - windowBackground.blue());
                if (difference > threshold) bounds |= QRect(x, y, 1, 1);
            }
        }
        return bounds;
    }

    static inline int exitStatus = -1;
};

TEST_F(KitGalleryTest, EveryPageIsGrabbed) {
    EXPECT_EQ(exitStatus, 0);
    for (const char* name : {"symbols", "palette", "typography", "buttons", "banners", "backgrounds", "images", "layers"}) {
        const Page shown = page(name);
        // One window: every page at its size (at least the size asked for).
        EXPECT_EQ(shown.picture.size(), page("symbols").picture.size()) << name;
        EXPECT_GE(shown.picture.width(), 900) << name;
        EXPECT_GE(shown.picture.height(), 640) << name;
        EXPECT_FALSE(shown.components.empty()) << name;
    }
}

TEST_F(KitGalleryTest, SymbolsAndImagesDrawInTheirBoxes) {
    const Page symbols = page("symbols");
    int checked = 0;
    for (const auto& [name, rect] : symbols.components) {
        if (name.rfind("symbol.", 0) != 0 || name == "symbol.missing") continue;
        const QRect ink = drawn(symbols.picture, rect);
        EXPECT_FALSE(ink.isEmpty()) << name;
        EXPECT_TRUE(rect.adjusted(7, 7, -7, -7).contains(ink)) << name;  // the 24 px square
        EXPECT_GT(ink.width() * ink.height(), 60) << name;
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(lumora::uicomponents::symbolNames().size()));  // every symbol of the set
    // A name without a drawing: an empty box.
    const QRect missing = symbols["symbol.missing"];
    EXPECT_EQ(drawn(symbols.picture, missing), QRect(missing.topLeft() + QPoint(8, 8), QSize(24, 24)));
    EXPECT_TRUE(drawn(symbols.picture, QRect(missing.center() - QPoint(4, 4), QSize(8, 8))).isEmpty());

    const Page images = page("images");
    const QColor smoke(0x2E, 0x28, 0x2A);
    int shown = 0;
    for (const auto& [name, rect] : images.components) {
        if (name.rfind("image.", 0) != 0) continue;
        const QColor inner = mean(images.picture, rect.adjusted(8, 8, -8, -8));
        EXPECT_NE(inner, smoke) << name;
        ++shown;
    }
    EXPECT_EQ(shown, 33);  // every image of the UI module (ui::imageAssetNames())
    // The blur spreads a picture's edges: each step softer than the last.
    int previous = 0;
    for (int step = 0; step < 4; ++step) {
        const QRect rect = images["blur." + std::to_string(step)];
        const int spread = drawn(images.picture, rect, 30).width();
        EXPECT_GE(spread, previous) << step;
        previous = spread;
    }
}

TEST_F(KitGalleryTest, PaletteAndMaterials) {
    const Page shown = page("palette");
    const QColor violet = mean(shown.picture, shown["palette.accent.0"].adjusted(10, 8, -10, -8));
    EXPECT_NEAR(violet.red(), 0x42, 3);
    EXPECT_NEAR(violet.green(), 0x23, 3);
    EXPECT_NEAR(violet.blue(), 0xF7, 3);
    // Materials darken the stripes behind them, thicker ones more.
    int last = 255;
    for (int i = 0; i < 3; ++i) {
        const QRect rect = shown["material." + std::to_string(i)];
        const int lightness = mean(shown.picture, rect.adjusted(20, 20, -20, -20)).lightness();
        EXPECT_LT(lightness, last);
        last = lightness;
    }
}

TEST_F(KitGalleryTest, ButtonsInTheirStates) {
    const Page shown = page("buttons");
    const QRect close = shown["close"];
    EXPECT_EQ(close.size(), QSize(28, 28));
    EXPECT_TRUE(drawn(shown.picture, QRect(close.topLeft(), QSize(3, 3))).isEmpty());  // the disc's corner
    EXPECT_GT(mean(shown.picture, QRect(close.center() - QPoint(1, 1), QSize(2, 2))).lightness(), 160);
    const QColor tinted = mean(shown.picture, shown["blur.tinted"].adjusted(10, 4, -10, -20));
    EXPECT_GT(tinted.red(), 2 * tinted.blue());
    EXPECT_LT(mean(shown.picture, shown["blur.pressed"]).lightness(), mean(shown.picture, shown["blur.plain"]).lightness() + 1);
    const QRect rest = shown["rotate.rest"], turned = shown["rotate.turned"];
    EXPECT_EQ(rest.size(), QSize(38, 38));
    EXPECT_NE(shown.picture.copy(rest), shown.picture.copy(turned));
    const QColor pill = mean(shown.picture, shown["action"].adjusted(4, 2, -4, -30));
    EXPECT_GT(pill.lightness(), 220);
}

TEST_F(KitGalleryTest, BannersKeepTheirHeightsAndCorners) {
    const Page shown = page("banners");
    EXPECT_EQ(shown["banner.standard"].height(), 68);
    EXPECT_EQ(shown["banner.compact"].height(), 60);
    EXPECT_EQ(shown["banner.localized"].height(), 60);
    EXPECT_GT(shown["banner.long"].height(), 68);
    EXPECT_LE(shown["banner.long"].height(), 114);
    for (const char* name : {"banner.standard", "banner.compact", "banner.long"}) {
        const QRect rect = shown[name];
        // Drawn across the whole strip, with the corners cut round.
        EXPECT_EQ(drawn(shown.picture, rect, 6).height(), rect.height()) << name;
        EXPECT_TRUE(drawn(shown.picture, QRect(rect.topLeft(), QSize(5, 5)), 6).isEmpty()) << name;
        EXPECT_FALSE(drawn(shown.picture, QRect(rect.topLeft() + QPoint(40, 0), QSize(5, 5)), 6).isEmpty()) << name;
    }
    // Text is drawn in the headline's place.
    const QRect standard = shown["banner.standard"];
    EXPECT_FALSE(drawn(shown.picture, QRect(standard.left() + 24, standard.top() + 24, 80, 20), 100).isEmpty());
    EXPECT_NE(shown.picture.copy(shown["theme.on"]), shown.picture.copy(shown["theme.off"]));
    // The seasonal banner: 76 large, 44 compact, dark, with a white title after the bats slot.
    for (const auto& [name, height, titleLeft] : {std::tuple{"theme.nudge.on", 76, 68}, std::tuple{"theme.on", 44, 46}}) {
        const QRect theme = shown[name];
        EXPECT_EQ(theme.height(), height) << name;
        EXPECT_EQ(theme.width(), 386) << name;
        EXPECT_LT(mean(shown.picture, theme.adjusted(theme.width() / 2, 2, -theme.width() / 3, -2)).lightness(), 110) << name;
        EXPECT_FALSE(drawn(shown.picture, QRect(theme.left() + titleLeft, theme.top() + 4, 60, height - 8), 200).isEmpty())
            << name;
    }
}

TEST_F(KitGalleryTest, GlowAndGlass) {
    const Page shown = page("backgrounds");
    const QRect glow = shown["glow"];
    ASSERT_FALSE(glow.isEmpty());
    // Warm at the bottom right, blue at the right edge, dark in the middle.
    const QColor warm = mean(shown.picture, QRect(glow.left() + int(glow.width() * 0.8), glow.bottom() - 20, 40, 20));
    EXPECT_GT(warm.red(), warm.blue());
    const QColor edge = mean(shown.picture, QRect(glow.right() - 10, glow.top() + glow.height() / 3, 10, 60));
    EXPECT_GT(edge.blue(), edge.red());
    // Glass over the glow: lighter than the glow around it, with a rounded corner.
    const QRect glass = shown["glass.rounded"];
    EXPECT_GT(mean(shown.picture, glass.adjusted(30, 10, -30, -10)).lightness(),
              mean(shown.picture, QRect(glass.left() - 30, glass.top() + 20, 20, 60)).lightness());
    const QColor corner = mean(shown.picture, QRect(glass.topLeft() + QPoint(1, 1), QSize(2, 2)));
    const QColor inside = mean(shown.picture, QRect(glass.topLeft() + QPoint(30, 30), QSize(2, 2)));
    EXPECT_NE(corner, inside);
}

TEST_F(KitGalleryTest, ConversationKitPages) {
    const Page status = page("status");
    // The compact banner's pill: white, to the right of its texts.
    const QRect compact = status["banner.failed.compact"];
    ASSERT_FALSE(compact.isEmpty());
    const QRect pill = drawn(status.picture, QRect(compact.right() - 100, compact.top(), 100, compact.height()), 200);
    EXPECT_GT(pill.width(), 30);
    EXPECT_FALSE(drawn(status.picture, status["status.line"]).isEmpty());
    // The voice glow lights the panel's edge and leaves its middle dark.
    const QRect glow = status["voice.glow"];
    EXPECT_GT(mean(status.picture, QRect(glow.left() + 2, glow.top() + 20, 6, 60)).lightness(),
              mean(status.picture, QRect(glow.center() - QPoint(10, 10), QSize(20, 20))).lightness());

    const Page input = page("input");
    EXPECT_EQ(input["input.empty"].height(), 44);
    EXPECT_EQ(input["input.line"].height(), 44);
    EXPECT_EQ(input["input.five"].height(), 116);
    // The toast's bubble: dark over the lighter host, its lower edge 60 px above the host's.
    const QRect host = input["toast.host"];
    ASSERT_FALSE(host.isEmpty());
    const QColor bubble = mean(input.picture, QRect(host.center().x() - 10, host.bottom() - 60 - 12, 20, 6));
    const QColor below = mean(input.picture, QRect(host.center().x() - 10, host.bottom() - 40, 20, 10));
    EXPECT_LT(bubble.lightness(), below.lightness());

    const Page avatars = page("avatars");
    // A loaded avatar is coloured; the placeholder is the faint fill; outside the circle the page shows.
    const QRect loaded = avatars["avatar.80"];
    const QColor picture = mean(avatars.picture, QRect(loaded.left() + 10, loaded.top() + 20, 6, 6));
    EXPECT_GT(picture.red(), picture.blue() + 40);
    const QRect none = avatars["avatar.none"];
    const QColor placeholder = mean(avatars.picture, QRect(none.left() + 12, none.center().y(), 6, 6));
    EXPECT_GT(placeholder.lightness(), windowBackground.lightness() + 10);
    EXPECT_LT(placeholder.lightness(), 90);
    EXPECT_TRUE(drawn(avatars.picture, QRect(none.topLeft(), QSize(4, 4))).isEmpty());
    EXPECT_EQ(mean(avatars.picture, QRect(avatars["avatar.failed"].left() + 12, avatars["avatar.failed"].center().y(), 6, 6)),
              placeholder);

    // The alert is open over its host while the page shows: a light box below the host's button.
    const Page alert = page("alert");
    const QRect alertHost = alert["alert.host"];
    ASSERT_FALSE(alertHost.isEmpty());
    const QRect box = drawn(alert.picture, alertHost.adjusted(0, 80, 0, 0), 600);
    EXPECT_GT(box.width(), 150);
    EXPECT_GT(box.height(), 80);
}

TEST_F(KitGalleryTest, MediaKitPages) {
    const Page media = page("media");
    // On: a white capsule; off: the darker material.
    EXPECT_GT(mean(media.picture, QRect(media["toggle.active"].topLeft() + QPoint(4, 18), QSize(4, 8))).lightness(), 200);
    EXPECT_LT(mean(media.picture, QRect(media["toggle.inactive"].topLeft() + QPoint(4, 18), QSize(4, 8))).lightness(), 120);
    // A failed toggle's symbol is red.
    const QRect failedSymbol = drawn(media.picture, media["toggle.failed"].adjusted(10, 10, -10, -10), 120);
    ASSERT_FALSE(failedSymbol.isEmpty());
    const QColor red = mean(media.picture, QRect(failedSymbol.center() - QPoint(1, 1), QSize(3, 3)));
    EXPECT_GT(red.red(), red.green() + 40);
    // The selected picker has a bright pill; the other has none.
    const QRect selected = media["picker.selected"];
    EXPECT_FALSE(drawn(media.picture, selected, 500).isEmpty());
    EXPECT_TRUE(drawn(media.picture, media["picker.none"], 500).isEmpty());

    const Page layout = page("layout");
    const QRect frame = layout["fold.frame"];
    const QRect column = drawn(layout.picture, frame, 20);
    EXPECT_NEAR(column.width(), std::min(500, frame.width()), 2);
    EXPECT_NEAR(column.center().x(), frame.center().x(), 2);
    const QRect space = layout["pip.space"], content = layout["pip.content"];
    // 320 × 180 scaled by min(1, 560 · 0.25 / 320, 300 · 0.25 / 180).
    EXPECT_EQ(content.size(), QSize(133, 75));
    EXPECT_EQ(content.bottomRight(), space.bottomRight());

    const Page camera = page("camera");
    const QRect placeholder = camera["camera.placeholder"];
    EXPECT_GT(mean(camera.picture, QRect(placeholder.topLeft(), QSize(4, 4))).lightness(),
              mean(camera.picture, QRect(placeholder.bottomRight() - QPoint(4, 4), QSize(4, 4))).lightness());
    const QColor live = mean(camera.picture, QRect(camera["camera.frame"].topLeft() + QPoint(4, 4), QSize(4, 4)));
    EXPECT_GT(live.blue(), live.red());
    const QRect cutout = camera["cutout"];
    // Dimmed outside the region, bright inside it.
    EXPECT_LT(mean(camera.picture, QRect(cutout.topLeft() + QPoint(10, 10), QSize(6, 6))).lightness(),
              mean(camera.picture, QRect(cutout.topLeft() + QPoint(120, 60), QSize(6, 6))).lightness());

    const Page bubbles = page("bubbles");
    const QRect bubble = drawn(bubbles.picture, bubbles["bubble.bottom"], 300);
    ASSERT_FALSE(bubble.isEmpty());
    // Cream beside the text, at the bubble's middle height.
    EXPECT_GT(mean(bubbles.picture, QRect(bubble.left() + 8, bubble.top() + 8, 4, 4)).lightness(), 200);
    const QRect vignette = bubbles["vignette"];
    EXPECT_LT(mean(bubbles.picture, QRect(vignette.topLeft(), QSize(6, 6))).lightness(),
              mean(bubbles.picture, QRect(vignette.topLeft() + QPoint(6, 6), QSize(6, 6))).lightness() + 1);

    const Page video = page("video");
    // The clip's colour bars fill both views edge to edge.
    for (const char* name : {"video.square", "video.wide"}) {
        const QRect shown = video[name];
        ASSERT_FALSE(shown.isEmpty()) << name;
        EXPECT_EQ(drawn(video.picture, shown, 30), shown) << name;
    }

    const Page composer = page("composer");
    for (const char* name : {"composer.empty", "composer.send", "composer.preparing", "composer.listening", "composer.noaudio"}) {
        EXPECT_EQ(composer[name].size(), QSize(440, 48)) << name;
    }
    // The send capsule is white; preparing, it is half as bright.
    const auto trailing = [&](const char* name) {
        const QRect chip = composer[name];
        return mean(composer.picture, QRect(chip.right() - 8 - 30, chip.top() + 12, 4, 4)).lightness();
    };
    EXPECT_GT(trailing("composer.send"), 200);
    EXPECT_LT(trailing("composer.preparing"), trailing("composer.send") - 40);
    // Both rings draw their arc.
    for (const char* name : {"loading.third", "loading.spinner"}) {
        EXPECT_FALSE(drawn(composer.picture, composer[name], 200).isEmpty()) << name;
    }
}

TEST_F(KitGalleryTest, PanelKitPages) {
    const Page chips = page("chips");
    // One-character chips are 28 × 20, three apart; words widen theirs.
    EXPECT_EQ(chips["chips.glyphs"].size(), QSize(4 * 28 + 3 * 3, 20));
    EXPECT_EQ(chips["chips.space"].size(), QSize(2 * 28 + 3, 20));
    EXPECT_GT(chips["chips.words"].width(), 3 * 28 + 2 * 3);
    // The space cap is drawn (its symbol) in the middle of its chip.
    const QRect space = chips["chips.space"];
    EXPECT_FALSE(drawn(chips.picture, QRect(space.left() + 31 + 8, space.top() + 5, 12, 10), 60).isEmpty());

    const Page tooltip = page("tooltip");
    const QRect label = tooltip["tooltip.short"];
    ASSERT_FALSE(label.isEmpty());
    const QColor fill = mean(tooltip.picture, QRect(label.left() + 2, label.top() + 2, 3, 3));
    EXPECT_NEAR(fill.red(), 28, 6);
    EXPECT_NEAR(fill.blue(), 38, 6);
    EXPECT_FALSE(drawn(tooltip.picture, label.adjusted(6, 4, -6, -4), 200).isEmpty());  // white text
    EXPECT_GT(tooltip["tooltip.long"].width(), label.width());

    const Page menu = page("sidemenu");
    const QRect list = menu["sidemenu.list"];
    EXPECT_EQ(list.height(), 12 + 3 * 36 + 12);
    EXPECT_FALSE(drawn(menu.picture, QRect(list.left() + 40, list.top() + 12, 120, 36), 120).isEmpty());
    // The disabled row's title is dimmer than an enabled one's.
    const QRect enabled(list.left() + 6 + 32, list.top() + 12 + 36 + 8, 80, 20);
    const QRect disabled(list.left() + 6 + 32, list.top() + 12 + 72 + 8, 80, 20);
    EXPECT_GT(mean(menu.picture, enabled).lightness(), mean(menu.picture, disabled).lightness());
}

TEST_F(KitGalleryTest, LayerPages) {
    const Page shown = page("layers");
    // Where the squares overlap: the upper one alone, then the sum of both.
    const auto overlap = [&](const char* name) {
        const QRect tree = shown[name];
        return mean(shown.picture, QRect(tree.topLeft() + QPoint(52, 36), QSize(16, 30)));
    };
    const QColor normal = overlap("layers.normal");
    EXPECT_NEAR(normal.red(), 26, 5);
    EXPECT_NEAR(normal.blue(), 204, 5);
    const QColor plus = overlap("layers.plus");
    EXPECT_NEAR(plus.red(), 230, 5);
    EXPECT_NEAR(plus.green(), 166, 5);
    EXPECT_NEAR(plus.blue(), 230, 5);
    EXPECT_NE(overlap("layers.overlay"), normal);
    EXPECT_NE(overlap("layers.overlay"), plus);
    // The turned bar stays inside the rounded bounds: the corners show the window.
    const QRect masked = shown["layers.masked"];
    EXPECT_TRUE(drawn(shown.picture, QRect(masked.topLeft(), QSize(4, 4)), 6).isEmpty());
    EXPECT_TRUE(drawn(shown.picture, QRect(masked.bottomRight() - QPoint(3, 3), QSize(4, 4)), 6).isEmpty());
    EXPECT_GT(mean(shown.picture, QRect(masked.center() - QPoint(2, 2), QSize(4, 4))).green(), 200);
    // The card's shadow falls below it.
    const QRect card = shown["layers.shadow"].adjusted(20, 16, 0, 0);
    EXPECT_LT(mean(shown.picture, QRect(card.left() + 30, card.top() + 50 + 3, 20, 3)).lightness(),
              mean(shown.picture, QRect(card.left() + 30, card.top() - 6, 20, 3)).lightness() - 20);

    // The glow's first frame: the first colour of its cycle near the pill's ends.
    const QRect glow = shown["glow.pill"];
    ASSERT_EQ(glow.size(), QSize(386, 76));
    const QColor end = mean(shown.picture, QRect(glow.left() + 10, glow.top() + 34, 4, 8));
    EXPECT_NEAR(end.red(), 21, 6);
    EXPECT_NEAR(end.green(), 18, 6);
    EXPECT_NEAR(end.blue(), 25, 6);
    EXPECT_GT(mean(shown.picture, QRect(glow.topLeft(), QSize(3, 3))).red(), 150);  // outside the clip
    // Below the banner the shadow darkens the panel; above it barely does.
    EXPECT_LT(mean(shown.picture, QRect(glow.center().x() - 20, glow.bottom() + 6, 40, 4)).lightness(),
              mean(shown.picture, QRect(glow.center().x() - 20, glow.top() - 8, 40, 4)).lightness() - 30);
    // Before its first update the shadow is square: dark right into its lower corner,
    // where the pill's shadow has rounded away.
    const QRect square = shown["shadow.square"];
    EXPECT_LT(mean(shown.picture, QRect(square.left() + 2, square.bottom() - 4, 3, 3)).lightness(),
              mean(shown.picture, QRect(glow.left() + 2, glow.bottom() - 4, 3, 3)).lightness() - 15);

    // The held bursts: more rays in flight at 0.3 s than at 0.1 s, some still at 0.5 s.
    const auto lit = [&](const char* name) {
        const QRect rays = shown[name] & shown.picture.rect();
        int count = 0;
        for (int y = rays.top(); y <= rays.bottom(); ++y) {
            for (int x = rays.left(); x <= rays.right(); ++x) count += qRed(shown.picture.pixel(x, y)) > 120 ? 1 : 0;
        }
        return count;
    };
    EXPECT_GT(lit("rays.0.1"), 40);
    EXPECT_GT(lit("rays.0.3"), lit("rays.0.1") + 200);
    EXPECT_GT(lit("rays.0.5"), 40);
}

TEST_F(KitGalleryTest, DiaryPage) {
    const Page diary = page("diary");
    const QRect streak = diary["diary.stats.streak"];
    const QRect plain = diary["diary.stats.plain"];
    ASSERT_FALSE(streak.isEmpty());
    EXPECT_GT(streak.height(), plain.height() - 1);
    EXPECT_FALSE(drawn(diary.picture, streak, 200).isEmpty());  // white figures
    const QRect hero = diary["diary.hero.love"];
    EXPECT_EQ(hero.size(), QSize(120, 120));
    // The hearts, red, in the canvas's upper right.
    const QColor heart = mean(diary.picture, QRect(hero.left() + qRound(185.0 * 120 / 240) - 2, hero.top() + qRound(66.5 * 120 / 240) - 2, 4, 4));
    EXPECT_GT(heart.red(), 150);
    EXPECT_LT(heart.green(), 110);
}

}  // namespace
