#include "FileHarvest.h"

#include "CaptureStore.h"
#include "Extractor.h"

#include <cstdint>
#include <cstring>

void FoundRows::restart(const FrameBatch& frames) {
    frames_ = {reinterpret_cast<const char*>(frames.bytes.data()), frames.bytes.size()};
    addresses_.clear();
    packets_.clear();
    runs_.clear();
    large_.clear();
    piece_ = 0;
    pieceUsed_ = 0;
    record_ = {};
}

std::string_view FoundRows::keep(std::string_view text) {
    const auto begin = reinterpret_cast<uintptr_t>(frames_.data());
    const auto at = reinterpret_cast<uintptr_t>(text.data());
    if (at >= begin && at + text.size() <= begin + frames_.size()) {
        return text;
    }
    if (text.size() > kPieceBytes) {
        large_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
        std::memcpy(large_.back().get(), text.data(), text.size());
        return {large_.back().get(), text.size()};
    }
    if (pieceUsed_ + text.size() > kPieceBytes || pieces_.empty()) {
        if (!pieces_.empty()) {
            ++piece_;
        }
        if (piece_ == pieces_.size()) {
            pieces_.push_back(std::make_unique_for_overwrite<char[]>(kPieceBytes));
        }
        pieceUsed_ = 0;
    }
    char* copy = pieces_[piece_].get() + pieceUsed_;
    // An empty text may stand at the very end of a piece; it copies nothing.
    if (!text.empty()) {
        std::memcpy(copy, text.data(), text.size());
    }
    pieceUsed_ += text.size();
    return {copy, text.size()};
}

void FoundRows::found(const FoundAddress& address) {
    // The addresses of one payload follow each other: its texts are kept once for all.
    if (address.record.payloadNumber != record_.payloadNumber) {
        record_ = {address.record.payloadNumber, keep(address.record.endpoint),
                   keep(address.record.payload)};
    }
    addresses_.push_back(
        {keep(address.type), keep(address.address), address.outgoing, address.request, record_});
    count(false);
}

void FoundRows::appendPacketRow(const FrameRow& row) {
    packets_.push_back({keep(row.protocol), keep(row.direction), keep(row.endpoint),
                        keep(row.payloadText), row.length});
    count(true);
}

void FoundRows::count(bool packet) {
    if (runs_.empty() || runs_.back().packets != packet) {
        runs_.push_back({packet, 0});
    }
    ++runs_.back().count;
}

void FoundRows::handOn(AddressLister& lister, PacketRowSink& rows) const {
    size_t address = 0;
    size_t packet = 0;
    for (const Run& run : runs_) {
        if (run.packets) {
            for (size_t end = packet + run.count; packet < end; ++packet) {
                rows.appendPacketRow(packets_[packet]);
            }
        } else {
            lister.found(std::span(addresses_).subspan(address, run.count));
            address += run.count;
        }
    }
}

FileHarvest::FileHarvest(PacketHandler& handler, Extractor& extractor, CaptureStore& store)
    : handler_(handler), extractor_(extractor), store_(store) {}

void FileHarvest::handle(FrameBatch& batch) {
    if (!batch.findings) {
        batch.findings = std::make_unique<FoundRows>();
    }
    auto& rows = static_cast<FoundRows&>(*batch.findings);
    rows.restart(batch);
    PacketHandler::setThreadRows(&rows);
    Extractor::setThreadFinds(&rows);
    for (const FrameBatch::Frame& frame : batch.frames) {
        handler_.HandlePacket(batch.frameBytes(frame), frame.length, frame.timeMicros);
    }
}

void FileHarvest::take(FrameBatch& batch) {
    static_cast<const FoundRows&>(*batch.findings).handOn(extractor_.lister(), store_);
}
