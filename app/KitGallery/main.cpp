// The kit gallery: every component of the UI kit in its states, a page each,
// on one opaque window. Never installed.
//
//   lumora-kit-gallery [--page NAME] [--grab FOLDER]
//
// --grab shows each page in turn and saves, from the X server, its picture
// (FOLDER/NAME.png) and the rectangles of its named components
// (FOLDER/NAME.txt: one "name x y width height" per line), then exits.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSaveFile>
#include <QScreen>
#include <QStackedWidget>
#include <QTextStream>
#include <QWindow>

#include <cstdio>

#include "ConcurrencyKit/Executor.h"
#include "MainLoop/QtMainExecutor.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "KitGallery/GalleryPages.h"

namespace {

using namespace lumora;
using uicomponents::gallery::GalleryPage;

void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Each file is written beside its place and renamed into it: the gallery's
// tests run side by side, each grabbing into the same folder while others read.
bool grabPage(QWidget* window, QWidget* page, const QString& name, const QString& folder) {
    const QPixmap picture = window->screen()->grabWindow(window->winId());
    QSaveFile image(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    if (!image.open(QIODevice::WriteOnly) || !picture.save(&image, "PNG") || !image.commit()) return false;
    QSaveFile manifest(folder + QLatin1Char('/') + name + QStringLiteral(".txt"));
    if (!manifest.open(QIODevice::WriteOnly)) return false;
    {
        QTextStream out(&manifest);
        for (QWidget* component : page->findChildren<QWidget*>()) {
            if (!component->property("galleryComponent").toBool() || !component->isVisible()) continue;
            const QRect rect(component->mapTo(window, QPoint(0, 0)), component->size());
            out << component->objectName() << ' ' << rect.x() << ' ' << rect.y() << ' ' << rect.width() << ' '
                << rect.height() << '\n';
        }
    }
    return manifest.commit();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    concurrencykit::setMainExecutor(platform::QtMainExecutor::make());
    QString only, grabFolder;
    const QStringList arguments = QApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--page") && i + 1 < arguments.size()) {
            only = arguments[++i];
        } else if (arguments[i] == QLatin1String("--grab") && i + 1 < arguments.size()) {
            grabFolder = arguments[++i];
        } else {
            std::fprintf(stderr, "usage: lumora-kit-gallery [--page NAME] [--grab FOLDER]\n");
            return 2;
        }
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Lumora kit gallery"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, ui::qColor(ui::Color::Background::deep));
    palette.setColor(QPalette::Base, ui::qColor(ui::Color::Background::base));
    palette.setColor(QPalette::Text, ui::qColor(ui::Color::Label::primary));
    palette.setColor(QPalette::WindowText, ui::qColor(ui::Color::Label::primary));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QListWidget;
    list->setFixedWidth(150);
    auto* stack = new QStackedWidget;
    layout->addWidget(list);
    layout->addWidget(stack, 1);
    std::vector<std::pair<QString, QWidget*>> pages;
    for (const GalleryPage& page : uicomponents::gallery::galleryPages()) {
        if (!only.isEmpty() && page.name != only) continue;
        QWidget* built = page.build();
        list->addItem(page.name);
        stack->addWidget(built);
        pages.emplace_back(page.name, built);
    }
    if (pages.empty()) {
        std::fprintf(stderr, "no page named %s\n", qPrintable(only));
        return 2;
    }
    QObject::connect(list, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
    list->setCurrentRow(0);
    window.resize(900, 640);
    window.show();

    if (grabFolder.isEmpty()) return QApplication::exec();

    if (!QDir().mkpath(grabFolder)) return 1;
    int failures = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        list->setCurrentRow(static_cast<int>(i));
        // Long enough for the window to be exposed and springs to rest.
        settle(i == 0 ? 1200 : 900);
        if (!grabPage(&window, pages[i].second, pages[i].first, grabFolder)) ++failures;
    }
    concurrencykit::setMainExecutor(nullptr);
    return failures == 0 ? 0 : 1;
}
