/*
 * Starts an accessibility bus on a private session bus and reads from it, over AT-SPI, what an
 * application exposes to assistive tools. The constructor does the whole setup in order: launcher,
 * bus address, connection, first question to the registry. A step that fails leaves its reason in
 * skipReason_, and elements() then returns nothing. Otherwise elements() asks the registry for its
 * applications, keeps those of one process and walks their trees by blocking D-Bus calls into a
 * flat list with depths. find() searches such a list and describe() prints one.
 */
#include "tests/peers/dbus/AccessibilityReader.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <utility>

#include "tests/peers/dbus/ChildProcesses.h"
#include "tests/peers/dbus/PrivateBus.h"

namespace lumora::peers {

namespace {

constexpr auto kAccessible = "org.a11y.atspi.Accessible";
// Applies to each call by itself. A walk makes several calls per element, so an application that
// hangs costs this long for every question put to it.
constexpr int kCallTimeoutMs = 3000;
// A tree deeper or larger than this is not a window a person reads.
constexpr int kMaximumDepth = 40;
// Counts the whole list that walk() fills, so all applications of one process share it within one
// elements() call.
constexpr std::size_t kMaximumElements = 5000;
// AT-SPI's state bits.
constexpr unsigned kStateChecked = 4;
constexpr unsigned kStateEnabled = 8;
constexpr unsigned kStateFocusable = 11;
constexpr unsigned kStateFocused = 12;
constexpr unsigned kStateShowing = 25;

// QtDBus keeps connections by name for the whole process, and a name used twice would give back
// the earlier connection. The counter runs on across both uses: "lumora-a11y-session-1", then
// "lumora-a11y-bus-2".
QString connectionName(const char* what) {
    static std::atomic<int> next{0};
    return QStringLiteral("lumora-a11y-%1-%2").arg(QLatin1String(what)).arg(++next);
}

// An accessible object is addressed by the bus name of its application together with an object
// path; the path alone is not unique across applications.
struct Reference {
    QString service;
    QString path;
};

// Decodes an array of (bus name, object path) structures, as GetChildren answers. A value of
// another kind gives an empty list, so callers treat it as having no children.
std::vector<Reference> references(const QVariant& value) {
    std::vector<Reference> found;
    if (!value.canConvert<QDBusArgument>()) return found;
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Reference reference;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> reference.service >> path;
        argument.endStructure();
        reference.path = path.path();
        found.push_back(std::move(reference));
    }
    argument.endArray();
    return found;
}

const Reference kRegistry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};

}  // namespace

// Members are destroyed in reverse order, after the destructor's body: the runtime folder goes
// last, once the launcher that uses it has been stopped.
struct AccessibilityReader::Impl {
    QTemporaryDir runtime;
    QProcess launcher;
    QString address;
    std::optional<QDBusConnection> bus;

    // Also runs after a setup that gave up early, when bus may be unset. The connection is dropped
    // before the process behind it is stopped.
    ~Impl() {
        if (bus) QDBusConnection::disconnectFromBus(bus->name());
        childprocesses::stop(launcher);
    }

    // An error, a timeout and a reply without arguments all become nullopt, which is why callers
    // take arguments().front() unchecked. Needs bus to be set.
    std::optional<QDBusMessage> call(const Reference& at, const char* interface, const char* method,
                                     const QVariantList& arguments = {}) const {
        auto message = QDBusMessage::createMethodCall(at.service, at.path, QLatin1String(interface), QLatin1String(method));
        message.setArguments(arguments);
        auto reply = bus->call(message, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply;
    }

    // Records the element at `at`, then its subtree. Depths 0 to 40 are recorded; the count is
    // tested before each element is added, so the list never exceeds its limit. A question that
    // goes unanswered leaves its field at the default and the walk goes on.
    void walk(const Reference& at, int depth, std::vector<Element>& into) const {
        if (depth > kMaximumDepth || into.size() >= kMaximumElements) return;
        Element element;
        element.depth = depth;
        if (const auto role = call(at, kAccessible, "GetRoleName")) {
            element.role = role->arguments().front().toString().toStdString();
        }
        // One property at a time: Qt's side crashes on GetAll.
        const auto property = [&](const char* name) {
            // Get wraps its result in a D-Bus variant, so the value is unwrapped once more before
            // it is read as a string. No answer reads as an empty string.
            const auto reply = call(at, "org.freedesktop.DBus.Properties", "Get",
                                    {QString::fromLatin1(kAccessible), QString::fromLatin1(name)});
            return reply ? reply->arguments().front().value<QDBusVariant>().variant().toString().toStdString() : std::string();
        };
        element.name = property("Name");
        element.description = property("Description");
        QStringList interfaces;
        if (const auto reply = call(at, kAccessible, "GetInterfaces")) interfaces = reply->arguments().front().toStringList();
        if (interfaces.contains(QStringLiteral("org.a11y.atspi.Text"))) {
            // An end offset of -1 asks for the text up to its end. The field stays unset without
            // an answer, which keeps "no text" apart from an empty text.
            if (const auto text = call(at, "org.a11y.atspi.Text", "GetText", {0, -1})) {
                element.text = text->arguments().front().toString().toStdString();
            }
        }
        if (interfaces.contains(QStringLiteral("org.a11y.atspi.Component"))) {
            // Coordinates of the screen (type 0).
            if (const auto extents = call(at, "org.a11y.atspi.Component", "GetExtents", {QVariant::fromValue(0U)})) {
                // The four numbers arrive as one structure, which must be opened before they can
                // be read.
                const auto argument = extents->arguments().front().value<QDBusArgument>();
                argument.beginStructure();
                argument >> element.x >> element.y >> element.width >> element.height;
                argument.endStructure();
            }
        }
        if (const auto state = call(at, kAccessible, "GetState")) {
            const auto argument = state->arguments().front().value<QDBusArgument>();
            QList<unsigned> words;
            argument >> words;
            // States come as 32-bit words and the bits used here all lie in the first. A first
            // word of 0x2000800 has bits 11 and 25 set: focusable and showing, but not focused
            // (12). An empty list reads as all false.
            const auto has = [&](unsigned bit) { return !words.isEmpty() && (words.front() & (1U << bit)) != 0; };
            element.showing = has(kStateShowing);
            element.focusable = has(kStateFocusable);
            element.focused = has(kStateFocused);
            element.checked = has(kStateChecked);
            element.enabled = has(kStateEnabled);
        }
        // Added before its children, so the list is in tree order and depth alone is enough to
        // rebuild the nesting.
        into.push_back(std::move(element));
        if (const auto children = call(at, kAccessible, "GetChildren")) {
            for (const auto& child : references(children->arguments().front())) walk(child, depth + 1, into);
        }
    }
};

AccessibilityReader::AccessibilityReader(const PrivateBus& session) : impl_(std::make_unique<Impl>()) {
    if (!session.skipReason().empty()) {
        skipReason_ = "no session bus: " + session.skipReason();
        return;
    }
    QString launcher;
    for (const char* candidate : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
        // The loop does not stop at a hit: with both paths executable, the later one is used.
        if (QFileInfo(QLatin1String(candidate)).isExecutable()) launcher = QLatin1String(candidate);
    }
    if (launcher.isEmpty()) {
        skipReason_ = "at-spi-bus-launcher is not installed (at-spi2-core)";
        return;
    }
    if (!impl_->runtime.isValid()) {
        skipReason_ = "no temporary directory";
        return;
    }
    // The accessibility bus's socket goes into a runtime folder of its own,
    // and no display is touched: applications find the bus through the session.
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(session.address()));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), impl_->runtime.path());
    environment.insert(QStringLiteral("HOME"), impl_->runtime.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    impl_->launcher.setProcessEnvironment(environment);
    childprocesses::dieWithParent(impl_->launcher);
    // Nobody reads what the bus and the registry say.
    impl_->launcher.setStandardOutputFile(QProcess::nullDevice());
    impl_->launcher.setStandardErrorFile(QProcess::nullDevice());
    impl_->launcher.start(launcher, {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")});
    if (!impl_->launcher.waitForStarted(10000)) {
        skipReason_ = "at-spi-bus-launcher did not start";
        return;
    }

    // A connection of its own, needed only to learn the accessibility bus's address and closed
    // after the loop.
    auto sessionBus = QDBusConnection::connectToBus(QString::fromStdString(session.address()), connectionName("session"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends early when the launcher exits. The deadline is tested only between rounds, so a
    // blocking call begun just before it can overrun the ten seconds.
    while (impl_->address.isEmpty() && std::chrono::steady_clock::now() < deadline &&
           impl_->launcher.state() == QProcess::Running) {
        // The name is looked up first because a call to an unowned name could make the session bus
        // try to start a service for it.
        if (sessionBus.isConnected() && sessionBus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"))) {
            auto message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
            const auto reply = sessionBus.call(message, QDBus::Block, kCallTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                impl_->address = reply.arguments().front().toString();
            }
        }
        if (impl_->address.isEmpty()) QThread::msleep(20);
    }
    QDBusConnection::disconnectFromBus(sessionBus.name());
    if (impl_->address.isEmpty()) {
        skipReason_ = "the accessibility bus did not come up";
        return;
    }
    impl_->bus = QDBusConnection::connectToBus(impl_->address, connectionName("bus"));
    if (!impl_->bus->isConnected()) {
        skipReason_ = "cannot connect to the accessibility bus";
        return;
    }
    // Applications join the registry only when it runs as they start (they
    // do not start it): start it now, with a first question.
    if (!impl_->call(kRegistry, kAccessible, "GetChildren")) skipReason_ = "the accessibility registry does not answer";
}

AccessibilityReader::~AccessibilityReader() = default;

// Holds no bus address, so the application must be given the session bus's address separately.
std::map<std::string, std::string> AccessibilityReader::environment() const {
    // Not AT_SPI_BUS_ADDRESS: a Qt application given the address connects
    // but never publishes its tree; through the session it does both.
    return {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
}

// The registry lists every application on the bus; the bus itself tells which process owns each
// name. Several connections of one process are appended in turn, each root at depth 0.
std::vector<AccessibilityReader::Element> AccessibilityReader::elements(pid_t pid) const {
    std::vector<Element> found;
    if (!skipReason_.empty()) return found;
    const auto applications = impl_->call(kRegistry, kAccessible, "GetChildren");
    if (!applications) return found;
    for (const auto& application : references(applications->arguments().front())) {
        const auto owner = impl_->bus->interface()->servicePid(application.service);
        if (owner.isValid() && static_cast<pid_t>(owner.value()) == pid) impl_->walk(application, 0, found);
    }
    // Applied once, after all walks, to position and size alike: with a scale of 2, 100x40 at (10,
    // 20) becomes 200x80 at (20, 40).
    if (scale_ != 1) {
        for (auto& element : found) {
            element.x *= scale_, element.y *= scale_, element.width *= scale_, element.height *= scale_;
        }
    }
    return found;
}

// Walks the tree anew on each call, so a caller may poll it. Role and name must match exactly,
// hidden elements are passed over, and the first match in tree order wins.
std::optional<AccessibilityReader::Element> AccessibilityReader::find(pid_t pid, const std::string& role,
                                                                      const std::string& name) const {
    for (auto& element : elements(pid)) {
        if (element.showing && element.role == role && element.name == name) return element;
    }
    return std::nullopt;
}

// One line per element, indented two spaces per depth, such as "  button 'Save' 80x24+10+20
// focused" at depth 1: width x height, then x and y.
std::string AccessibilityReader::describe(const std::vector<Element>& elements) {
    std::string lines;
    for (const auto& element : elements) {
        lines += std::string(static_cast<std::size_t>(element.depth) * 2, ' ') + element.role + " '" + element.name + "'";
        if (!element.description.empty()) lines += " (" + element.description + ")";
        if (element.text) lines += " text '" + *element.text + "'";
        lines += " " + std::to_string(element.width) + "x" + std::to_string(element.height) + "+" + std::to_string(element.x) +
                 "+" + std::to_string(element.y) + (element.showing ? "" : " hidden") + (element.focused ? " focused" : "") +
                 (element.checked ? " checked" : "") + "\n";
    }
    return lines;
}

}  // namespace lumora::peers
