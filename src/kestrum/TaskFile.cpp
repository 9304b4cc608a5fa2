#include "TaskFile.h"

#include "common/AsciiText.h"
#include "common/GbkCodec.h"
#include "common/HostPort.h"
#include "common/RequestTarget.h"

#include <cmath>
#include <set>

namespace taskfile {
namespace {

const std::string& unknownSize() {
    static const std::string text = gbk::fromUtf8("未知大小");
    return text;
}

constexpr char kEscaped = '\x01';  // begins an escaped field, and escapes within it

std::string encodeField(const std::string& field) {
    if (field.find('\t') == std::string::npos && !field.starts_with(kEscaped)) {
        return field;
    }
    std::string encoded(1, kEscaped);
    for (char c : field) {
        if (c == '\t') {
            encoded += kEscaped;
            encoded += 't';
        } else if (c == kEscaped) {
            encoded += kEscaped;
            encoded += kEscaped;
        } else {
            encoded += c;
        }
    }
    return encoded;
}

std::string decodeField(const std::string& field) {
    if (!field.starts_with(kEscaped)) {
        return field;
    }
    std::string decoded;
    for (size_t i = 1; i < field.size(); ++i) {
        if (field[i] == kEscaped && i + 1 < field.size()) {
            decoded += field[++i] == 't' ? '\t' : field[i];
        } else {
            decoded += field[i];
        }
    }
    return decoded;
}

// The fields of a file, each ended by one TAB; text after the last TAB is not a field.
std::vector<std::string> readFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', start)) {
        fields.push_back(decodeField(text.substr(start, tab - start)));
        start = tab + 1;
    }
    return fields;
}

}  // namespace

std::string writeTrust(const std::vector<TrustedCertificate>& trusted) {
    std::string text;
    for (const TrustedCertificate& each : trusted) {
        text += encodeField(each.path) + '\t' + encodeField(each.sha256) + '\t';
    }
    return text;
}

std::vector<TrustedCertificate> readTrust(const std::string& text) {
    const std::vector<std::string> fields = readFields(text);
    std::vector<TrustedCertificate> trusted;
    for (size_t i = 0; i + 2 <= fields.size(); i += 2) {
        trusted.push_back({fields[i], fields[i + 1]});
    }
    return trusted;
}

std::string write(const std::vector<StoredTask>& tasks) {
    std::string text;
    for (const StoredTask& task : tasks) {
        for (const std::string* field : {&task.path, &task.size, &task.host}) {
            text += encodeField(*field);
            text += '\t';
        }
        text += std::to_string(task.port);
        text += '\t';
        text += encodeField(task.request);
        text += '\t';
    }
    return text;
}

std::vector<StoredTask> read(const std::string& text) {
    const std::vector<std::string> fields = readFields(text);
    std::vector<StoredTask> tasks;
    std::set<std::string> paths;
    for (size_t i = 0; i + 5 <= fields.size(); i += 5) {
        if (!paths.insert(fields[i]).second) {
            continue;  // a hand-edited file may name a path twice: the first record holds
        }
        const auto port = static_cast<uint16_t>(std::strtoul(fields[i + 3].c_str(), nullptr, 10));
        tasks.push_back({std::move(fields[i]), std::move(fields[i + 1]), std::move(fields[i + 2]),
                         port, std::move(fields[i + 4])});
    }
    return tasks;
}

std::string storedSize(const std::string& sizeCell) {
    const std::string size = trimBlanks(sizeCell);
    return size.empty() || size == unknownSize() ? "0" : size;
}

std::string fileNamePart(const std::string& path) {
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string folderPart(const std::string& path) {
    const size_t separator = path.rfind('/');
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string urlCell(const std::string& host, uint16_t port, const std::string& request) {
    if (const std::optional<requesttarget::Url> url = requesttarget::absoluteTarget(request)) {
        std::string authority = hostport::inAddress(host);
        if (port != requesttarget::defaultPort(url->scheme)) {
            authority += ":" + std::to_string(port);
        }
        return requesttarget::write({url->scheme, authority, url->path});
    }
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
    return "http://" + hostport::inAddress(host) +
           request.substr(path, length >= 9 ? length - 9 : 0);
}

std::string percent(uint64_t done, uint64_t size) {
    return std::to_string(
               std::llround(static_cast<double>(done) * 100.0 / static_cast<double>(size))) +
           "%";
}

RebuiltRow rebuild(const StoredTask& task, uint64_t fileSize) {
    RebuiltRow row{fileNamePart(task.path), {}, urlCell(task.host, task.port, task.request), kNew};
    if (task.size == "0") {
        row.size = unknownSize();
        return row;
    }
    row.size = task.size;
    const uint64_t size = std::strtoull(task.size.c_str(), nullptr, 10);
    row.state = fileSize == size ? kFinished : kPaused;
    return row;
}

}  // namespace taskfile
