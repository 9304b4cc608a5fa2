#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

// HostToIP: resolves a host name to the address text of its first IPv4 address, without
// blocking the window; done receives nothing when the name does not resolve.
void HostToIP(const QString& host, QObject* context,
              std::function<void(std::optional<std::string>)> done);
