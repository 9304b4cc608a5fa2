#include "FilterDialog.h"

#include "Host2IP.h"
#include "common/DelimitedText.h"
#include "common/Dialogs.h"
#include "common/GbkCodec.h"
#include "common/HostPort.h"
#include "tolvane/capture/PacketHandler.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <unordered_set>

namespace {

// Protocol list index to protocol number.
constexpr int kProtocols[] = {0, 6, 17, 1, 80};

std::string_view upToThirdSlash(std::string_view address) {
    size_t slash = 0;
    for (int found = 0; found < 3; ++found, ++slash) {
        slash = address.find('/', slash);
        if (slash == std::string_view::npos) {
            return address;
        }
    }
    return address.substr(0, slash);
}

}  // namespace

FilterDialog::FilterDialog(PacketHandler& handler, Dialogs& dialogs,
                           const std::vector<SharedText>& addresses, QWidget* parent)
    // A dialog border without caption buttons, and a size of its own that cannot change.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      handler_(handler),
      dialogs_(dialogs) {
    setObjectName(QStringLiteral("Form3"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("数据包过滤设置"));
    setFixedSize(448, 183);

    CBB3 = new QComboBox(this);
    CBB3->setObjectName(QStringLiteral("CBB3"));
    CBB3->setEditable(true);
    cbb2 = new QComboBox(this);
    cbb2->setObjectName(QStringLiteral("cbb2"));
    cbb2->addItems({QStringLiteral("所有"), QStringLiteral("TCP"), QStringLiteral("UDP"),
                    QStringLiteral("ICMP"), QStringLiteral("ISO IP")});
    edt2 = new QLineEdit(this);
    edt2->setObjectName(QStringLiteral("edt2"));
    cbb1 = new QComboBox(this);
    cbb1->setObjectName(QStringLiteral("cbb1"));
    cbb1->addItems(
        {QStringLiteral("所有"), QStringLiteral("网络→→本地"), QStringLiteral("本地→→网络")});
    edt3 = new QLineEdit(QString::number(kDefaultMinLength), this);
    edt3->setObjectName(QStringLiteral("edt3"));
    edt3->setMaxLength(4);
    btn1 = new QPushButton(QStringLiteral("确定"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    connect(btn1, &QPushButton::clicked, this, &FilterDialog::btn1Click);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("指定网站"), CBB3);
    form->addRow(QStringLiteral("数据包类型"), cbb2);
    form->addRow(QStringLiteral("包含字符串"), edt2);
    form->addRow(QStringLiteral("数据包方向"), cbb1);
    form->addRow(QStringLiteral("数据包长度：至少"), edt3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(btn1, 0, Qt::AlignHCenter);

    formCreate(addresses);
}

void FilterDialog::formCreate(const std::vector<SharedText>& addresses) {
    const PacketFilter filter = handler_.filter();
    if (filter.minLength > 0) {
        edt3->setText(QString::number(filter.minLength));
    }
    CBB3->setEditText(gbk::decode(filter.host));
    edt2->setText(gbk::decode(filter.text));
    if (filter.direction >= 0 && filter.direction < cbb1->count()) {
        cbb1->setCurrentIndex(filter.direction);
    }
    for (int index = 1; index < static_cast<int>(std::size(kProtocols)); ++index) {
        if (kProtocols[index] == filter.protocol) {
            cbb2->setCurrentIndex(index);
        }
    }
    CBB3->addItems(sites(addresses));
    CBB3->setEditText(gbk::decode(filter.host));
}

QStringList FilterDialog::sites(const std::vector<SharedText>& addresses) {
    // Hash sets keep the duplicate check flat however long the list: first on the bytes, so a
    // host seen before is not decoded again, then on the case-folded text, as the site box
    // compares its items.
    std::unordered_set<std::string> seenBytes;
    QSet<QString> seenFolded;
    QStringList sites;
    // The host is the third item, read no further than the third "/": addresses that begin
    // alike up to there (and hold no quote, which could carry an item past a "/") name the
    // same host, and only the first of them is read.
    std::unordered_set<std::string_view> seenStarts;
    for (const SharedText& address : addresses) {
        if (!address) {
            continue;
        }
        const std::string_view start = upToThirdSlash(*address);
        if (start.find('"') == std::string_view::npos && !seenStarts.insert(start).second) {
            continue;
        }
        std::vector<std::string> parts = splitDelimited(*address, '/', 3);
        if (parts.size() <= 2) {
            continue;
        }
        const auto [host, added] = seenBytes.insert(std::move(parts[2]));
        if (!added) {
            continue;
        }
        QString site = gbk::decode(*host);
        const QString folded = site.toCaseFolded();
        if (!seenFolded.contains(folded)) {
            seenFolded.insert(folded);
            sites.append(std::move(site));
        }
    }
    return sites;
}

QString FilterDialog::siteHost(const QString& site) {
    QString host = site.trimmed();
    if (const qsizetype scheme = host.indexOf(QStringLiteral("://")); scheme >= 0) {
        host = host.mid(scheme + 3);
    }
    // The path goes first, so that the colons left tell a port from an IPv6 address:
    // "[fd00::2]:8080" is an address with a port, "fd00::2" one without, "example.com:8080" a
    // name with one. A host name gives what it gave when the text was cut at its first ":".
    if (const qsizetype slash = host.indexOf(QLatin1Char('/')); slash >= 0) {
        host = host.left(slash);
    }
    if (const std::optional<hostport::HostPort> split = hostport::split(host.toStdString())) {
        host = QString::fromStdString(split->host);
    }
    return host;
}

void FilterDialog::btn1Click() {
    const QString host = siteHost(CBB3->currentText());

    PacketFilter filter = handler_.filter();
    const QString minLength = edt3->text().trimmed();
    filter.minLength = 0;
    for (QChar c : minLength) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            dialogs_.message(Dialogs::Kind::Error, QStringLiteral("数据包长度设置有误，请检查！"),
                             Dialogs::Buttons::Ok);
            edt3->setFocus();
            return;
        }
        filter.minLength = filter.minLength * 10 + (c.unicode() - '0');
    }
    filter.host = gbk::encode(host);
    filter.text = gbk::encode(edt2->text().trimmed());
    filter.direction = cbb1->currentIndex();
    if (cbb2->currentIndex() >= 0) {
        filter.protocol = kProtocols[cbb2->currentIndex()];
    }
    if (host.isEmpty()) {
        apply(std::move(filter), {});
        return;
    }
    // Resolving may take a while: the dialog waits without freezing the window.
    btn1->setEnabled(false);
    HostToIP(
        host, this,
        [this, filter = std::move(filter), host](std::optional<std::string> address) mutable {
            btn1->setEnabled(true);
            if (!address) {
                dialogs_.message(
                    Dialogs::Kind::Error,
                    QStringLiteral("无法解析网站“%1”，过滤设置未改变。请检查网站名称。").arg(host),
                    Dialogs::Buttons::Ok);
                return;
            }
            apply(std::move(filter), *address);
        });
}

void FilterDialog::apply(PacketFilter filter, const std::string& address) {
    filter.ip = address;
    handler_.setFilter(std::move(filter));
    close();
}
