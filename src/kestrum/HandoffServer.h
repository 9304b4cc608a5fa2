#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;

// The local end of the hand-off from Tolvane: a stream socket owned by Kestrum's window, at the
// place handofflink::socketPlace found private to this user, open only to this user's
// programs. The line "quarvelintosky" from a peer of the same user triggers the hand-off;
// anything else, or any other peer, changes nothing. Whatever a peer does, the server keeps
// listening: a line is bounded, a connection lives a few seconds, and only a few are open at
// once.
class HandoffServer : public QObject {
    Q_OBJECT
  public:
    static constexpr size_t kMaxLine = 256;
    static constexpr size_t kMaxConnections = 8;
    static constexpr int kConnectionLifeMs = 3000;

    explicit HandoffServer(QString path, QObject* parent = nullptr);
    ~HandoffServer() override;

    // False when another Kestrum of this user already answers on the path (its socket is left
    // alone). A socket there that no one, or another user's program, answers on is replaced.
    bool listen();

    size_t openConnections() const { return peers_.size(); }

    // Reads received bytes onto the unfinished line; each complete line is checked and
    // cleared. Gives how many were the trigger line.
    static int takeTriggerLines(std::string& line, std::string_view received);

  signals:
    void triggered();

  private:
    struct Peer {
        std::unique_ptr<QSocketNotifier> notifier;
        std::unique_ptr<QTimer> deadline;
        std::string line;
    };

    void acceptPending();
    void read(int fd);
    void drop(int fd);

    QString path_;
    int listener_ = -1;
    std::unique_ptr<QSocketNotifier> listening_;
    QTimer resumeAccepting_;  // after the process ran out of descriptors
    std::map<int, Peer> peers_;
};
