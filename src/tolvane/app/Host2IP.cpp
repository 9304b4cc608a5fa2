#include "Host2IP.h"

#include "tolvane/capture/FrameText.h"

#include <QHostAddress>
#include <QHostInfo>

void HostToIP(const QString& host, QObject* context,
              std::function<void(std::optional<std::string>)> done) {
    QHostInfo::lookupHost(host, context, [done = std::move(done)](const QHostInfo& info) {
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                done(frametext::IPToDotted(address.toIPv4Address()));
                return;
            }
        }
        done(std::nullopt);
    });
}
