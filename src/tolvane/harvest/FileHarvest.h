#pragma once

#include "AddressLister.h"
#include "tolvane/capture/CaptureFileReader.h"
#include "tolvane/capture/PacketHandler.h"

#include <memory>
#include <string_view>
#include <vector>

class Extractor;
class CaptureStore;

// The rows found in one batch of a capture file's frames, in the order they were found, kept
// until they are listed. A text that lies in the batch's frames is kept as a view of them (the
// frames stay until the batch is taken); any other is copied into the rows' own pieces of
// memory, which are used again for the next batch.
class FoundRows : public BatchFindings, public AddressFinds, public PacketRowSink {
  public:
    // Forgets the rows kept, for the rows of these frames; scansLater: payloads to scan are
    // kept rather than scanned.
    void restart(const FrameBatch& frames, bool scansLater);
    void found(const FoundAddress& address) override;
    // Payloads to scan are kept too: their scan, done when they are handed on, is the larger
    // part of finding a page's addresses, and is so shared with the listing thread.
    bool scanLater(const PayloadToScan& payload) override;
    void appendPacketRow(const FrameRow& row) override;
    // Hands each row on, in the order found: addresses to the lister and packet rows to rows,
    // a run at a time, and the finds of each payload to scan (scanned by extractor) as a run of
    // their own.
    void handOn(AddressLister& lister, PacketRowSink& rows, Extractor& extractor) const;

  private:
    enum class Kind { Addresses, Scans, Packets };
    // Rows of one kind that follow each other.
    struct Run {
        Kind kind;
        size_t count;
    };
    static constexpr size_t kPieceBytes = 64 * 1024;

    std::string_view keep(std::string_view text);
    void count(Kind kind);

    std::string_view frames_;
    bool scansLater_ = true;
    std::vector<FoundAddress> addresses_;
    std::vector<PayloadToScan> scans_;
    std::vector<FrameRow> packets_;
    std::vector<Run> runs_;
    std::vector<std::unique_ptr<char[]>> pieces_;  // kPieceBytes each, used again
    std::vector<std::unique_ptr<char[]>> large_;   // texts longer than a piece
    size_t piece_ = 0;                             // the piece being filled
    size_t pieceUsed_ = 0;
    // The record of the payload whose addresses came last, kept once for all of them.
    CaptureStore::RecordTexts record_;
};

// A capture file harvested on its two threads: on the reading thread each frame goes to the
// packet handler, and so to the extractor and the stream layer, exactly as in a capture run,
// but the rows found are kept with their batch; the harvest thread lists them, in the same
// order, in the store. So finding addresses runs beside the listing, which holds the store's
// lock. Only the rows found on the reading thread go to the batches.
class FileHarvest : public BatchHarvest {
  public:
    FileHarvest(PacketHandler& handler, Extractor& extractor, CaptureStore& store);

    void handle(FrameBatch& batch) override;
    void take(FrameBatch& batch) override;

  private:
    PacketHandler& handler_;
    Extractor& extractor_;
    CaptureStore& store_;
};
