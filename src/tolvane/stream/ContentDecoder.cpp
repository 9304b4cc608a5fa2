#include "tolvane/stream/ContentDecoder.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <array>

#include "common/AsciiText.h"

namespace {

// Decoded bytes are handed on in pieces of this size.
constexpr size_t kOutputPiece = 16 * 1024;
// zlib's window bits: the largest window, raw deflate, gzip or zlib told by the header.
constexpr int kZlibWrapped = 15;
constexpr int kRawDeflate = -15;
constexpr int kGzipOrZlib = 15 + 32;

// A zlib header: compression method 8 (deflate) and a check making the first two bytes,
// read as a big-endian number, a multiple of 31.
bool startsWithZlibHeader(std::string_view bytes) {
    const auto cmf = static_cast<unsigned char>(bytes[0]);
    const auto flg = static_cast<unsigned char>(bytes[1]);
    return (cmf & 0x0f) == 8 && (cmf * 256 + flg) % 31 == 0;
}

}  // namespace

std::optional<ContentDecoder::Coding> ContentDecoder::codingOf(std::string_view contentEncoding) {
    const std::string coding = lowerAscii(trimBlanksView(contentEncoding));
    if (coding.empty() || coding == "identity") {
        return Coding::Identity;
    }
    if (coding == "gzip" || coding == "x-gzip") {
        return Coding::Gzip;
    }
    if (coding == "deflate") {
        return Coding::Deflate;
    }
    if (coding == "br") {
        return Coding::Brotli;
    }
    return std::nullopt;
}

ContentDecoder::ContentDecoder(Coding coding, size_t outputLimit, Output output)
    : coding_(coding), outputLeft_(outputLimit), output_(std::move(output)) {
    if (coding_ == Coding::Gzip) {
        startInflate(kGzipOrZlib);
    } else if (coding_ == Coding::Brotli) {
        brotli_ = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
        stopped_ = brotli_ == nullptr;
    }
}

ContentDecoder::~ContentDecoder() {
    stop();
}

void ContentDecoder::startInflate(int windowBits) {
    zlib_ = std::make_unique<z_stream_s>();
    if (inflateInit2(zlib_.get(), windowBits) != Z_OK) {
        zlib_.reset();
        stopped_ = true;
    }
}

void ContentDecoder::feed(std::string_view bytes) {
    if (stopped_ || bytes.empty()) {
        return;
    }
    switch (coding_) {
        case Coding::Identity:
            emit(bytes);
            return;
        case Coding::Brotli:
            brotliSome(bytes);
            return;
        case Coding::Gzip:
            inflateSome(bytes);
            return;
        case Coding::Deflate:
            if (zlib_) {
                inflateSome(bytes);
                return;
            }
            // "deflate" means the zlib format, yet some servers send raw deflate under it.
            deflateStart_.append(bytes);
            if (deflateStart_.size() < 2) {
                return;
            }
            startInflate(startsWithZlibHeader(deflateStart_) ? kZlibWrapped : kRawDeflate);
            if (zlib_) {
                const std::string start = std::move(deflateStart_);
                inflateSome(start);
            }
            return;
    }
}

void ContentDecoder::inflateSome(std::string_view bytes) {
    std::array<char, kOutputPiece> out;
    zlib_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zlib_->avail_in = static_cast<uInt>(bytes.size());
    while (!stopped_) {
        zlib_->next_out = reinterpret_cast<Bytef*>(out.data());
        zlib_->avail_out = static_cast<uInt>(out.size());
        const int result = inflate(zlib_.get(), Z_NO_FLUSH);
        emit(std::string_view(out.data(), out.size() - zlib_->avail_out));
        if (stopped_) {
            return;
        }
        if (result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR)) {
            stop();
        } else if (result == Z_BUF_ERROR || (zlib_->avail_in == 0 && zlib_->avail_out != 0)) {
            return;
        }
    }
}

void ContentDecoder::brotliSome(std::string_view bytes) {
    std::array<char, kOutputPiece> out;
    size_t inLeft = bytes.size();
    auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
    while (!stopped_) {
        size_t outLeft = out.size();
        auto* next = reinterpret_cast<uint8_t*>(out.data());
        const BrotliDecoderResult result =
            BrotliDecoderDecompressStream(brotli_, &inLeft, &in, &outLeft, &next, nullptr);
        emit(std::string_view(out.data(), out.size() - outLeft));
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
            return;
        }
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            stop();
        }
    }
}

void ContentDecoder::emit(std::string_view bytes) {
    if (stopped_ || bytes.empty()) {
        return;
    }
    const std::string_view piece = bytes.substr(0, std::min(bytes.size(), outputLeft_));
    outputLeft_ -= piece.size();
    output_(piece);
    if (outputLeft_ == 0) {
        stop();
    }
}

void ContentDecoder::stop() {
    stopped_ = true;
    if (zlib_) {
        inflateEnd(zlib_.get());
        zlib_.reset();
    }
    if (brotli_ != nullptr) {
        BrotliDecoderDestroyInstance(brotli_);
        brotli_ = nullptr;
    }
}
