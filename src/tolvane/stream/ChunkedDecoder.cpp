#include "tolvane/stream/ChunkedDecoder.h"

#include <algorithm>

#include "common/HexDigit.h"

namespace {

// Fifteen hex digits reach 2^60: larger sizes are no body a capture will hold.
constexpr size_t kMaxSizeDigits = 15;

}  // namespace

size_t ChunkedDecoder::feed(std::string_view bytes, const DataOutput& output) {
    size_t at = 0;
    while (at < bytes.size() && state_ != State::Ended && state_ != State::Broken) {
        if (state_ == State::Data) {
            const size_t piece = static_cast<size_t>(
                std::min<uint64_t>(dataLeft_, static_cast<uint64_t>(bytes.size() - at)));
            output(bytes.substr(at, piece));
            at += piece;
            dataLeft_ -= piece;
            if (dataLeft_ == 0) {
                state_ = State::DataEnd;
            }
            continue;
        }
        if (!takeLine(bytes, at)) {
            continue;
        }
        if (state_ == State::SizeLine) {
            sizeLineRead();
        } else if (state_ == State::DataEnd) {
            state_ = line_.empty() ? State::SizeLine : State::Broken;
        } else if (state_ == State::Trailer) {
            trailerSize_ += line_.size();
            if (line_.empty()) {
                state_ = State::Ended;
            } else if (trailerSize_ > kMaxTrailer) {
                state_ = State::Broken;
            }
        }
        line_.clear();
    }
    return at;
}

bool ChunkedDecoder::takeLine(std::string_view bytes, size_t& at) {
    const size_t lineFeed = bytes.find('\n', at);
    const size_t end = lineFeed == std::string_view::npos ? bytes.size() : lineFeed;
    line_.append(bytes.substr(at, end - at));
    at = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
    if (line_.size() > kMaxLine) {
        state_ = State::Broken;
        return false;
    }
    if (lineFeed == std::string_view::npos) {
        return false;
    }
    if (!line_.empty() && line_.back() == '\r') {
        line_.pop_back();
    }
    return true;
}

void ChunkedDecoder::sizeLineRead() {
    uint64_t size = 0;
    size_t digits = 0;
    for (; digits < line_.size() && hexDigitValue(line_[digits]) >= 0; ++digits) {
        size = size * 16 + static_cast<uint64_t>(hexDigitValue(line_[digits]));
    }
    // What follows the digits may only be blanks and extensions (";name=value").
    const char next = digits < line_.size() ? line_[digits] : ';';
    if (digits == 0 || digits > kMaxSizeDigits || (next != ';' && next != ' ' && next != '\t')) {
        state_ = State::Broken;
        return;
    }
    dataLeft_ = size;
    state_ = size == 0 ? State::Trailer : State::Data;
}
