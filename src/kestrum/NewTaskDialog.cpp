#include "NewTaskDialog.h"

#include "FolderChooser.h"
#include "NewTaskHost.h"
#include "RequestPrep.h"
#include "TaskFile.h"
#include "common/Dialogs.h"
#include "common/FileSystemName.h"
#include "common/GbkCodec.h"
#include "common/HandoffLink.h"
#include "common/HostPort.h"
#include "common/RequestTarget.h"
#include "common/RunGuarded.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kBadRequest = QStringLiteral("数据包格式不正确，请检查！");

std::string clipboardRequest() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (data == nullptr) {
        return {};
    }
    if (data->hasFormat(QString::fromLatin1(handofflink::kRequestMimeType))) {
        return data->data(QString::fromLatin1(handofflink::kRequestMimeType)).toStdString();
    }
    // Text copied from other programs ends its lines in LF alone; a request's lines end in CR LF.
    return requestprep::headerLinesWithCrLf(gbk::encode(data->text()));
}

}  // namespace

NewTaskDialog::NewTaskDialog(NewTaskHost& tasks, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), tasks_(tasks), dialogs_(dialogs), properties_(tasks.propertiesMode()) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("新建任务"));
    resize(425, 372);
    mmo1 = new QPlainTextEdit(this);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmo1->setTabChangesFocus(true);  // a TAB typed into a request would break its header
    edt1 = new QLineEdit(QStringLiteral("c:\\downloads\\"), this);
    edt1->setObjectName(QStringLiteral("edt1"));
    btn1 = new QPushButton(QStringLiteral("..."), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    edt2 = new QLineEdit(this);
    edt2->setObjectName(QStringLiteral("edt2"));
    edt3 = new QLineEdit(this);
    edt3->setObjectName(QStringLiteral("edt3"));
    btn2 = new QPushButton(QStringLiteral("确定"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    btn3 = new QPushButton(QStringLiteral("取消"), this);
    btn3->setObjectName(QStringLiteral("btn3"));

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(edt1);
    folderRow->addWidget(btn1);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("保存路径"), folderRow);
    form->addRow(QStringLiteral("重命名"), edt2);
    form->addRow(QStringLiteral("自定义端口"), edt3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn2);
    buttons->addWidget(btn3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mmo1);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(btn1, &QPushButton::clicked, this, &NewTaskDialog::chooseFolder);
    connect(btn2, &QPushButton::clicked, this, &NewTaskDialog::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &QDialog::reject);
    connect(mmo1, &QPlainTextEdit::textChanged, this, [this] { Modified = true; });
    for (QLineEdit* edit : {edt1, edt2, edt3}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { Modified = true; });
    }
    // The fields' own filling counts as a change; it is forgotten once, half a second on.
    tmr1.setInterval(500);
    tmr1.setSingleShot(true);
    connect(&tmr1, &QTimer::timeout, this, [this] { Modified = false; });
    tmr1.start();

    if (properties_) {
        fillFromSelectedTask();
    } else {
        edt1->setText(tasks_.currentFolder());
    }
}

void NewTaskDialog::fillFromSelectedTask() {
    const int row = tasks_.findLVSelect();
    TaskRecord* task = row >= 0 ? tasks_.record(row) : nullptr;
    if (task == nullptr) {
        return;
    }
    showRequest(task->Request);
    edt1->setText(fsname::toQt(taskfile::folderPart(task->SavePath)));
    edt2->setText(tasks_.cell(row, 0));
    // A custom port is one that is not the scheme's own.
    const std::optional<requesttarget::Url> url = requesttarget::absoluteTarget(task->Request);
    const uint16_t schemePort = requesttarget::defaultPort(url ? url->scheme : "http");
    edt3->setText(task->Port != schemePort ? QString::number(task->Port) : QString());
    for (QWidget* field : std::initializer_list<QWidget*>{edt1, edt2, edt3, btn1}) {
        field->setEnabled(false);
    }
}

void NewTaskDialog::showEvent(QShowEvent* event) {
    if (!shownOnce_ && !properties_) {
        showRequest(clipboardRequest());
    }
    shownOnce_ = true;
    QDialog::showEvent(event);
}

void NewTaskDialog::handoffArrived() {
    // The newer capture replaces the request the dialog was opened with, but never text the
    // user has typed or edited, nor the request of a task whose properties are shown.
    if (!properties_ && mmo1->toPlainText() == shownText_) {
        showRequest(clipboardRequest());
    }
}

void NewTaskDialog::showRequest(const std::string& bytes) {
    mmo1->setPlainText(gbk::decode(bytes));
    shownBytes_ = bytes;
    shownText_ = mmo1->toPlainText();
}

std::string NewTaskDialog::requestText() const {
    const QString text = mmo1->toPlainText();
    return text == shownText_ ? shownBytes_ : requestprep::headerLinesWithCrLf(gbk::encode(text));
}

void NewTaskDialog::chooseFolder() {
    FolderChooser chooser(*edt1, dialogs_, this);
    chooser.exec();
}

void NewTaskDialog::done(int result) {
    // However it closes, the dialog's folder becomes the current download folder.
    tasks_.setCurrentFolder(edt1->text().trimmed());
    QDialog::done(result);
}

void NewTaskDialog::takeAddressAsRequest() {
    const std::optional<std::string> request =
        requestprep::requestForAddress(mmo1->toPlainText().trimmed().toStdString());
    if (request) {
        showRequest(*request);
    }
}

void NewTaskDialog::btn2Click() {
    runGuarded(dialogs_, [this] {
        takeAddressAsRequest();
        std::optional<std::string> normalised = requestprep::normalise(requestText());
        if (!normalised) {
            dialogs_.message(Dialogs::Kind::Information, kBadRequest, Dialogs::Buttons::Ok);
            return;
        }
        const bool wasModified = Modified;
        showRequest(*normalised);
        // An absolute target names the server; the Host line that servers expect is added
        // where it is missing, before the Range line is placed in front of it.
        std::string request =
            requesttarget::withHostLine(requestprep::withoutConditionalLines(*normalised));

        const std::optional<requestprep::Target> target = requestprep::target(request);
        if (!target) {
            dialogs_.message(Dialogs::Kind::Information, kBadRequest, Dialogs::Buttons::Ok);
            reject();
            return;
        }
        if (properties_) {
            const int row = tasks_.findLVSelect();
            if (wasModified && row >= 0) {
                tasks_.record(row)->Request = request;
            }
            accept();
            return;
        }
        uint16_t port = target->port;
        if (const QString custom = edt3->text().trimmed(); !custom.isEmpty()) {
            port = requestprep::customPort(custom.toStdString());
        }
        const std::string name = edt2->text().isEmpty() ? requestprep::fileName(target->path)
                                                        : fsname::fromQt(edt2->text().trimmed());
        if (!requestprep::isPlainFileName(name)) {
            // Nothing is ever written outside the chosen folder.
            dialogs_.message(
                Dialogs::Kind::Information,
                QStringLiteral("文件名“%1”不可用：文件名不能含有“/”，也不能是“.”或“..”。")
                    .arg(edt2->text().trimmed()),
                Dialogs::Buttons::Ok);
            return;
        }
        QString folder = edt1->text().trimmed();
        edt1->setText(folder);
        if (!folder.endsWith(QLatin1Char('/'))) {  // only "/" separates folders
            folder += QLatin1Char('/');
            edt1->setText(folder);
        }
        const std::string savePath = fsname::fromQt(folder) + name;
        if (const int existing = tasks_.FindLV(savePath); existing >= 0) {
            dialogs_.message(Dialogs::Kind::Information, QStringLiteral("此任务已经存在！"),
                             Dialogs::Buttons::Ok);
            tasks_.selectRow(existing);
            reject();
            return;
        }
        uint64_t offset = 0;
        const QString localPath = fsname::toQt(savePath);
        if (QFileInfo::exists(localPath)) {
            switch (dialogs_.message(
                Dialogs::Kind::Information,
                QStringLiteral(
                    "文件已经存在！是将否要重新下载？\r\n按 Y 会删除此文件，按 N 续传文件！"),
                Dialogs::Buttons::YesNoCancel)) {
                case Dialogs::Answer::Yes:
                    QFile::remove(localPath);
                    break;
                case Dialogs::Answer::No:
                    offset = static_cast<uint64_t>(QFileInfo(localPath).size());
                    break;
                default:
                    return;
            }
        }
        request = requestprep::fiters(request, offset);
        auto task = std::make_unique<TaskRecord>();
        task->Host = target->host;
        task->Port = port;
        task->SavePath = savePath;
        task->Request = request;
        if (offset > 0) {
            task->shared->done = static_cast<int64_t>(offset);  // the bytes already there
        }
        const std::string url = requesttarget::absoluteTarget(request)
                                    ? taskfile::urlCell(target->host, port, request)
                                    : "http://" + hostport::inAddress(target->host) + target->path;
        tasks_.addTask(std::move(task), url);
        tasks_.DownFile(savePath, target->host, request, port);
        accept();
    });
}
