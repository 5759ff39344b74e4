/*
 * Checks how the marks on a layout's runs are read into drawing fragments, and which rule names
 * lead to a drawing at all. FakeLayout supplies lines and runs through the interface the reader
 * uses, with geometry from run(), so no Qt layout or font is needed. Variation seeds are passed in
 * beside the layout and find their fragments by reference id.
 */
#include <vector>

#include <gtest/gtest.h>

#include "Markup/widgets/MarkFragments.h"

namespace lumora::markup {
namespace {

using markupparser::Reference;

// A layout given line by line, as a headless stand-in for QTextLayout.
class FakeLayout final : public TextLayoutView {
public:
    explicit FakeLayout(std::vector<std::vector<TextLayoutRun>> lines) : lines_(std::move(lines)) {}
    std::size_t lineCount() const override { return lines_.size(); }
    // at() throws for a line past the end, so a reader that goes too far fails the test.
    std::vector<TextLayoutRun> runs(std::size_t line) const override { return lines_.at(line); }

private:
    std::vector<std::vector<TextLayoutRun>> lines_;
};

// Each run reaches 12 above its baseline and 4 below. A baseline of 12 therefore gives a rectangle
// from y 0 with height 16, and a baseline of 52 one from y 40.
TextLayoutRun run(double x, double baseline, double width, MarkValues marks = {}) {
    return TextLayoutRun{QPointF(x, baseline), width, 12, 4, std::move(marks)};
}

TEST(MarkFragmentsTest, ReadsRunsLineByLineInRuleOrder) {
    MarkValues all;
    // Set in the reverse of the reading order: the reader's order holds regardless.
    all.marker.references = {Reference{3, "mark-marker"}, Reference{4, "mark-marker"}};
    all.underline.references = {Reference{2, "mark-underline"}};
    all.selection.references = {Reference{5, "mark-selection"}};
    all.background.references = {Reference{6, "background-paper"}};
    MarkValues word;
    word.marker.references = {Reference{3, "mark-marker"}};
    const FakeLayout layout({{run(0, 12, 20), run(20, 12, 30, all)}, {}, {run(0, 52, 15, word)}});
    // Seeds for ids 3 and 2 only; the fragments of 4, 5 and 6 must come out with 0.
    const VariationSeeds seeds{{3, 33}, {2, 22}};

    const auto fragments = rules::fragments(layout, seeds);
    const QRectF first(20, 0, 30, 16);
    const std::vector<DrawingFragment> expected{
        {0, first, "Background", {6, "background-paper"}, 0},
        {0, first, "Selection", {5, "mark-selection"}, 0},
        {0, first, "Underline", {2, "mark-underline"}, 22},
        {0, first, "Marker", {3, "mark-marker"}, 33},
        {0, first, "Marker", {4, "mark-marker"}, 0},  // no seed for 4
        // The marked word goes on after the empty line 1.
        {2, QRectF(0, 40, 15, 16), "Marker", {3, "mark-marker"}, 33},
    };
    // The order counts as well: by line, then by rule, then by the order of the references within
    // a rule.
    EXPECT_EQ(fragments, expected);
}

TEST(MarkFragmentsTest, EmptyLayoutAndUnmarkedRunsGiveNothing) {
    EXPECT_TRUE(rules::fragments(FakeLayout({}), {}).empty());
    // A seed for id 1 produces nothing by itself when no run carries that reference.
    EXPECT_TRUE(rules::fragments(FakeLayout({{run(0, 12, 40)}, {run(0, 30, 10)}}), {{1, 9}}).empty());
}

TEST(MarkFragmentsTest, ChoosesTheEffectByExactRuleName) {
    const std::vector<QRectF> rects{QRectF(0, 0, 150, 18)};
    // Names must match exactly, so another case, a prefix or an empty name gives no drawing. In
    // those rows the last three values are only fillers.
    const struct {
        const char* rule;
        bool drawn;
        Drawing::Layer layer;
        Drawing::Playback::Kind kind;
        double pause;
    } cases[] = {
        {"Background", true, Drawing::Layer::background, Drawing::Playback::Kind::immediate, 0},
        {"Selection", true, Drawing::Layer::foreground, Drawing::Playback::Kind::timed, 0},
        {"Underline", true, Drawing::Layer::foreground, Drawing::Playback::Kind::timed, 0.05},
        {"Marker", true, Drawing::Layer::foreground, Drawing::Playback::Kind::timed, 0},
        {"marker", false, {}, {}, 0},
        {"Markup.Marker", false, {}, {}, 0},
        {"", false, {}, {}, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.rule);
        const auto drawing = rules::drawing(test.rule, rects, Qt::red, 5);
        EXPECT_EQ(drawing.has_value(), test.drawn);
        // Looking up the effect and making the drawing must agree on which names exist.
        EXPECT_EQ(rules::effect(test.rule) != nullptr, test.drawn);
        // Ends the rows without a drawing before their filler values are compared.
        if (!drawing) continue;
        EXPECT_EQ(drawing->layer, test.layer);
        EXPECT_EQ(drawing->playback.kind, test.kind);
        EXPECT_DOUBLE_EQ(drawing->playback.pause, test.pause);
    }
}

}  // namespace
}  // namespace lumora::markup
