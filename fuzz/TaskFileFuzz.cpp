// Kestrum's task file "data" of any content: the records read, each row rebuilt against a
// file of some size, and the list written again, which must read back the same.
#include "FuzzInput.h"
#include "kestrum/TaskFile.h"

#include <cstdlib>

namespace {

bool sameTasks(const std::vector<taskfile::StoredTask>& a,
               const std::vector<taskfile::StoredTask>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].size != b[i].size || a[i].host != b[i].host ||
            a[i].port != b[i].port || a[i].request != b[i].request) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    uint64_t fileSize = 0;
    for (int i = 0; i < 8; ++i) {
        fileSize = fileSize << 8 | input.option();
    }

    const std::vector<taskfile::StoredTask> tasks = taskfile::read(input.rest());
    for (const taskfile::StoredTask& task : tasks) {
        taskfile::rebuild(task, fileSize);
        taskfile::storedSize(task.size);
    }
    if (!sameTasks(taskfile::read(taskfile::write(tasks)), tasks)) {
        std::abort();
    }
    return 0;
}
