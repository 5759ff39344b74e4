#pragma once

// Views with which a screen embeds the rendering engine's own view and shows a
// background until that view is ready: `AnimationView` over a session manager,
// `RendererHostView` over a rendering-engine manager, `DefaultAnimationBackground`
// (a colour fill) and `ViewContainer` (an existing widget as a child). This
// application's character window does not use them: the renderer process's
// engine has no view of its own (the window hosts the renderer's window);
// they serve engines that render in-process. Main thread only.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"

class QGraphicsOpacityEffect;

namespace lumora::sdk {

class RenderingEngineManager;
class SessionManager;

// A value the view reads and writes, owned by its caller.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
    // Reads `value` for ever and drops every write.
    static Binding constant(T value) {
        return {[value] { return value; }, [](T) {}};
    }
};

class DefaultAnimationBackground final : public QWidget {
public:
    explicit DefaultAnimationBackground(QColor color, QWidget* parent = nullptr);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// Shows an existing widget as its only child, filling it; the same widget
// every time, left to its owner when the container goes.
class ViewContainer final : public QWidget {
public:
    explicit ViewContainer(QWidget* content, QWidget* parent = nullptr);
    ~ViewContainer() override;
    QWidget* content() const { return content_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> content_;
};

class RendererHostView final : public QWidget {
public:
    RendererHostView(std::shared_ptr<RenderingEngineManager> manager, Binding<std::int64_t> camera, Binding<bool> isReady,
                     QWidget* background, QWidget* parent = nullptr);
    ~RendererHostView() override;

    // The camera binding's value changed.
    void cameraChanged();
    // Shown (nullptr while the engine view is absent), for tests.
    ViewContainer* engineView() const { return container_; }
    QWidget* background() const { return background_; }
    // The background's target opacity.
    double backgroundOpacity() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void applyCamera();
    void fade(QGraphicsOpacityEffect* effect, double to);

    std::shared_ptr<RenderingEngineManager> manager_;
    Binding<std::int64_t> camera_;
    Binding<bool> isReady_;
    QWidget* background_;
    QGraphicsOpacityEffect* backgroundFade_;
    QPointer<ViewContainer> container_;
    std::optional<std::int64_t> lastCamera_;
    concurrencykit::ChangeObservers::Token observation_{};
    concurrencykit::TaskHandle<void> cameraTask_;
};

class AnimationView final : public QWidget {
public:
    AnimationView(std::shared_ptr<SessionManager> sessionManager, Binding<std::int64_t> camera, Binding<bool> isReady,
                  const std::function<QWidget*()>& builder, QWidget* parent = nullptr);
    // A colour background, camera 0 and a readiness nobody hears.
    AnimationView(std::shared_ptr<SessionManager> sessionManager, QColor color, QWidget* parent = nullptr);

    RendererHostView* host() const { return host_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<SessionManager> sessionManager_;
    RendererHostView* host_;
};

}  // namespace lumora::sdk
