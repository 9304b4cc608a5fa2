#include "TaskFile.h"

#include "TaskRecord.h"
#include "common/AsciiText.h"
#include "common/GbkCodec.h"

#include <cmath>

namespace taskfile {
namespace {

const std::string& unknownSize() {
    static const std::string text = gbk::fromUtf8("未知大小");
    return text;
}

}  // namespace

std::string write(const std::vector<StoredTask>& tasks) {
    std::string text;
    for (const StoredTask& task : tasks) {
        for (const std::string* field : {&task.path, &task.size, &task.host}) {
            text += *field;
            text += '\t';
        }
        text += std::to_string(task.port);
        text += '\t';
        text += task.request;
        text += '\t';
    }
    return text;
}

std::vector<StoredTask> read(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', start)) {
        fields.push_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    std::vector<StoredTask> tasks;
    for (size_t i = 0; i + 5 <= fields.size(); i += 5) {
        StoredTask task{fields[i], fields[i + 1], fields[i + 2], 80, fields[i + 4]};
        task.port = static_cast<uint16_t>(std::strtoul(fields[i + 3].c_str(), nullptr, 10));
        tasks.push_back(std::move(task));
    }
    return tasks;
}

std::string storedSize(const std::string& sizeCell) {
    const std::string size = trimBlanks(sizeCell);
    return size.empty() || size == unknownSize() ? "0" : size;
}

std::string fileNamePart(const std::string& path) {
    const size_t separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string urlCell(const std::string& host, const std::string& request) {
    const size_t get = lowerAscii(request).find("et /");
    if (get == std::string::npos) {
        return {};
    }
    const size_t path = get + 3;
    const size_t cr = request.find('\r', path);
    if (cr == std::string::npos) {
        return {};
    }
    // Less the blank and the protocol version ("HTTP/1.1") before the line end.
    const size_t length = cr - path;
    return "http://" + host + request.substr(path, length >= 9 ? length - 9 : 0);
}

std::string percent(uint64_t done, uint64_t size) {
    return std::to_string(
               std::llround(static_cast<double>(done) * 100.0 / static_cast<double>(size))) +
           "%";
}

RebuiltRow rebuild(const StoredTask& task, uint64_t fileSize) {
    RebuiltRow row{fileNamePart(task.path),          {},  std::to_string(fileSize), {},
                   urlCell(task.host, task.request), kNew};
    if (task.size == "0") {
        row.size = unknownSize();
        return row;
    }
    row.size = task.size;
    const uint64_t size = std::strtoull(task.size.c_str(), nullptr, 10);
    row.state = fileSize == size ? kFinished : kPaused;
    row.percent = size > 0 ? percent(fileSize, size) : std::string();
    return row;
}

}  // namespace taskfile
