#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

// HostToIP: resolves a host name, or an address text (an IPv6 one also in the brackets of an
// address, "[fd00::2]"), to an address text as frames are written: its first IPv4 address,
// or, for a host with IPv6 addresses only, its first IPv6 address in the short form. It does
// not block the window; done receives nothing when the host does not resolve.
void HostToIP(const QString& host, QObject* context,
              std::function<void(std::optional<std::string>)> done);
