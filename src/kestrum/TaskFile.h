#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The task file "data": records of five fields (path, size, host, port, request), each
// field followed by one TAB, GBK text, nothing between records.
namespace taskfile {

struct StoredTask {
    std::string path;
    std::string size;  // decimal; "0" when unknown
    std::string host;
    uint16_t port = 80;
    std::string request;
};

std::string write(const std::vector<StoredTask>& tasks);
// Complete records only: a record the text ends inside adds nothing.
std::vector<StoredTask> read(const std::string& text);

// The cells a stored task's row shows again at start, from its record and its file.
struct RebuiltRow {
    std::string caption;  // the file-name part of the path
    std::string size;     // the size, or "未知大小" (GBK)
    std::string done;
    std::string percent;
    std::string url;
    int state;
};
RebuiltRow rebuild(const StoredTask& task, uint64_t fileSize);

// The size cell as the task file stores it: "0" for an unknown or empty size.
std::string storedSize(const std::string& sizeCell);

std::string fileNamePart(const std::string& path);
// "http://" + host + the GET request's path; empty for other requests.
std::string urlCell(const std::string& host, const std::string& request);
// Done ÷ size × 100 with no decimals, and "%".
std::string percent(uint64_t done, uint64_t size);

}  // namespace taskfile
