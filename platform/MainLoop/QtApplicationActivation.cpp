/*
 * Turns the GUI application's state changes into activation events: a connected lambda tells a
 * relay, and readers subscribe to that relay.
 */
#include <QGuiApplication>
#include <QObject>

#include "MainLoop/ApplicationActivation.h"

namespace lumora::platform {
namespace {

// The relay plus the connection that feeds it; the connection goes with it.
class QtApplicationActivation final : public ApplicationActivation {
public:
    explicit QtApplicationActivation(QGuiApplication* application) {
        connection_ = QObject::connect(application, &QGuiApplication::applicationStateChanged,
                                       [relay = relay_](Qt::ApplicationState state) {
                                           // Changes to inactive, hidden or suspended are passed
                                           // over.
                                           if (state == Qt::ApplicationActive) relay->notifyBecameActive();
                                       });
    }
    ~QtApplicationActivation() override { QObject::disconnect(connection_); }

    concurrencykit::AsyncStream<BecameActive> becameActive() override { return relay_->becameActive(); }

private:
    // Initialised before the constructor's body, which copies it into the lambda; the connection
    // thus shares ownership until it is disconnected.
    std::shared_ptr<ApplicationActivationRelay> relay_ = std::make_shared<ApplicationActivationRelay>();
    QMetaObject::Connection connection_;
};

}  // namespace

std::shared_ptr<ApplicationActivation> makeQtApplicationActivation() {
    // The cast gives null both without an application and for a plain QCoreApplication.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) return nullptr;
    return std::make_shared<QtApplicationActivation>(application);
}

}  // namespace lumora::platform
