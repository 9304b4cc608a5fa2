#pragma once

#include "common/HandoffLink.h"

#include <QLocalServer>
#include <QString>

// The local end of the hand-off from Tolvane: a stream socket owned by Kestrum's window, open
// only to this user's programs. The line "quarvelintosky" from a peer of the same user
// triggers the hand-off; anything else, or any other peer, changes nothing.
class HandoffServer : public QObject {
    Q_OBJECT
  public:
    explicit HandoffServer(QString path = handofflink::socketPath(), QObject* parent = nullptr);

    // False when another Kestrum already answers on the path: its socket is left alone.
    bool listen();

  signals:
    void triggered();

  private:
    void accept();

    QString path_;
    QLocalServer server_;
};
