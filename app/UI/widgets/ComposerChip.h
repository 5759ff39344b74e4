#pragma once

// The composer chip, declared with what the kit gives it: the two styles of
// its live-text line and its trailing-hover flag. The main window's views
// build the rest of the chip on this class.
//
// The live line shows, with audio input, the status message if there is one,
// else the transcript if it is not empty, else the listening placeholder, in
// `listeningTextStyle()` (a gradient across the text from dim warm white to
// white); without audio input the "composer__no_audio_input" text in the flat
// `noAudioInputTextStyle()`.

#include <QBrush>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <optional>

namespace lumora::ui {

enum class ComposerChipMode { input, listening };

class ComposerChip : public QWidget {
public:
    explicit ComposerChip(QWidget* parent = nullptr);

    // Built once per process on first read (from any thread), then the same brush.
    static const QBrush& listeningTextStyle();
    static const QBrush& noAudioInputTextStyle();
    // How often each style was built (once).
    static std::size_t textStyleBuilds();
    // The trailing-hover flag's first value: false, produced on the main thread (asserted).
    static bool makeTrailingHoverState();

    void setMode(ComposerChipMode mode);
    ComposerChipMode mode() const noexcept { return mode_; }
    void setHasAudioInput(bool hasAudioInput);
    bool hasAudioInput() const noexcept { return hasAudioInput_; }
    void setStatusMessage(std::optional<QString> message);
    void setTranscript(QString transcript);
    void setListeningPlaceholder(QString placeholder);

    // The live line's text and style as chosen now.
    QString liveText() const;
    const QBrush& liveTextStyle() const;

    bool isTrailingHovered() const noexcept { return trailingHovered_; }
    void setTrailingHovered(bool hovered);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ComposerChipMode mode_ = ComposerChipMode::input;
    bool hasAudioInput_ = true;
    std::optional<QString> statusMessage_;
    QString transcript_;
    QString listeningPlaceholder_;
    bool trailingHovered_;
};

}  // namespace lumora::ui
