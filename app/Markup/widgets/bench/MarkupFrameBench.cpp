// One diary entry's marks on every draw: a 2 KiB body with 10 marks laid out
// 600 pixels wide. Redrawing while the accepted frame still matches (read
// the fragments, match, draw both layers at a mid-draw-in moment) and
// building a new frame should each take at most 1 ms, so a 60 Hz draw-in
// stays under 10 % of a core. Run on one core: taskset -c N MarkupFrameBench.
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include "Markup/TextStyling.h"
#include "Markup/widgets/DrawingFrame.h"
#include "Markup/widgets/StyledLayout.h"
#include "MarkupParser/Parser.h"

namespace lumora::markup {
namespace {

using namespace std::chrono_literals;

struct Entry {
    ThemePresentation theme{markupstyles::Theme(markupstyles::Theme::builtInDefinition())};
    TextStyling styling;
    StyledText styled;
    QTextLayout layout;

    Entry() {
        static const char* const kClasses[] = {"mark-marker", "mark-underline", "mark-selection"};
        std::string body;
        for (int span = 0; body.size() < 2048; ++span) {
            if (span < 10) {
                body += "<span class=\"" + std::string(kClasses[span % 3]) + "\">the light was golden</span> ";
            }
            body += "and we walked along the river until the bridge, talking about nothing much. ";
        }
        styling = TextStyling::make(markupparser::Parser().parse(body), theme);
        QFont font("DejaVu Sans");
        font.setPixelSize(15);
        styled = rules::styledText(styling.text, font);
        layout.setText(styled.text);
        layout.setFont(font);
        layout.setFormats(styled.formats);
        layout.beginLayout();
        double y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(600);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
    }
};

const Animation kDiary = Animation::easeInOut(400ms, 200ms);

void BM_RedrawMatchingFrame(benchmark::State& state) {
    Entry entry;
    const QtTextLayoutView view(entry.layout, entry.styled);
    const DrawingFrame accepted(rules::fragments(view, entry.styling.variations), entry.theme, kDiary);
    QImage image(600, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const auto fragments = rules::fragments(view, entry.styling.variations);
        if (!accepted.matches(fragments, entry.theme, kDiary)) state.SkipWithError("the frame no longer matches");
        QPainter painter(&image);
        accepted.draw(Drawing::Layer::background, painter, false, accepted.duration() / 2);
        accepted.draw(Drawing::Layer::foreground, painter, false, accepted.duration() / 2);
    }
    state.counters["marks"] = static_cast<double>(accepted.items().size());
}
BENCHMARK(BM_RedrawMatchingFrame)->Unit(benchmark::kMicrosecond);

void BM_BuildFrame(benchmark::State& state) {
    Entry entry;
    const auto fragments = rules::fragments(QtTextLayoutView(entry.layout, entry.styled), entry.styling.variations);
    for (auto _ : state) {
        const DrawingFrame frame(fragments, entry.theme, kDiary);
        benchmark::DoNotOptimize(frame.duration());
    }
    state.counters["fragments"] = static_cast<double>(fragments.size());
}
BENCHMARK(BM_BuildFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumora::markup
