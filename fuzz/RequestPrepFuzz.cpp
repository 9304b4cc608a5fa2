// Request text of any content through the new-task dialog's preparation: normalised, its
// conditional lines dropped, host, port and path taken, the file name made, and the Range
// line set for a resumed download; and as a server's Location, read against an address and
// followed from the request.
#include "FuzzInput.h"
#include "common/RequestTarget.h"
#include "kestrum/Redirect.h"
#include "kestrum/RequestPrep.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    uint64_t offset = 0;
    for (int i = 0; i < 8; ++i) {
        offset = offset << 8 | input.option();
    }
    const std::string text = input.rest();

    const std::optional<std::string> request = requestprep::normalise(text);
    const std::string prepared = requestprep::withoutConditionalLines(request.value_or(text));
    try {
        if (const auto target = requestprep::target(prepared)) {
            requestprep::fileName(target->path);
        }
    } catch (const std::invalid_argument&) {
        // a port that is not a number: the dialog shows the error
    }
    try {
        requestprep::customPort(text);
    } catch (const std::invalid_argument&) {
    }
    requestprep::fiters(prepared, offset);
    requestprep::fileName(text);

    requesttarget::inOriginForm(prepared);
    const requesttarget::Url from{"https", "h:8443", "/a/b.mp3?x"};
    if (const std::optional<requesttarget::Url> to = redirect::resolve(from, text)) {
        redirect::follow(prepared, from, *to, 303);
    }
    return 0;
}
