/*
 * Splits a DSN into its parts, or gives a reason for refusing it, and builds from those parts the
 * URL that reports are posted to. parse checks each part before it fills in the result, so
 * envelopeUrl can join them without checks. The public key is left out of that URL; the client
 * sends it in a header.
 */
#include "Telemetry/ErrorReportingDsn.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace lumora::platform {

namespace {

// ASCII only. The empty test is needed because all_of is true for an empty range.
bool isIdentifier(const QString& text) {
    if (text.isEmpty()) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The client logs this reason, so it must not quote the DSN, which holds the key.
ErrorReportingDsnParseResult failure(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

ErrorReportingDsnParseResult ErrorReportingDsn::parse(std::string_view text) {
    QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    if (trimmed.isEmpty()) return failure("it is empty");
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) return failure("it is not a valid URL");
    QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") return failure("its scheme is not http or https");
    if (!isIdentifier(url.userName(QUrl::FullyDecoded))) return failure("it has no valid public key");
    if (url.host().isEmpty()) return failure("it has no host");
    if (url.port() == 0) return failure("its port is 0");
    if (url.hasQuery() || url.hasFragment()) return failure("it has a query or a fragment");

    QStringList segments = url.path(QUrl::FullyEncoded).split('/', Qt::SkipEmptyParts);
    if (segments.isEmpty()) return failure("it has no project id");
    // The last segment is the project and the rest the prefix: /a/b/42 gives prefix /a/b and
    // project 42. Empty segments are skipped, so a trailing slash changes nothing.
    QString projectId = segments.takeLast();
    if (!isIdentifier(projectId)) return failure("its project id is not valid");

    ErrorReportingDsn dsn;
    dsn.scheme = scheme.toStdString();
    dsn.publicKey = url.userName(QUrl::FullyDecoded).toStdString();
    dsn.host = url.host(QUrl::FullyEncoded).toStdString();
    // QUrl gives -1 when no port is named, and port then stays unset.
    if (url.port() > 0) dsn.port = static_cast<std::uint16_t>(url.port());
    if (!segments.isEmpty()) dsn.pathPrefix = "/" + segments.join('/').toStdString();
    dsn.projectId = projectId.toStdString();
    return {std::move(dsn), {}};
}

std::string ErrorReportingDsn::envelopeUrl() const {
    QUrl url;
    url.setScheme(QString::fromStdString(scheme));
    url.setHost(QString::fromStdString(host));
    if (port) url.setPort(*port);
    // The prefix is stored percent-encoded. setPath's default decoded mode would encode its
    // percent signs again, turning %20 into %2520.
    url.setPath(QString::fromStdString(pathPrefix + "/api/" + projectId + "/envelope"), QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace lumora::platform
