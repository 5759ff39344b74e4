// Writes the application's icon as the freedesktop icon theme lays it out:
// <folder>/hicolor/<n>x<n>/apps/lumora.png for each size, and the drawing
// itself as hicolor/scalable/apps/lumora.svg. Run by the build.
//
//     lumora-icon-tree <folder>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

#include "LSResourcesMac/LSResourcesMac.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumora-icon-tree <folder>\n");
        return 2;
    }
    // Has to come before the application object, which picks its platform plugin when constructed;
    // offscreen needs no display on the build machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString root = QFile::decodeName(argv[1]) + QStringLiteral("/hicolor");
    for (const int pixels : lumora::lsresourcesmac::applicationIconSizes) {
        // Both %1 take the one argument: 48 gives "48x48/apps".
        const QString folder = root + QStringLiteral("/%1x%1/apps").arg(pixels);
        // mkpath also succeeds for a folder that exists, so the tool can run again over its own
        // output.
        if (!QDir().mkpath(folder) ||
            !lumora::lsresourcesmac::applicationIconImage(pixels).save(folder + QStringLiteral("/lumora.png"), "PNG")) {
            std::fprintf(stderr, "lumora-icon-tree: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    const QString scalable = root + QStringLiteral("/scalable/apps");
    // QFile::copy does not overwrite, so an earlier copy has to go first. On a first run there is
    // nothing to remove, and the result is ignored.
    QFile::remove(scalable + QStringLiteral("/lumora.svg"));
    if (!QDir().mkpath(scalable) ||
        !QFile::copy(QStringLiteral(":/LSResourcesMac/images/lumora-icon.svg"), scalable + QStringLiteral("/lumora.svg"))) {
        std::fprintf(stderr, "lumora-icon-tree: cannot write %s\n", qPrintable(scalable));
        return 1;
    }
    // The copy takes over the read-only permissions of the embedded resource; this makes it
    // writable for its owner.
    QFile::setPermissions(scalable + QStringLiteral("/lumora.svg"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return 0;
}
