// novrel's HTTP client reading an answer of any content: status line, Content-Length,
// chunked bodies and the server's close, the answer arriving in the input's parts.
#include "FuzzInput.h"
#include "novrel/HttpGet.h"

#include <QBuffer>
#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "NovrelHttpAnswerFuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    QByteArray body;
    QBuffer sink(&body);
    sink.open(QIODevice::WriteOnly);
    HttpGet get("http://127.0.0.1:9/novrel/filelist.txt", &sink);
    for (const std::string& part : FuzzInput(data, size).parts()) {
        get.receive(QByteArray::fromStdString(part));
    }
    get.closedByServer();
    return 0;
}
