#include "Host2IP.h"

#include "common/HostPort.h"
#include "tolvane/capture/FrameText.h"

#include <QHostAddress>
#include <QHostInfo>

#include <arpa/inet.h>

namespace {

// The name to look up: an IPv6 address is bracketed in an address and bare for the resolver.
// A port is not taken off: a host with one does not resolve.
QString lookupName(const QString& host) {
    const std::optional<hostport::HostPort> split = hostport::split(host.toStdString());
    return split && !split->port ? QString::fromStdString(split->host) : host;
}

// The short form the frames' IPv6 addresses are written in; a link-local address's zone is
// left out, as frames carry none.
std::string ipv6Text(const QHostAddress& address) {
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    char text[INET6_ADDRSTRLEN];
    return ::inet_ntop(AF_INET6, bytes.c, text, sizeof text) != nullptr ? text : std::string();
}

}  // namespace

void HostToIP(const QString& host, QObject* context,
              std::function<void(std::optional<std::string>)> done) {
    QHostInfo::lookupHost(lookupName(host), context,
                          [done = std::move(done)](const QHostInfo& info) {
                              const QList<QHostAddress> addresses = info.addresses();
                              for (const QHostAddress& address : addresses) {
                                  if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                                      done(frametext::IPToDotted(address.toIPv4Address()));
                                      return;
                                  }
                              }
                              for (const QHostAddress& address : addresses) {
                                  if (address.protocol() == QAbstractSocket::IPv6Protocol) {
                                      done(ipv6Text(address));
                                      return;
                                  }
                              }
                              done(std::nullopt);
                          });
}
