/*
 * Decides whether a connection may be made, from the general address rules first and then from
 * Qt's own parse of the address.
 */
#include "platform/qt/ConnectAddressCheck.h"

#include <QHostAddress>
#include <QUrl>

#include "base/ServiceAddress.h"

namespace parlovo {

std::string connectAddressRefusal(const std::string& url, bool webSocket) {
    if (std::string why = checkServiceURL(url, webSocket); !why.empty()) return "Refusing " + url + ": " + why;
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return "Invalid address: " + url;
    const QString scheme = parsed.scheme().toLower();
    // Encrypted schemes may go to any host that passed the checks above; the rest must prove to be
    // loopback.
    if (scheme == "wss" || scheme == "https") return {};
    // QUrl normalises the host (numeric forms become dotted quads): judge that one.
    const QString host = parsed.host();
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return {};
    QHostAddress address;
    // setAddress() fails on a host name, so a name other than localhost is refused without a
    // lookup, even if it would resolve to loopback.
    if (address.setAddress(host) && address.isLoopback()) return {};
    return "Refusing unencrypted " + scheme.toStdString() + ":// to " + host.toStdString();
}

}  // namespace parlovo
