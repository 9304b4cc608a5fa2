#include "tolvane/stream/HpackInflater.h"

#include <nghttp2/nghttp2.h>

HpackInflater::HpackInflater() {
    if (nghttp2_hd_inflate_new(&inflater_) != 0) {
        inflater_ = nullptr;
    }
}

HpackInflater::~HpackInflater() {
    breakDown();
}

bool HpackInflater::feed(std::string_view slice, bool lastSlice, const FieldOutput& output) {
    if (inflater_ == nullptr) {
        return false;
    }
    auto* in = reinterpret_cast<uint8_t*>(const_cast<char*>(slice.data()));
    size_t inLeft = slice.size();
    for (;;) {
        nghttp2_nv field;
        int flags = 0;
        const auto used =
            nghttp2_hd_inflate_hd2(inflater_, &field, &flags, in, inLeft, lastSlice ? 1 : 0);
        if (used < 0) {
            breakDown();
            return false;
        }
        in += used;
        inLeft -= static_cast<size_t>(used);
        if (flags & NGHTTP2_HD_INFLATE_EMIT) {
            output(std::string_view(reinterpret_cast<const char*>(field.name), field.namelen),
                   std::string_view(reinterpret_cast<const char*>(field.value), field.valuelen));
        }
        if (flags & NGHTTP2_HD_INFLATE_FINAL) {
            nghttp2_hd_inflate_end_headers(inflater_);
            return true;
        }
        if ((flags & NGHTTP2_HD_INFLATE_EMIT) == 0 && inLeft == 0) {
            return true;
        }
    }
}

bool HpackInflater::changeTableSize(size_t settingsSize) {
    if (inflater_ == nullptr ||
        nghttp2_hd_inflate_change_table_size(inflater_, settingsSize) != 0) {
        breakDown();
        return false;
    }
    return true;
}

void HpackInflater::breakDown() {
    if (inflater_ != nullptr) {
        nghttp2_hd_inflate_del(inflater_);
        inflater_ = nullptr;
    }
}
