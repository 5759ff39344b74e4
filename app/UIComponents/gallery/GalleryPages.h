#pragma once

// The kit gallery's pages: every component in its states, a page each. A
// component a test looks at carries an object name ("banner.standard"); the
// gallery writes each named widget's rectangle beside the page's picture.
// Later parts of the kit add their pages to galleryPages().

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace lumora::uicomponents::gallery {

struct GalleryPage {
    QString name;
    std::function<QWidget*()> build;
};

std::vector<GalleryPage> galleryPages();

// Names `widget` for the page's manifest and returns it.
template <typename W>
W* named(W* widget, const QString& name) {
    widget->setObjectName(name);
    widget->setProperty("galleryComponent", true);
    return widget;
}

}  // namespace lumora::uicomponents::gallery
