#include "FileHarvest.h"

#include "CaptureStore.h"
#include "Extractor.h"

#include <cstdint>
#include <cstring>
#include <string>

void FoundRows::restart(const FrameBatch& frames, bool scansLater) {
    scansLater_ = scansLater;
    frames_ = {reinterpret_cast<const char*>(frames.bytes.data()), frames.bytes.size()};
    addresses_.clear();
    scans_.clear();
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
    count(Kind::Addresses);
}

bool FoundRows::scanLater(const PayloadToScan& payload) {
    if (!scansLater_) {
        return false;
    }
    scans_.push_back({keep(payload.text), keep(payload.endpoint), payload.outgoing});
    count(Kind::Scans);
    return true;
}

void FoundRows::appendPacketRow(const FrameRow& row) {
    packets_.push_back({keep(row.protocol), keep(row.direction), keep(row.endpoint),
                        keep(row.payloadText), row.length});
    count(Kind::Packets);
}

void FoundRows::count(Kind kind) {
    if (runs_.empty() || runs_.back().kind != kind) {
        runs_.push_back({kind, 0});
    }
    ++runs_.back().count;
}

namespace {

// The finds of one payload's scan, gathered to be listed as a run. The scan writes each
// address into the same room, so the texts are copied; the record's texts are the payload's,
// which outlive the run.
class ScanFinds : public AddressFinds {
  public:
    void found(const FoundAddress& address) override {
        finds_.push_back({{texts_.size(), address.type.size()},
                          {texts_.size() + address.type.size(), address.address.size()},
                          address.outgoing,
                          address.request,
                          address.record});
        texts_ += address.type;
        texts_ += address.address;
    }

    // Lists the finds gathered since the last call, and forgets them.
    void listIn(AddressLister& lister) {
        if (finds_.empty()) {
            return;
        }
        listed_.clear();
        for (const Find& find : finds_) {
            listed_.push_back({textAt(find.type), textAt(find.address), find.outgoing, find.request,
                               find.record});
        }
        lister.found(listed_);
        finds_.clear();
        texts_.clear();
    }

  private:
    // Where a text lies in texts_, which may move while it grows.
    struct Place {
        size_t offset;
        size_t size;
    };
    struct Find {
        Place type;
        Place address;
        bool outgoing;
        bool request;
        CaptureStore::RecordTexts record;
    };

    std::string_view textAt(Place place) const {
        return {texts_.data() + place.offset, place.size};
    }

    std::string texts_;
    std::vector<Find> finds_;
    std::vector<FoundAddress> listed_;
};

}  // namespace

void FoundRows::handOn(AddressLister& lister, PacketRowSink& rows, Extractor& extractor) const {
    thread_local ScanFinds scanFinds;
    size_t address = 0;
    size_t scan = 0;
    size_t packet = 0;
    for (const Run& run : runs_) {
        switch (run.kind) {
            case Kind::Addresses:
                lister.found(std::span(addresses_).subspan(address, run.count));
                address += run.count;
                break;
            case Kind::Scans:
                for (const size_t end = scan + run.count; scan < end; ++scan) {
                    extractor.scanNow(scans_[scan], scanFinds);
                    scanFinds.listIn(lister);
                }
                break;
            case Kind::Packets:
                rows.appendPacketRows(std::span(packets_).subspan(packet, run.count));
                packet += run.count;
                break;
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
    // The scans go with the batch while the harvest thread keeps up; while it is behind, the
    // reading thread scans too.
    rows.restart(batch, batch.waitingAhead < CaptureFileReader::kQueuedBatches / 2);
    PacketHandler::setThreadRows(&rows);
    Extractor::setThreadFinds(&rows);
    for (const FrameBatch::Frame& frame : batch.frames) {
        handler_.HandlePacket(batch.frameBytes(frame), frame.length, frame.timeMicros);
    }
}

void FileHarvest::take(FrameBatch& batch) {
    static_cast<const FoundRows&>(*batch.findings).handOn(extractor_.lister(), store_, extractor_);
}
