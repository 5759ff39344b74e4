#pragma once

// The kit gallery's pages: every component in its states, a page each. A
// component a test looks at carries an object name ("banner.standard"); the
// gallery writes each named widget's rectangle beside the page's picture.
// Later parts of the kit add their pages to galleryPages().

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace lumora::uicomponents::gallery {

struct GalleryPage {
    QString name;
    std::function<QWidget*()> build;
};

std::vector<GalleryPage> galleryPages();
// The conversation kit's pages (KitConversationPages.cpp).
std::vector<GalleryPage> conversationKitPages();
// The media kit's pages (KitMediaPages.cpp).
std::vector<GalleryPage> mediaKitPages();
// The floating panels' pages (KitPanelPages.cpp).
std::vector<GalleryPage> panelKitPages();
// The layer trees' page (KitLayerPages.cpp).
std::vector<GalleryPage> layerKitPages();
// The diary views' page (KitDiaryPages.cpp).
std::vector<GalleryPage> diaryKitPages();

namespace pages {
// A caption in Label.secondary, and a page column filled by `fill` (GalleryPages.cpp).
QLabel* caption(const QString& text);
QWidget* page(const std::function<void(QVBoxLayout*)>& fill);
}  // namespace pages

// Names `widget` for the page's manifest and returns it.
template <typename W>
W* named(W* widget, const QString& name) {
    widget->setObjectName(name);
    widget->setProperty("galleryComponent", true);
    return widget;
}

}  // namespace lumora::uicomponents::gallery
