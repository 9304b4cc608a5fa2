#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

class AdapterChoice;
class Dialogs;
class PacketHandler;

// The adapter test: tries the listed adapters one after the other, each in a capture run
// that only counts frames while the hidden browser loads the test site, and judges an
// adapter usable when more than ten frames arrive before the eleventh tick of tmr1. The
// first usable adapter may be taken at once; otherwise the first usable one is selected
// when every adapter has been tried. It asks for capture runs and page loads by signals,
// so it holds no widget.
class AdapterTest : public QObject {
    Q_OBJECT
  public:
    static constexpr int kTickMs = 1000;
    static constexpr int kTicksPerTrial = 10;  // a trial without traffic ends on the next tick

    // Resolves a host name (GBK) without holding up the window; done tells whether it has an
    // address. done is not called once context is gone.
    using Resolver = std::function<void(const std::string& host, QObject* context,
                                        std::function<void(bool)> done)>;

    // The system's resolver: the host has an address of either family (an IPv6 address may
    // stand in brackets, as in an address: "[fd00::2]").
    static void ResolveHost(const std::string& host, QObject* context,
                            std::function<void(bool)> done);

    AdapterTest(AdapterChoice& adapters, PacketHandler& counters, Dialogs& dialogs,
                Resolver resolver = &AdapterTest::ResolveHost, QObject* parent = nullptr);

    // The test site's host: the trimmed text after the first "://" and before the next "/",
    // a port left on.
    static std::string siteHost(const std::string& site);

    // btn6Click: ends a running test, or starts one on site (the whole text, GBK) once its
    // host resolves. A press while the host is being resolved is not a second start.
    void btn6Click(const std::string& site);
    // Ends a running test, or drops one whose host is still being resolved (FormClose).
    void end();
    bool running() const { return running_; }
    // A test runs or waits for its site's host to resolve.
    bool busy() const { return running_ || resolving_; }

    void nettest();
    void tmr1Timer();

    QTimer tmr1;
    int TestRow = -1;
    int TestTicks = 0;
    bool TestFound = false;

  signals:
    void runningChanged(bool running);
    // The test no longer holds the user: it ended, and its last message (if any) was answered.
    void idle();
    void startCapture();
    void stopCapture();
    // The hidden browser is to load address (GBK); "about:blank" empties it.
    void browse(const std::string& address);

  private:
    void start();
    void finish();
    void selectGuarded(int index);

    AdapterChoice& adapters_;
    PacketHandler& counters_;
    Dialogs& dialogs_;
    Resolver resolve_;
    std::string site_;
    bool running_ = false;
    bool resolving_ = false;
    unsigned resolution_ = 0;  // a resolution answers only while it is the latest
};
