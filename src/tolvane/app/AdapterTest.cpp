#include "AdapterTest.h"

#include "AdapterChoice.h"
#include "Host2IP.h"
#include "common/AsciiText.h"
#include "common/Dialogs.h"
#include "common/GbkCodec.h"
#include "common/RunGuarded.h"
#include "tolvane/capture/PacketHandler.h"

namespace {

const std::string kBlankPage = "about:blank";

}  // namespace

AdapterTest::AdapterTest(AdapterChoice& adapters, PacketHandler& counters, Dialogs& dialogs,
                         Resolver resolver, QObject* parent)
    : QObject(parent),
      adapters_(adapters),
      counters_(counters),
      dialogs_(dialogs),
      resolve_(std::move(resolver)) {
    tmr1.setObjectName(QStringLiteral("tmr1"));
    tmr1.setInterval(kTickMs);
    connect(&tmr1, &QTimer::timeout, this, &AdapterTest::tmr1Timer);
}

void AdapterTest::ResolveHost(const std::string& host, QObject* context,
                              std::function<void(bool)> done) {
    HostToIP(gbk::decode(host), context,
             [done = std::move(done)](std::optional<std::string> address) {
                 done(address.has_value());
             });
}

std::string AdapterTest::siteHost(const std::string& site) {
    std::string host = trimBlanks(site);
    if (const size_t scheme = host.find("://"); scheme != std::string::npos) {
        host.erase(0, scheme + 3);
    }
    if (const size_t path = host.find('/'); path != std::string::npos) {
        host.erase(path);
    }
    return host;
}

void AdapterTest::btn6Click(const std::string& site) {
    if (running_) {
        end();
        return;
    }
    if (resolving_) {
        return;
    }
    resolving_ = true;
    const unsigned resolution = ++resolution_;
    resolve_(siteHost(site), this, [this, resolution, site](bool resolved) {
        if (resolution != resolution_) {
            return;  // the window closed meanwhile
        }
        resolving_ = false;
        if (!resolved) {
            dialogs_.message(Dialogs::Kind::Information,
                             QStringLiteral("当前网址经测试不能连接！请换一个网址测试。"),
                             Dialogs::Buttons::Ok);
            emit idle();
            return;
        }
        site_ = site;
        start();
    });
}

void AdapterTest::start() {
    running_ = true;
    emit runningChanged(true);
    TestRow = -1;
    TestFound = false;
    nettest();
}

void AdapterTest::end() {
    ++resolution_;
    const bool wasBusy = busy();
    resolving_ = false;
    if (running_) {
        tmr1.stop();
        counters_.Testing = false;
        emit stopCapture();
        finish();
    }
    if (wasBusy) {
        emit idle();
    }
}

void AdapterTest::finish() {
    running_ = false;
    emit runningChanged(false);
}

void AdapterTest::nettest() {
    if (adapters_.count() - 1 > TestRow) {
        ++TestRow;
        adapters_.setStatus(TestRow, AdapterChoice::Status::Testing);
        emit browse(kBlankPage);
        adapters_.follow(TestRow);
        counters_.TestPacketCount = 0;
        TestTicks = 0;
        tmr1.start();
        counters_.PacketsSeen = false;
        counters_.Testing = true;
        emit startCapture();
        emit browse(site_);
        return;
    }
    finish();
    if (!TestFound) {
        dialogs_.message(
            Dialogs::Kind::Information,
            QStringLiteral(
                "未发现可用的网络适配器！\r\n请检查你网络连接 或 换一个测试网站，然后再重新测试！"),
            Dialogs::Buttons::Ok);
    } else {
        selectGuarded(adapters_.firstUsable());
    }
    emit idle();
}

void AdapterTest::tmr1Timer() {
    ++TestTicks;
    if (counters_.PacketsSeen) {
        TestFound = true;
        tmr1.stop();
        counters_.PacketsSeen = false;
        emit stopCapture();
        counters_.Testing = false;
        adapters_.setStatus(TestRow, AdapterChoice::Status::Usable);
        const Dialogs::Answer answer =
            dialogs_.message(Dialogs::Kind::Information,
                             QStringLiteral("当前网络适配器可用，是否它作为缺省适配器！"),
                             Dialogs::Buttons::OkCancel);
        if (!running_) {
            return;  // ended while the question was open
        }
        if (answer == Dialogs::Answer::Ok) {
            // The test is over even when the choice cannot be stored.
            finish();
            selectGuarded(TestRow);
            emit idle();
        } else {
            nettest();
        }
    } else if (TestTicks > kTicksPerTrial) {
        tmr1.stop();
        emit stopCapture();
        counters_.Testing = false;
        counters_.PacketsSeen = false;
        adapters_.setStatus(TestRow, AdapterChoice::Status::Unusable);
        nettest();
    }
}

void AdapterTest::selectGuarded(int index) {
    runGuarded(dialogs_, [&] { adapters_.select(index); });
}
