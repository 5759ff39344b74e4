// The gallery's pages of the floating panels: key chips, the tooltip label
// (and the cursor hint's, which is the same), and the side menu's list. The
// panels themselves are windows of their own; these pages show their
// contents in place, so the gallery's picture holds them.

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "UI/widgets/SideMenu.h"
#include "KitGallery/GalleryPages.h"
#include "UIComponents/widgets/KeyChips.h"
#include "UIComponents/widgets/TooltipKit.h"

namespace lumora::uicomponents::gallery {
namespace panel_pages {

using pages::caption;
using pages::page;

// Builds three pages of panel contents as ordinary widgets in a layout. Each page function hands
// page() a lambda that adds captions and named samples, and panelKitPages returns the functions
// uncalled under their page names. Tooltip labels and the menu list are fixed to sizes taken from
// their own size hints.
QWidget* chipsPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("Key chips: glyphs at 28 × 20, the space cap as its symbol, names wider")));
        // Each inner string becomes one part of a binding. The last row repeats "A" to show that
        // equal parts still get a chip each.
        const std::vector<std::pair<QString, std::vector<std::string>>> rows = {
            {QStringLiteral("chips.glyphs"), {"\u2303", "\u2325", "\u21E7", "\u2318"}},
            {QStringLiteral("chips.space"), {"\u2303", "\U0010107A"}},
            {QStringLiteral("chips.words"), {"Esc", "Delete", "F5"}},
            {QStringLiteral("chips.equal"), {"A", "A"}},
        };
        for (const auto& [name, parts] : rows) layout->addWidget(named(new KeyBindingChips(parts), name));
    });
}

QWidget* tooltipPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("The tooltip label (10 px medium, 6 and 4 margins), short and long")));
        auto* line = new QHBoxLayout;
        line->setSpacing(24);
        // std::pair turns the literals into plain char pointers, so both entries have one type
        // although their texts differ in length.
        for (const auto& [name, text] : {std::pair{"tooltip.short", "Full screen"},
                                         std::pair{"tooltip.long", "Exit full screen and return to the window"}}) {
            auto* view = named(new TooltipView(QString::fromUtf8(text)), QString::fromUtf8(name));
            // Fixing the label at its own hint stops the layout from stretching it.
            view->setFixedSize(view->sizeHint());
            line->addWidget(view, 0, Qt::AlignTop);
        }
        line->addStretch(1);
        layout->addLayout(line);
        layout->addWidget(caption(QStringLiteral("A control with a tooltip (hover it: it shows below, after 0.4 s)")));
        auto* button = named(new QPushButton(QStringLiteral("Full screen")), QStringLiteral("tooltip.control"));
        button->setFixedWidth(140);
        tooltip(button, QStringLiteral("Full screen"));
        layout->addWidget(button);
    });
}

QWidget* sideMenuPage() {
    return page([](QVBoxLayout* layout) {
        layout->addWidget(caption(QStringLiteral("The side menu's rows: with chips, plain, and disabled (40 %)")));
        std::vector<ui::SideMenuItem> items;
        items.push_back({"area", SystemSymbol{"magnifyingglass"}, "Show a screen area", KeyBinding{{"\u2303", "\u21E7", "A"}},
                         true, [] {}});
        items.push_back({"file", SystemSymbol{"doc.on.doc"}, "Send a file", std::nullopt, true, [] {}});
        // This row has a binding with no keys, unlike the row above, which has no binding at all.
        items.push_back({"off", SystemSymbol{"xmark"}, "Not available now", KeyBinding{}, false, [] {}});
        auto* content = named(new ui::SideMenuItemsContent(std::move(items)), QStringLiteral("sidemenu.list"));
        // expandedTo takes the larger value in each direction: a hint of 180 × 96 becomes 260 ×
        // 96, while 300 × 96 stays as it is.
        content->setFixedSize(content->sizeHint().expandedTo(QSize(260, 0)));
        layout->addWidget(content);
    });
}

}  // namespace panel_pages

std::vector<GalleryPage> panelKitPages() {
    return {
        {QStringLiteral("chips"), panel_pages::chipsPage},
        {QStringLiteral("tooltip"), panel_pages::tooltipPage},
        {QStringLiteral("sidemenu"), panel_pages::sideMenuPage},
    };
}

}  // namespace lumora::uicomponents::gallery
