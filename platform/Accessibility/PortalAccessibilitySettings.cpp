/*
 * Turns two desktop animation settings into one reduce-motion value and keeps it current. The
 * constructor subscribes, then reads each key with a blocking D-Bus call; later changes arrive in
 * the slot. Both paths go through the same unwrapping and strict type checks and store into the
 * same two optionals, from which update() works out and publishes the result.
 */
#include "Accessibility/PortalAccessibilitySettings.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QMetaType>

namespace lumora::platform {
namespace {

constexpr int kReadTimeoutMs = 1000;

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeKey = QStringLiteral("enable-animations");
const QString kKdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeKey = QStringLiteral("AnimationDurationFactor");

// Older portals wrap the value in one variant more than the signature says;
// unwrap every layer.
QVariant unwrap(QVariant value) {
    // The cap of four bounds the loop. A value wrapped deeper is returned still as a QDBusVariant,
    // which asBool and asNumber then turn down.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

std::optional<bool> asBool(const QVariant& value) {
    // Compares the exact type because QVariant converts freely: the string "false" would become a
    // real false and so ask for reduced motion.
    if (value.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
    return value.toBool();
}

// Integers count too, so a factor sent as int 0 works like double 0.0; strings and booleans give
// nullopt.
std::optional<double> asNumber(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QVariant> read(QDBusConnection& bus, const QString& group, const QString& key) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    message << group << key;
    // Blocks the calling thread for up to kReadTimeoutMs, so the constructor's two reads can hold
    // it for about two seconds.
    const QDBusMessage reply = bus.call(message, QDBus::Block, kReadTimeoutMs);
    // An error reply, which is also what a timeout produces, and a reply without arguments both
    // mean absent.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return unwrap(reply.arguments().constFirst());
}

}  // namespace

const char* PortalAccessibilitySettings::serviceName() { return "org.freedesktop.portal.Desktop"; }

PortalAccessibilitySettings::PortalAccessibilitySettings(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Subscribed before reading, so a change between the two is not lost; only
    // the portal's own signals match. The slot's argument type must be known by
    // name before QtDBus can match it, or the connection silently fails.
    qRegisterMetaType<QDBusVariant>();
    if (!bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                      SLOT(settingChanged(QString, QString, QDBusVariant)))) {
        qWarning("accessibility: cannot follow the portal's setting changes");
    }
    if (auto value = read(bus_, kGnomeGroup, kGnomeKey)) enableAnimations_ = asBool(*value);
    if (auto value = read(bus_, kKdeGroup, kKdeKey)) animationDurationFactor_ = asNumber(*value);
    update();
}

PortalAccessibilitySettings::~PortalAccessibilitySettings() {
    bus_.disconnect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void PortalAccessibilitySettings::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    const QVariant plain = unwrap(value.variant());
    if (group == kGnomeGroup && key == kGnomeKey) {
        // A value of the wrong type overwrites the stored one with nullopt, so an earlier false no
        // longer counts.
        enableAnimations_ = asBool(plain);
    } else if (group == kKdeGroup && key == kKdeKey) {
        animationDurationFactor_ = asNumber(plain);
    } else {
        return;
    }
    update();
}

void PortalAccessibilitySettings::update() {
    publish(reduceMotionFromDesktop(enableAnimations_, animationDurationFactor_));
}

}  // namespace lumora::platform
