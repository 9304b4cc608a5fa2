#include "StreamStats.h"

void StreamStats::reset() {
    encryptedConnections = 0;
    connectionsWithoutKey = 0;
    recordsNotAuthentic = 0;
    trackedConnections = 0;
}
