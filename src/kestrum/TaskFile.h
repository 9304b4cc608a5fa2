#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TaskRecord.h"

// The task file "data": records of five fields (path, size, host, port, request), each
// field followed by one TAB, GBK text, nothing between records. A field that holds a TAB
// (a request may) is written in an escaped form that begins with the byte 0x01; no field of
// a file without it begins so (a path, a host, a request starting with its method), so such
// files read as they always did.
namespace taskfile {

struct StoredTask {
    std::string path;
    std::string size;  // decimal; "0" when unknown
    std::string host;
    uint16_t port = 80;
    std::string request;
};

std::string write(const std::vector<StoredTask>& tasks);
// Complete records only: a record the text ends inside adds nothing, and a path that an
// earlier record holds already adds nothing either (the path is the task's key).
std::vector<StoredTask> read(const std::string& text);

// The trust file "trust" beside it: for each task that trusts a server certificate which
// failed verification, two fields (path, SHA-256 fingerprint) written as the task file's are.
struct TrustedCertificate {
    std::string path;
    std::string sha256;
};
std::string writeTrust(const std::vector<TrustedCertificate>& trusted);
std::vector<TrustedCertificate> readTrust(const std::string& text);

// The cells a stored task's row shows again at start, from its record and its file.
struct RebuiltRow {
    std::string caption;  // the file-name part of the path
    std::string size;     // the size, or "未知大小" (GBK)
    std::string url;
    TaskState state;
};
RebuiltRow rebuild(const StoredTask& task, uint64_t fileSize);

// The size cell as the task file stores it: "0" for an unknown or empty size.
std::string storedSize(const std::string& sizeCell);

// The text after the path's last "/" (the only separator of folders).
std::string fileNamePart(const std::string& path);
// The path up to and including its last "/"; empty when it has none.
std::string folderPart(const std::string& path);
// For a request whose target is an http or https address: its scheme, "://", host (an IPv6
// address in brackets), ":" and port when the port is not the scheme's own, and its path.
// Otherwise "http://" + host + the GET request's path; empty for other requests.
std::string urlCell(const std::string& host, uint16_t port, const std::string& request);
// Done ÷ size × 100 rounded to the nearest whole number (halves away from zero), and "%":
// the one rule for the percentage cell, while downloading and after a restart.
std::string percent(uint64_t done, uint64_t size);

}  // namespace taskfile
