#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct z_stream_s;
struct BrotliDecoderStateStruct;

// Undoes the content coding of one response body (gzip, deflate with or without its zlib
// wrapper, br), fed in pieces, and hands the decoded bytes on until a bound is reached; then,
// or at the first byte that does not decode, it stops quietly and takes no more.
class ContentDecoder {
  public:
    enum class Coding { Identity, Gzip, Deflate, Brotli };
    using Output = std::function<void(std::string_view)>;

    // The coding a Content-Encoding value names; nothing for one this decoder cannot undo
    // (compress, zstd, or several codings in a row).
    static std::optional<Coding> codingOf(std::string_view contentEncoding);

    ContentDecoder(Coding coding, size_t outputLimit, Output output);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    void feed(std::string_view bytes);
    bool stopped() const { return stopped_; }

  private:
    void startInflate(int windowBits);
    void inflateSome(std::string_view bytes);
    void brotliSome(std::string_view bytes);
    void emit(std::string_view bytes);
    void stop();

    Coding coding_;
    size_t outputLeft_;
    Output output_;
    bool stopped_ = false;
    std::unique_ptr<z_stream_s> zlib_;
    BrotliDecoderStateStruct* brotli_ = nullptr;
    // The first bytes of a deflate body, kept until they show whether the zlib wrapper is there.
    std::string deflateStart_;
};
