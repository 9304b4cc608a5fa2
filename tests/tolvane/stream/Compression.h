#pragma once

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// Compressed bodies made in the test with zlib and the brotli encoder, streaming the input
// given as `repeat` copies of `text`, so a bomb of a gigabyte never sits in memory.
namespace compression {

enum class Format { Gzip, Zlib, RawDeflate, Brotli };

inline std::string zlibCompress(Format format, std::string_view text, uint64_t repeat) {
    const int windowBits = format == Format::Gzip ? 15 + 16 : format == Format::Zlib ? 15 : -15;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string out;
    char buffer[64 * 1024];
    for (uint64_t round = 0; round <= repeat; ++round) {
        const bool last = round == repeat;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = last ? 0 : static_cast<uInt>(text.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

inline std::string brotliCompress(std::string_view text, uint64_t repeat) {
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 1);
    std::string out;
    uint8_t buffer[64 * 1024];
    for (uint64_t round = 0; round <= repeat; ++round) {
        const bool last = round == repeat;
        size_t inLeft = last ? 0 : text.size();
        const auto* in = reinterpret_cast<const uint8_t*>(text.data());
        do {
            size_t outLeft = sizeof buffer;
            uint8_t* next = buffer;
            BrotliEncoderCompressStream(state,
                                        last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS,
                                        &inLeft, &in, &outLeft, &next, nullptr);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - outLeft);
        } while (inLeft > 0 || BrotliEncoderHasMoreOutput(state) ||
                 (last && !BrotliEncoderIsFinished(state)));
    }
    BrotliEncoderDestroyInstance(state);
    return out;
}

inline std::string compress(Format format, std::string_view text, uint64_t repeat = 1) {
    return format == Format::Brotli ? brotliCompress(text, repeat)
                                    : zlibCompress(format, text, repeat);
}

}  // namespace compression
